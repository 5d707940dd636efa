#include "Havlorn/Views/PopoverWindow.h"

#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Model/PopoverPlacement.h"
#include "Havlorn/Views/PopoverView.h"

#include <QAccessibleObject>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

// An empty WAYLAND_DISPLAY names no Wayland server: plain X11.
bool underXWayland() { return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

std::vector<PopoverPlacement::Screen> screens(std::size_t& primary) {
    std::vector<PopoverPlacement::Screen> list;
    primary = 0;
    const auto* primaryScreen = QGuiApplication::primaryScreen();
    for (auto* screen : QGuiApplication::screens()) {
        if (screen == primaryScreen) primary = list.size();
        list.push_back({screen->geometry(), screen->availableGeometry()});
    }
    return list;
}

// Qt's bridge lists the application's windows but not its popups: the
// shown popover is listed too, so a screen reader finds it and its nodes.
class ApplicationAccessible : public QAccessibleApplication {
  public:
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto all = children();
        return index >= 0 && index < int(all.size()) ? all[std::size_t(index)] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto all = children();
        const auto at = std::find(all.begin(), all.end(), child);
        return at == all.end() ? -1 : int(at - all.begin());
    }

  private:
    std::vector<QAccessibleInterface*> children() const {
        std::vector<QAccessibleInterface*> out;
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i)
            if (auto* c = QAccessibleApplication::child(i)) out.push_back(c);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<PopoverWindow*>(w) && w->isVisible() && w->windowType() == Qt::Popup)
                if (auto* c = QAccessible::queryAccessibleInterface(w)) out.push_back(c);
        return out;
    }
};

QAccessibleInterface* applicationFactory(const QString&, QObject* object) {
    return object == qApp ? new ApplicationAccessible : nullptr;
}

} // namespace

PopoverWindow::PopoverWindow(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent,
              underXWayland() ? Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint : Qt::Popup),
      state_(state), ops_(ops), tool_(underXWayland()) {
    static const bool listed = [] {
        QAccessible::installFactory(applicationFactory);
        // One made before (the bridge asks for it as it starts) goes.
        if (auto* made = QAccessible::queryAccessibleInterface(qApp);
            made && !dynamic_cast<ApplicationAccessible*>(made))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        return true;
    }();
    (void)listed;
    setObjectName("popover");
    // Read as a window, so its activation is a window's.
    Kit::setAccessibleRole(this, QAccessible::Window);
    setWindowTitle("Havlorn");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

PopoverView* PopoverWindow::view() const {
    if (view_) return view_;
    auto* self = const_cast<PopoverWindow*>(this);
    view_ = new PopoverView(state_, ops_, self);
    layout()->addWidget(view_);
    // A popover closes on Escape only after the content passed it on.
    connect(view_, &PopoverView::escapeUnhandled, self, &PopoverWindow::hidePopover);
    // The height follows the content: keep the anchor's side fixed as it changes.
    connect(view_, &PopoverView::heightChanged, self, [self] {
        if (self->isVisible()) self->place();
    });
    return view_;
}

PopoverWindow::~PopoverWindow() = default;

bool PopoverWindow::isPopoverShown() const { return isVisible(); }

void PopoverWindow::toggleAt(QPoint anchor) {
    if (isVisible()) {
        hidePopover();
        return;
    }
    // The press on the tray icon closed the popup already; its activation follows.
    if (sinceHidden_.isValid() && PopoverPlacement::isClosingClick(sinceHidden_.elapsed())) return;
    showAt(anchor);
}

void PopoverWindow::setVisible(bool visible) {
    if (visible) view();
    QWidget::setVisible(visible);
}

void PopoverWindow::showAt(QPoint anchor) {
    view();
    anchor_ = anchor;
    placed_ = true;
    std::size_t primary = 0;
    const auto list = screens(primary);
    view_->setToastEdge(PopoverPlacement::opensBelow(anchor_, list, primary) ? Qt::BottomEdge : Qt::TopEdge);
    adjustSize();
    place();
    show();
    raise();
    if (tool_) activateWindow();
}

void PopoverWindow::hidePopover() {
    if (isVisible()) hide();
}

void PopoverWindow::place() {
    std::size_t primary = 0;
    const auto list = screens(primary);
    move(PopoverPlacement::topLeft(anchor_, sizeHint(), list, primary));
}

void PopoverWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A toast's room or a new height: the side at the anchor stays where it is.
    if (placed_ && isVisible()) place();
}

void PopoverWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    sinceHidden_.invalidate();
    // A popup is not activated as a window is: say that it is, before its
    // first focus, so a screen reader speaks the window and then the focus.
    if (QAccessible::isActive()) {
        QAccessible::State active;
        active.active = true;
        QAccessibleStateChangeEvent event(this, active);
        QAccessible::updateAccessibility(&event);
    }
    view()->focusOnOpen();
    Q_EMIT shownChanged(true);
}

void PopoverWindow::keyPressEvent(QKeyEvent* event) {
    // Nothing inside holds the focus (it went with a control): the keys still act.
    view()->keyFromWindow(event);
}

void PopoverWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    sinceHidden_.start();
    Q_EMIT shownChanged(false);
}

void PopoverWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (tool_ && event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) hidePopover();
}

} // namespace havlorn
