/*
 * Builds the settings window, a sidebar of pages beside a header, banners, a stack of panes and
 * room for a toast. Every change of page goes through the sidebar's current row: a click, select()
 * or a request held in AppState moves the row, and the row's signal runs showPane(), which builds
 * a pane the first time it is needed. Banners, toasts and page requests are driven by watches on
 * AppState fields. Sidebar rows, stack pages and the pane arrays all rely on one shared order of
 * panes.
 */
#include "Havlorn/Views/Settings/SettingsWindow.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FocusRegions.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/KeyboardItemView.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/Model/Settings/SettingsPlacement.h"
#include "Havlorn/State/AppState.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace havlorn {

namespace {

// The enum value doubles as the index into scrolls_ and panes_ and as the sidebar row in select(),
// while selection() maps a row back through allSettingsPanes. The enum must therefore count from 0
// in that array's order, or a row would open the wrong pane.
std::size_t indexOf(SettingsPane pane) { return static_cast<std::size_t>(pane); }

// A reason of "disk full" gives "Couldn't save settings.json: disk full. Changes hold until
// Havlorn quits."
QString saveErrorText(const std::string& reason) {
    return QStringLiteral("Couldn't save settings.json: %1. Changes hold until Havlorn quits.")
        .arg(QString::fromStdString(reason));
}

} // namespace

SettingsWindow::SettingsWindow(AppState& state, SettingsContext context, QWidget* parent)
    : QWidget(parent, Qt::Window), state_(state), context_(std::move(context)) {
    // Closing destroys the window and its built panes, so it has to be created with new, and a
    // plain pointer to it dangles after a close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("settingsWindow");
    setWindowTitle(QStringLiteral("Havlorn Settings"));
    setWindowIcon(qApp->windowIcon());
    // Check boxes, lists and combo boxes take the window's font: the app's face, not the desktop's.
    setFont(Fonts::sans(TextStyle::body));
    QSize size(defaultWidth, defaultHeight);
    // Each dimension is cut on its own: a 900 by 700 default on a 1366 by 650 work area would give
    // 900 by 650. Without a primary screen the default stands.
    if (auto* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    sidebar_ = new QListWidget(this);
    sidebar_->setObjectName("settingsSidebar");
    sidebar_->setFixedWidth(sidebarWidth);
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setIconSize(QSize(16, 16));
    sidebar_->setSpacing(1);
    sidebar_->setAccessibleName(QStringLiteral("Settings pages"));
    Kit::makeKeyboardItemView(sidebar_);
    for (const auto pane : allSettingsPanes) {
        auto* item = new QListWidgetItem(
            QString::fromUtf8(title(pane).data(), static_cast<int>(title(pane).size())), sidebar_);
        item->setData(Qt::UserRole, QString::fromUtf8(toString(pane).data()));
        item->setSizeHint(QSize(sidebarWidth - 8, 28));
    }
    // The symbols are pixmaps, so a new theme tints them again.
    const auto tintSymbols = [this] {
        // Read on each run, so a later tint uses the pixel ratio the window has by then.
        const qreal ratio = devicePixelRatioF();
        for (std::size_t row = 0; row < allSettingsPanes.size(); ++row) {
            const auto name = symbol(allSettingsPanes[row]);
            QIcon icon(SymbolIcon::pixmap(name, 16, Kit::color(ColorRole::accent, sidebar_), ratio));
            // The selected row's text colour on its highlight.
            icon.addPixmap(
                SymbolIcon::pixmap(name, 16, sidebar_->palette().color(QPalette::HighlightedText), ratio),
                QIcon::Selected);
            sidebar_->item(static_cast<int>(row))->setIcon(icon);
        }
    };
    tintSymbols();
    Kit::followAppearance(sidebar_, tintSymbols);
    row->addWidget(sidebar_);

    auto* detail = new QWidget(this);
    detail->setObjectName("settingsDetail");
    detail->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(detail);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 18, 24, 0);
    headerColumn->setSpacing(3);
    title_ = Kit::plainLabel({}, Fonts::sans(20, QFont::Bold), ColorRole::primary, header);
    title_->setObjectName("paneTitle");
    subtitle_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, header);
    subtitle_->setObjectName("paneSubtitle");
    subtitle_->setWordWrap(true);
    headerColumn->addWidget(title_);
    headerColumn->addWidget(subtitle_);
    column->addWidget(header);

    // refreshBanners() reaches this widget through bannerSlot_->parentWidget() to parent the
    // banners it makes.
    auto* banners = new QWidget(detail);
    bannerSlot_ = new QVBoxLayout(banners);
    bannerSlot_->setContentsMargins(24, 10, 24, 0);
    bannerSlot_->setSpacing(6);
    column->addWidget(banners);

    stack_ = new QStackedWidget(detail);
    // A plain container to a screen reader: not "layered pane" at each first Tab.
    Kit::setAccessibleRole(stack_, QAccessible::Client);
    column->addWidget(stack_, 1);
    // Under the pane, so a toast moves none of its controls.
    toast_ = new ToastRoom(Qt::BottomEdge, QMargins(24, 8, 24, 12), detail);
    column->addWidget(toast_);
    // The scroll areas start empty, and showPane() fills each on its first visit. They are added
    // in pane order, and with resizing on a pane follows the viewport's width instead of scrolling
    // sideways.
    for (const auto pane : allSettingsPanes) {
        auto* scroll = new QScrollArea(stack_);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scrolls_[indexOf(pane)] = scroll;
        stack_->addWidget(scroll);
    }
    row->addWidget(detail, 1);

    // Connected before the first setCurrentRow() below, which relies on this signal to fill the
    // header and build the first pane. A row of -1, meaning no current item, shows the general
    // pane.
    connect(sidebar_, &QListWidget::currentRowChanged, this, [this](int row) {
        showPane(row >= 0 ? allSettingsPanes[static_cast<std::size_t>(row)] : SettingsPane::general);
    });
    watch(state_, {StateField::requestedSettingsTab}, this, [this] { applyRequest(); });
    watch(state_, {StateField::settingsSaveError, StateField::settingsUnreadable}, this,
          [this] { refreshBanners(); });
    watch(state_, {StateField::toast}, this, [this] { refreshToast(); });

    // Closed by the keys that close a desktop's settings window; F6 goes
    // between the sidebar and the pane.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    Kit::cycleFocusRegions(this, [this, detail] { return std::vector<QWidget*>{sidebar_, detail}; });

    // The first row gives the window a page, then a request already waiting in AppState may move
    // it. The window is still hidden here, so showPane() leaves appear() to showEvent().
    sidebar_->setCurrentRow(0);
    applyRequest();
    refreshBanners();
}

