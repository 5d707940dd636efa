/*
 * Keeps the set of widget windows in step with the snapshot feed, the user's menu choices and the
 * settings. order_ holds the widgets in list order and windows_ owns their windows; add and remove
 * change both and then save the list. A window starts with the feed's current entry and gets later
 * ones through entryChanged. Its signals come back here to save a dragged position or to pop up
 * the menu.
 */
#include "HavlornWidgets/WidgetsApp.h"

#include "HavlornWidgets/WidgetChoice.h"

#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace havlorn {

namespace {

constexpr int edgeInset = 24;
constexpr int gap = 16;

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString positionKey(DesktopWidget widget) { return "positions/" + text(info(widget).name); }

} // namespace

WidgetsApp::WidgetsApp(WidgetsAppOptions options, QSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings), clock_(std::move(options.clock)),
      feed_(std::move(options.folder)) {
    // Repeats are dropped and the first place wins: memory, agents, memory becomes memory, agents.
    // The list has to be complete before the windows open, because placement walks it.
    for (const auto widget : options.widgets)
        if (std::find(order_.begin(), order_.end(), widget) == order_.end()) order_.push_back(widget);
    connect(&feed_, &SnapshotFeed::entryChanged, this, [this](const SnapshotEntry& entry) {
        for (auto& [widget, window] : windows_)
            window->setEntry(entry);
    });
    for (const auto widget : order_)
        open(widget);
    saveList();
}

WidgetsApp::~WidgetsApp() = default;

std::vector<std::string> WidgetsApp::savedWidgets(QSettings& settings) {
    std::vector<std::string> names;
    for (const auto& name : settings.value("widgets").toStringList())
        names.push_back(name.toStdString());
    return names;
}

// The window is created hidden; showAll or add shows it. windows_ owns it, so the returned pointer
// is good only until the widget is removed.
WidgetWindow* WidgetsApp::open(DesktopWidget widget) {
    auto window = std::make_unique<WidgetWindow>(widget, clock_);
    window->setEntry(feed_.entry());
    // A place on a screen that is gone would leave the widget out of reach.
    const QVariant stored = settings_.value(positionKey(widget));
    // The centre has to lie on a screen: with a single screen 1920 px wide, a 170 px wide window
    // stored at x = 1900 has its centre near 1984 and is placed anew.
    const bool reachable = stored.isValid() && stored.canConvert<QPoint>() &&
                           QGuiApplication::screenAt(QRect(stored.toPoint(), window->size()).center());
    window->move(reachable ? stored.toPoint() : placement(widget, window->size()));
    connect(window.get(), &WidgetWindow::moved, this,
            [this, widget](QPoint topLeft) { savePosition(widget, topLeft); });
    connect(window.get(), &WidgetWindow::menuRequested, this, [this, widget](QPoint at) {
        QMenu* menu = menuFor(widget);
        // popup returns at once, so the menu has to outlive this call and frees itself when
        // closed.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
    });
    auto* raw = window.get();
    windows_[widget] = std::move(window);
    return raw;
}

// A widget never placed goes down the right edge of the primary screen,
// after the ones before it in the list, in columns leftwards as each fills.
QPoint WidgetsApp::placement(DesktopWidget widget, const QSize& size) const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    // QRect::right() is the last pixel inside, hence the + 1: an area 1280 wide from 0 gives 1256.
    int right = area.right() + 1 - edgeInset;
    int top = area.top() + edgeInset;
    int columnWidth = 0;
    for (const auto other : order_) {
        const QSize otherSize = other == widget ? size : QSize(info(other).width, info(other).height);
        // Tiles of 170 by 170 in a 1280 by 800 area get tops 24, 210, 396 and 582; a fifth at 768
        // would end at 938, past 776, so it starts a new column with right = 1070. The first test
        // keeps a widget taller than the area from leaving an empty column.
        if (top > area.top() + edgeInset && top + otherSize.height() > area.bottom() + 1 - edgeInset) {
            right -= columnWidth + gap;
            top = area.top() + edgeInset;
            columnWidth = 0;
        }
        if (other == widget) return {right - size.width(), top};
        top += otherSize.height() + gap;
        columnWidth = std::max(columnWidth, otherSize.width());
    }
    return {right - size.width(), top};
}

void WidgetsApp::showAll() {
    for (auto& [widget, window] : windows_)
        window->show();
}

void WidgetsApp::add(DesktopWidget widget) {
    if (windows_.contains(widget)) return;
    // open may call placement, which looks for the widget in order_, so it is listed first.
    order_.push_back(widget);
    open(widget)->show();
    saveList();
}

void WidgetsApp::remove(DesktopWidget widget) {
    const auto found = windows_.find(widget);
    if (found == windows_.end()) return;
    // The menu that asked may still be on its way out of this window's events.
    found->second->hide();
    // The map entry goes now, the window itself once control is back in the event loop. The saved
    // position stays, so adding the widget again brings it back there if that place is still on a
    // screen.
    found->second.release()->deleteLater();
    windows_.erase(found);
    order_.erase(std::remove(order_.begin(), order_.end(), widget), order_.end());
    saveList();
    if (order_.empty()) Q_EMIT quitRequested();
}

std::vector<DesktopWidget> WidgetsApp::widgets() const { return order_; }

WidgetWindow* WidgetsApp::window(DesktopWidget widget) const {
    const auto found = windows_.find(widget);
    return found == windows_.end() ? nullptr : found->second.get();
}

QMenu* WidgetsApp::menuFor(DesktopWidget widget) {
    auto* menu = new QMenu;
    QMenu* addMenu = menu->addMenu("Add Widget");
    // What each widget shows, on the item the pointer rests on.
    addMenu->setToolTipsVisible(true);
    for (const auto other : allDesktopWidgets) {
        QAction* action = addMenu->addAction(text(info(other).displayName));
        action->setObjectName("add-" + text(info(other).name));
        action->setToolTip(text(info(other).description));
        action->setStatusTip(text(info(other).description));
        action->setEnabled(!windows_.contains(other));
        connect(action, &QAction::triggered, this, [this, other] { add(other); });
    }
    QAction* removeAction = menu->addAction("Remove “" + text(info(widget).displayName) + "”");
    removeAction->setObjectName("remove");
    connect(removeAction, &QAction::triggered, this, [this, widget] { remove(widget); });
    menu->addSeparator();
    QAction* quit = menu->addAction("Quit Havlorn Widgets");
    quit->setObjectName("quit");
    connect(quit, &QAction::triggered, this, &WidgetsApp::quitRequested);
    return menu;
}

void WidgetsApp::savePosition(DesktopWidget widget, QPoint topLeft) {
    settings_.setValue(positionKey(widget), topLeft);
    // Written out at once, so the new place does not depend on an orderly exit.
    settings_.sync();
}

void WidgetsApp::saveList() {
    QStringList names;
    for (const auto& name : widgetNames(order_))
        names << QString::fromStdString(name);
    settings_.setValue("widgets", names);
    settings_.sync();
}

} // namespace havlorn
