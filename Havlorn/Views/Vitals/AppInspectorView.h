// The app inspector beside the CPU, memory, disk, network, GPU and apps
// pages: the selected app's kind, its memory and CPU tiles, power, GPU, disk
// and network figures, and Quit, Force Quit… and Show in File Manager; a
// short panel once the app no longer runs. While shown it holds the per-app
// network and GPU samplers, so their figures fill in.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace havlorn {

class AppActions;
class AppState;
class Label;
class StatTile;

class AppInspectorView : public QWidget {
  public:
    AppInspectorView(AppState& state, AppActions& actions, QWidget* parent = nullptr);
    void setApp(const std::optional<std::string>& name);
    void refresh();

    Label* kind() const { return kind_; }
    QWidget* gonePanel() const { return gone_; }
    const std::vector<StatTile*>& tiles() const { return tiles_; }
    QPushButton* quitButton() const { return quit_; }
    QPushButton* forceButton() const { return force_; }
    QPushButton* revealButton() const { return reveal_; }

  private:
    AppState& state_;
    AppActions& actions_;
    std::optional<std::string> name_;
    QWidget* body_;
    QWidget* gone_;
    Label* kind_;
    Label* note_;
    std::vector<StatTile*> tiles_;
    QPushButton* quit_;
    QPushButton* force_;
    QPushButton* reveal_;
};

} // namespace havlorn
