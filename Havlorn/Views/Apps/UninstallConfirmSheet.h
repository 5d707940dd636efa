// The uninstall sheet: one plan (an uninstall or an orphan removal) in
// review, while it runs and when done. 640 wide, window-modal. The start
// button waits, disabled beside a spinner, until the running-app lookup of
// this plan has arrived; then it reads "Quit and Uninstall" when a running
// app of the plan can be asked, else "Move to Trash". Escape cancels only in
// review; Return means Done only when done; nothing closes it while it runs.
// It reads everything else live from the apps state and closes itself when
// the plan goes.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/OncePerTurn.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "HavlornCore/apps/UninstallPlan.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace havlorn {

class AppState;
class AppsState;
class Label;
class Spinner;

class UninstallConfirmSheet : public QDialog {
  public:
    static constexpr int sheetWidth = 640;
    // The body's scroll area is as tall as its content, between these.
    static constexpr int bodyMinimum = 220;
    static constexpr int bodyMaximum = 440;

    UninstallConfirmSheet(AppState& state, UninstallPlan plan, QWidget* parent = nullptr);

    const UninstallPlan& plan() const { return plan_; }
    AppsTexts::SheetPhase phase() const;
    // The visible button of that text, or null.
    QPushButton* button(const QString& text) const;
    QPushButton* startButton() const { return start_; }
    Label* titleLabel() const { return title_; }
    Label* subtitleLabel() const { return subtitle_; }
    // Each target row's status line, by path (absent when it has none).
    Label* statusOf(const std::string& path) const;
    QStringList notes() const;
    QScrollArea* body() const { return scroll_; }
    void rebuild();
    void reject() override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void queue();
    // As tall as the header, the body (within its bounds) and the buttons.
    void fitHeight();

    AppState& state_;
    AppsState& apps_;
    UninstallPlan plan_;
    Label* title_;
    Label* subtitle_;
    QScrollArea* scroll_;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyColumn_;
    Label* moves_;
    Spinner* spinner_;
    QPushButton* cancel_;
    QPushButton* start_;
    QPushButton* putBackAll_;
    QPushButton* showInTrash_;
    QPushButton* done_;
    std::map<std::string, Label*> statuses_;
    QStringList notes_;
    OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
};

} // namespace havlorn
