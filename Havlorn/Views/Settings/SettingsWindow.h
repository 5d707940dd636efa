// "Havlorn Settings": a sidebar of the thirteen panes, the selected pane's
// title and subtitle, and the pane itself, built the first time it is shown.
// A pane's appear() runs when it becomes current and again whenever the
// window shows. A pending requestedSettingsTab that names a pane selects it
// and is cleared; anything else stays pending. While settings.json could not
// be read, and while it cannot be saved, a banner stands above every pane,
// and toasts raised while the window is active show in its own strip. The
// window deletes itself on close; Escape and Ctrl+W close it.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/SettingsPane.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QListWidget;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Banner;
class Label;
class ToastRoom;
class ToastView;

// What the window needs from the shell, which owns the tray.
struct SettingsContext {
    // The rectangle the popover placement last used, if any.
    std::function<std::optional<QRect>()> anchor;
    std::function<bool()> menuBarShown;
    std::function<void(bool)> setMenuBarShown;
    std::function<void()> restart;
};

enum class TrayState { waiting, tray, noTray, appearedLater };

// A pane body. appear() runs each time the pane comes on screen.
class SettingsPaneView : public QWidget {
  public:
    using QWidget::QWidget;
    virtual void appear() {}
    virtual void setTrayState(TrayState) {}
};

class SettingsWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr int defaultWidth = 940;
    static constexpr int defaultHeight = 672;
    static constexpr int sidebarWidth = 200;

    SettingsWindow(AppState& state, SettingsContext context, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    void select(SettingsPane pane);
    // None only when the sidebar's selection was cleared; General shows then.
    std::optional<SettingsPane> selection() const;
    // The pane's body once built.
    SettingsPaneView* pane(SettingsPane pane) const;
    QListWidget* sidebar() const { return sidebar_; }
    Label* headerTitle() const { return title_; }
    Label* headerSubtitle() const { return subtitle_; }
    // The toast while one shows, else nullptr.
    ToastView* toast() const;

    // show, raise, activate, then the two placement passes.
    void bringToFront();
    // One placement pass: move by the frame's size, raise, activate.
    void place();
    void setTrayState(TrayState state);
    AppState& state() const { return state_; }
    const SettingsContext& context() const { return context_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void applyRequest();
    void showPane(SettingsPane pane);
    void refreshBanners();
    void refreshToast();

    AppState& state_;
    SettingsContext context_;
    TrayState trayState_ = TrayState::waiting;
    QListWidget* sidebar_;
    Label* title_;
    Label* subtitle_;
    Banner* saveBanner_ = nullptr;
    Banner* unreadableBanner_ = nullptr;
    QVBoxLayout* bannerSlot_;
    ToastRoom* toast_;
    QStackedWidget* stack_;
    std::array<QScrollArea*, allSettingsPanes.size()> scrolls_{};
    std::array<SettingsPaneView*, allSettingsPanes.size()> panes_{};
};

// The pane's body, for the window and the tests.
SettingsPaneView* makeSettingsPane(SettingsPane pane, SettingsWindow& window);

} // namespace havlorn
