// The app inspector beside the CPU, memory, disk, network, GPU and apps
// pages: a title row (the app's icon, name and kind, and a close button);
// then, scrolling, the memory and CPU tiles, the power, GPU, disk and
// network tiles, the breakdown of the app's processes by category (memory
// or CPU) and a note; then Show in File Manager, Force Quit… and Quit. Once
// the app no longer runs a panel says so, with the same close button, until
// the user closes it or the app returns. Closing clears the selected app;
// Escape closes it too, from the inspector or through the window. While its
// app is shown it holds the per-app network and GPU samplers, so their
// figures fill in.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace havlorn {

class AppActions;
class AppState;
class KitButton;
class Label;
class ShownWatch;
struct VitalsTile;

class AppInspectorView : public QWidget {
  public:
    static constexpr int defaultWidth = 340;

    AppInspectorView(AppState& state, AppActions& actions, QWidget* parent = nullptr);
    void setApp(const std::optional<std::string>& name);
    void refresh();
    // Clears the selected app, which closes the inspector; false when it showed no app.
    bool closeInspector();

    class Tile;
    class Breakdown;
    Label* name() const { return nameLabel_; }
    Label* kind() const { return kind_; }
    QWidget* body() const { return body_; }
    QWidget* gonePanel() const { return gone_; }
    Label* goneText() const { return goneText_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* goneCloseButton() const { return goneClose_; }
    const std::vector<Tile*>& tiles() const { return tiles_; }
    const VitalsTile& tile(std::size_t index) const;
    Breakdown* breakdown() const { return breakdown_; }
    QWidget* actionsRow() const { return actionsRow_; }
    QPushButton* quitButton() const;
    QPushButton* forceButton() const;
    QAbstractButton* revealButton() const { return reveal_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    AppState& state_;
    AppActions& actions_;
    std::optional<std::string> name_;
    QWidget* body_;
    QWidget* gone_;
    Label* goneText_;
    QLabel* icon_;
    std::string iconName_;
    Label* nameLabel_;
    Label* kind_;
    QAbstractButton* close_;
    QAbstractButton* goneClose_;
    std::vector<Tile*> tiles_;
    Breakdown* breakdown_;
    Label* note_;
    QWidget* actionsRow_;
    QAbstractButton* reveal_;
    KitButton* force_;
    KitButton* quit_;
    ShownWatch* samplers_;
};

} // namespace havlorn