SettingsWindow::~SettingsWindow() = default;

// Selecting the row that is already current emits no signal, so showPane() does not run again.
void SettingsWindow::select(SettingsPane pane) { sidebar_->setCurrentRow(static_cast<int>(indexOf(pane))); }

// A list can keep a current row that is no longer selected, so both are checked before the row
// counts as a choice.
std::optional<SettingsPane> SettingsWindow::selection() const {
    const int row = sidebar_->currentRow();
    if (row < 0 || !sidebar_->currentItem() || !sidebar_->currentItem()->isSelected()) return std::nullopt;
    return allSettingsPanes[static_cast<std::size_t>(row)];
}

// Null until the pane has been shown once.
SettingsPaneView* SettingsWindow::pane(SettingsPane pane) const { return panes_[indexOf(pane)]; }

// A true result from applyRequestedTab() must leave `chosen` set, as it is dereferenced at once.
// The request is cleared after it is followed, so it does not pull the user back to that page
// later.
void SettingsWindow::applyRequest() {
    auto request = state_.requestedSettingsTab();
    std::optional<SettingsPane> chosen = selection();
    if (!applyRequestedTab(request, chosen)) return;
    select(*chosen);
    state_.setRequestedSettingsTab(std::nullopt);
}

void SettingsWindow::showPane(SettingsPane pane) {
    const auto i = indexOf(pane);
    title_->setText(QString::fromUtf8(title(pane).data(), static_cast<int>(title(pane).size())));
    subtitle_->setText(QString::fromUtf8(subtitle(pane).data(), static_cast<int>(subtitle(pane).size())));
    if (!panes_[i]) {
        panes_[i] = makeSettingsPane(pane, *this);
        // setTrayState() reaches just the panes that exist at the time, so a new pane is handed
        // the stored state here. The scroll area then takes ownership of the pane.
        panes_[i]->setTrayState(trayState_);
        scrolls_[i]->setWidget(panes_[i]);
    }
    // Compared before the stack switches, since afterwards the two would always match. Showing the
    // same page again keeps its toast.
    if (stack_->currentWidget() != scrolls_[i]) toast_->release();
    stack_->setCurrentWidget(scrolls_[i]);
    // A hidden window skips this, and showEvent() calls appear() for the selected pane once the
    // window is shown.
    if (isVisible()) panes_[i]->appear();
}

