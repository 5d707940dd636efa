// The tray's popover: the popover content in a window of its own, placed at
// an anchor. On X11 it is a Qt::Popup (the click outside closes it); under
// XWayland (WAYLAND_DISPLAY set and not empty) X grabs do not reach Wayland
// windows, so it is a frameless Qt::Tool window activated on show and hidden
// when it loses activation. An activation just after an outside click closed
// it is that same click, and stays closed. Either way it is one of the
// application's windows to assistive technology (Qt's bridge leaves popups
// out), announced as it opens, with the focus on the selected tab.
// Thread-safety: GUI thread.
#pragma once

#include <optional>

#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>

namespace havlorn {

class AppState;
class PopoverOps;
class PopoverView;

class PopoverWindow : public QWidget {
    Q_OBJECT

  public:
    PopoverWindow(AppState& state, PopoverOps& ops, QWidget* parent = nullptr);
    ~PopoverWindow() override;

    void toggleAt(QPoint anchor);
    void showAt(QPoint anchor);
    void hidePopover();
    bool isPopoverShown() const;
    void setVisible(bool visible) override;

    // The content, made on first need (a show, this call or prepare()): a launch
    // shows the tray icon before it builds the popover.
    PopoverView* view() const;
    // Builds the content now, e.g. once the tray icon is up, so the first open is quick.
    void prepare() { view(); }
    // Whether the window is the Tool kind (XWayland) rather than a Popup.
    bool isToolWindow() const { return tool_; }
    // The anchor the placement last used (none before the first show).
    std::optional<QPoint> lastAnchor() const {
        return placed_ ? std::optional<QPoint>(anchor_) : std::nullopt;
    }

  Q_SIGNALS:
    void shownChanged(bool shown);

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void place();

    AppState& state_;
    PopoverOps& ops_;
    mutable PopoverView* view_ = nullptr;
    bool tool_;
    QPoint anchor_;
    bool placed_ = false;
    QElapsedTimer sinceHidden_;
};

} // namespace havlorn
