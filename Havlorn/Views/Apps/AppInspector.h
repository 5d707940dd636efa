// The apps section's inspector: the selected app's icon, name, facts and
// location (with Show in File Manager), why Havlorn leaves it alone or what
// an uninstall meets (it runs, it needs administrator rights), the files it
// would move with their tick boxes, and a footer with the summary and
// "Uninstall…". Rebuilt once per event-loop turn from the apps state.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/OncePerTurn.h"
#include <QWidget>

class QCheckBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace havlorn {

class AppState;
class AppsState;
class Label;
class StorageMessage;

class AppInspector : public QWidget {
  public:
    explicit AppInspector(AppState& state, QWidget* parent = nullptr);

    QWidget* current() const;
    StorageMessage* noApp() const { return noApp_; }
    QPushButton* uninstallButton() const { return uninstall_; }
    Label* summary() const { return summary_; }
    Label* messageLine() const { return message_; }
    // The file rows' tick boxes, the app's own first.
    QList<QCheckBox*> tickBoxes() const;
    // Applies the state now (tests; normally once per turn).
    void rebuild();

    static constexpr int idealWidth = 360;

  private:
    void queue();
    void fillBody();

    AppState& state_;
    AppsState& apps_;
    QStackedWidget* stack_;
    StorageMessage* noApp_;
    QWidget* selected_;
    QScrollArea* scroll_;
    QWidget* body_ = nullptr;
    QWidget* messageRow_;
    Label* message_;
    Label* summary_;
    QPushButton* uninstall_;
    OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
};

} // namespace havlorn