void SettingsWindow::keyPressEvent(QKeyEvent* event) {
    // Only an Escape no control used (an open list, a field's own) reaches here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsWindow::hideEvent(QHideEvent* event) {
    toast_->release();
    QWidget::hideEvent(event);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const auto current = selection().value_or(SettingsPane::general);
    if (auto* view = panes_[indexOf(current)]) view->appear();
}

void SettingsWindow::setTrayState(TrayState tray) {
    trayState_ = tray;
    for (auto* view : panes_)
        if (view) view->setTrayState(tray);
}

// The two banners live differently: the unreadable one is kept and hidden when its problem ends,
// the save one is deleted. Both are inserted at index 0, so whichever was created last sits on
// top.
void SettingsWindow::refreshBanners() {
    const auto& problem = state_.settingsUnreadable();
    if (problem && !unreadableBanner_) {
        unreadableBanner_ = new Banner("exclamationmark.triangle.fill", ColorRole::warn, {}, {}, nullptr,
                                       bannerSlot_->parentWidget());
        unreadableBanner_->setObjectName("settingsBanner");
        bannerSlot_->insertWidget(0, unreadableBanner_);
    }
    if (unreadableBanner_) {
        if (problem) {
            const auto text = settingsUnreadableBanner(state_.settingsFile().filePath().string(), *problem);
            unreadableBanner_->setTexts(QString::fromStdString(text.title),
                                        QString::fromStdString(text.detail));
        }
        unreadableBanner_->setVisible(problem.has_value());
    }

    const auto& error = state_.settingsSaveError();
    if (!error) {
        delete saveBanner_;
        // Reset because the test below uses null to decide whether to create a new banner.
        saveBanner_ = nullptr;
        return;
    }
    if (!saveBanner_) {
        saveBanner_ =
            new Banner("exclamationmark.triangle.fill", ColorRole::warn, QStringLiteral("Settings not saved"),
                       {}, nullptr, bannerSlot_->parentWidget());
        saveBanner_->setObjectName("saveBanner");
        bannerSlot_->insertWidget(0, saveBanner_);
    }
    saveBanner_->setTexts(QStringLiteral("Settings not saved"), saveErrorText(*error));
}

void SettingsWindow::refreshToast() {
    const auto& toast = state_.toast();
    // A toast that arrives while another window is active is not shown here, and whatever this
    // window was showing is cleared.
    if (!toast || !isActiveWindow()) {
        toast_->clear();
        return;
    }
    toast_->set(QString::fromStdString(toast->message), toast->isError);
}

ToastView* SettingsWindow::toast() const { return toast_->toast(); }

void SettingsWindow::bringToFront() {
    show();
    raise();
    activateWindow();
    // The window is placed twice, after two delays, once it has been shown. Passing `this` as the
    // timer's context drops a pending pass if the window is destroyed first.
    for (const int ms : {SettingsPlacement::firstPassMs, SettingsPlacement::secondPassMs})
        QTimer::singleShot(ms, this, [this] { place(); });
}

void SettingsWindow::place() {
    std::vector<PopoverPlacement::Screen> screens;
    std::size_t primary = 0;
    const auto all = QGuiApplication::screens();
    for (auto* screen : all) {
        // Taken before the push, so the size equals the index this screen is about to get: a
        // primary screen listed second finds one entry and yields 1.
        if (screen == QGuiApplication::primaryScreen()) primary = screens.size();
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    }
    // Asked anew on each pass, so the second can follow an anchor that has moved. Without a
    // callback there is no anchor.
    const auto anchor = context_.anchor ? context_.anchor() : std::nullopt;
    // On native Wayland the compositor places windows and ignores the move.
    if (const auto origin = SettingsPlacement::origin(anchor, screens, primary, frameGeometry().size()))
        move(*origin);
    raise();
    activateWindow();
}

} // namespace havlorn
