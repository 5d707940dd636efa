/*
 * Builds the main window once and then keeps it in step with AppState and the preferences. A tab
 * pick is written to the preferences, and the page on show is read back from there, so a click and
 * a change made elsewhere end in the same showPage. Pages are built the first time they show and
 * then kept. Watched state fields and window activation lead to updateStrip, which works out
 * banners, prompt slot and toast afresh from the state. Return and Escape are offered first to the
 * prompt shown here, then to the page.
 */
#include "Havlorn/Views/Main/MainWindow.h"

#include "Havlorn/Views/Vitals/AppInspectorView.h"
#include "Havlorn/Views/Vitals/AppStateAppActions.h"
#include "Havlorn/Views/Vitals/StatusLine.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/ToastView.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/Main/LeftBehindPage.h"
#include "Havlorn/Views/Main/MainPages.h"
#include "Havlorn/Views/Main/MainTabStrip.h"
#include "Havlorn/Views/Main/PageKeys.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/PromptKeys.h"
#include "Havlorn/Views/PromptSlotView.h"
#include "Havlorn/Views/Storage/PlanSheets.h"
#include "HavlornCore/vitals/HostVitals.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include <optional>

namespace havlorn {

namespace {

using Kit::qs;

// The filter field's rounded frame: the magnifying glass, a borderless line
// edit with Qt's clear button, on the card fill.
class FilterBox : public QWidget {
  public:
    explicit FilterBox(QWidget* parent) : QWidget(parent) {
        setObjectName("filterBox");
        setFixedWidth(190);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(9, 5, 9, 5);
        row->setSpacing(5);
        row->addWidget(new SymbolView("magnifyingglass", 12.5, ColorRole::secondary, this));
        edit_ = new QLineEdit(this);
        edit_->setObjectName("filter");
        edit_->setFrame(false);
        edit_->setClearButtonEnabled(true);
        edit_->setFont(Fonts::sans(12.5));
        edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
        // The card painted by the box lies behind the line edit. With an opaque Base the edit
        // would cover it with a plain rectangle.
        QPalette palette = edit_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        edit_->setPalette(palette);
        row->addWidget(edit_, 1);
    }
    QLineEdit* edit() const { return edit_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Kit::paintCard(p, QRectF(rect()), 8, this);
    }

  private:
    QLineEdit* edit_;
};

// Wraps a page in a scroll area whose content follows the viewport's width. The page must stay the
// first item of the content's layout, because page() takes item 0 to find it again. The stretch
// after it keeps a short page at the top rather than spread over the height.
QWidget* scrolled(QWidget* page, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setObjectName("pageScroll");
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(area);
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    page->setParent(content);
    column->addWidget(page);
    column->addStretch(1);
    area->setWidget(content);
    return area;
}

} // namespace

MainWindow::MainWindow(AppState& state, PopoverOps& ops, FileChooser& files, QWidget* parent)
    : QMainWindow(parent), state_(state), ops_(ops), files_(files) {
    setObjectName("main");
    filter_ = new AppFilter(this);

    auto* central = new QWidget(this);
    central->setObjectName("mainContent");
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QWidget(central);
    header->setObjectName("header");
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 10);
    headerRow->setSpacing(10);
    // Made without a parent: MainTabStripScroll takes the strip as its widget and owns it from
    // then on. The callback runs on a click or an arrow key, by which time the members that
    // choose() reaches are set.
    strip_ = new MainTabStrip([this](MainTab tab) { choose(tab); });
    stripScroll_ = new MainTabStripScroll(strip_, header);
    headerRow->addWidget(stripScroll_, 1);
    auto* filterBox = new FilterBox(header);
    filterField_ = filterBox->edit();
    headerRow->addWidget(filterBox, 0, Qt::AlignVCenter);
    root->addWidget(header);
    root->addWidget(new Divider(central));

    auto* noticesBox = new QWidget(central);
    noticesBox->setObjectName("notices");
    notices_ = new QVBoxLayout(noticesBox);
    notices_->setContentsMargins(16, 12, 16, 0);
    notices_->setSpacing(10);
    // Hidden until updateStrip finds something to show, as even an empty box would take up its 12
    // pixel top margin.
    noticesBox->hide();
    root->addWidget(noticesBox);

    split_ = new QSplitter(Qt::Horizontal, central);
    split_->setObjectName("pageSplit");
    // Neither side can be dragged down to nothing, so the inspector leaves by being hidden and not
    // by its divider. The stretch factors below give the width gained by a wider window to the
    // pages.
    split_->setChildrenCollapsible(false);
    stack_ = new QStackedWidget(split_);
    stack_->setObjectName("pages");
    // A plain container to a screen reader: not "layered pane" as Tab comes in.
    Kit::setAccessibleRole(stack_, QAccessible::Client);
    split_->addWidget(stack_);
    inspector_ = new QWidget(split_);
    inspector_->setObjectName("inspector");
    auto* inspectorColumn = new QVBoxLayout(inspector_);
    inspectorColumn->setContentsMargins(0, 0, 0, 0);
    inspectorView_ = new AppInspectorView(state_, appActions(state_), inspector_);
    inspectorColumn->addWidget(inspectorView_);
    split_->addWidget(inspector_);
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    inspector_->hide();
    root->addWidget(split_, 1);
    // Under the page, above the footer: it covers nothing of the page, whose
    // top stays put as the toast comes; its room stays when it goes, until the
    // window hides or turns to another page.
    toast_ = new ToastRoom(Qt::BottomEdge, QMargins(16, 8, 16, 8), central);
    root->addWidget(toast_);

    footerBox_ = new QWidget(central);
    footerBox_->setObjectName("footer");
    auto* footerColumn = new QVBoxLayout(footerBox_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(new Divider(footerBox_));
    footerBox_->hide();
    root->addWidget(footerBox_);
    setCentralWidget(central);
    setFooter(new StatusLine(state_.monitor()));

    connect(filterField_, &QLineEdit::textChanged, filter_, &AppFilter::setText);
    connect(filter_, &AppFilter::changed, this, [this](const QString& text) {
        // The field and the filter feed each other, and this test ends the round. It also keeps
        // the caret where it is while the user types in the middle of the text, since setText
        // would move it to the end.
        if (filterField_->text() != text) filterField_->setText(text);
    });

    // Reaches the pages built so far, shown or not, through findChildren. The ones built later
    // read the current values when they first paint.
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == "mainWindowTab") applyStoredTab();
        if (key == "customize.tabOrder") applyOrder();
        // The pages and the kit read the look and the units themselves at paint time.
        if (key.startsWith("customize.") || key.startsWith("units."))
            for (auto* widget : findChildren<QWidget*>())
                widget->update();
    });
    // One callback serves all these fields, as updateStrip and updateInspector start afresh from
    // the state whichever of them changed. A field newly read there belongs in this list too, or
    // its change shows only at the next unrelated refresh.
    watch(state_,
          {StateField::ghosts, StateField::rulesUnreadable, StateField::settingsUnreadable, StateField::toast,
           StateField::popoverOpen, StateField::selectedAppName, StateField::settings,
           StateField::sessionPrompt, StateField::mcpPrompt, StateField::treeQuitPrompt,
           StateField::keyboardGhost, StateField::killAllPlan, StateField::killAllProgress,
           StateField::killAllRunning, StateField::filesUnwritable},
          this, [this] {
              strip_->setGhostDot(!state_.ghosts().empty());
              updateStrip();
              updateInspector();
          });

    // The release may run while the window is destroyed: it reaches only the monitor.
    SystemMonitor* monitor = &state_.monitor();
    shown_ = new ShownWatch(
        this,
        [monitor] {
            monitor->addWatcher();
            monitor->start(2.0);
        },
        [monitor] { monitor->stopWatching(); });

    plans_ = new PlanSheets(state_, files_, this);
    updateTitle();
    // The minimum is set before the window is placed, because setGeometry keeps to the minimum in
    // force and a later, larger one could resize the placed window.
    fitScreen();
    // Placed by hand: left to itself a window manager may open it below the screen's foot.
    if (screen())
        setGeometry(firstGeometry(screen()->availableGeometry(), frameAllowance));
    else
        resize(defaultSize);
    strip_->setGhostDot(!state_.ghosts().empty());
    // The order comes before the tab: applyStoredTab scrolls the strip to the current button,
    // which must already stand in its final place.
    applyOrder();
    applyStoredTab();
    updateStrip();
}

MainWindow::~MainWindow() {
    // Released now, while the window is whole (a deleted shown window gets no hideEvent).
    delete shown_;
}

// Hides the parent box and not just the line edit, so the frame and the magnifying glass go with
// it.
void MainWindow::setFilterHidden(bool hidden) { filterField_->parentWidget()->setVisible(!hidden); }

QSize MainWindow::minimumFor(QSize available) { return designMinimum.boundedTo(available); }

// Centres the default size in the available area less the frame, cutting it where it does not fit.
// With 1000 by 700 available, margins of 10 at the sides and foot and 30 at the top, the inside is
// 980 by 660, and a default of 1200 by 800 is cut to that. The 1 by 1 floor covers margins larger
// than the area itself.
QRect MainWindow::firstGeometry(const QRect& available, const QMargins& frame) {
    const QRect inside = available.marginsRemoved(frame);
    const QSize size = defaultSize.boundedTo(inside.size()).expandedTo(QSize(1, 1));
    QRect out(QPoint(0, 0), size);
    out.moveCenter(inside.center());
    return out;
}

void MainWindow::keepFrameInside() {
    if (!screen()) return;
    const QRect available = screen()->availableGeometry();
    const QRect frame = frameGeometry();
    // Equal rectangles mean no frame is known, so there is nothing to correct by.
    if (frame == geometry() || available.contains(frame)) return;
    QPoint to = frame.topLeft();
    // QRect's right() is left + width - 1, hence the + 1. On an area from 0 to 999 a frame 400
    // wide may start at 600 at most. One 1200 wide would give -200, which max raises to 0: its
    // left edge stays in view, and clamp gets the ordered bounds it requires.
    to.setX(std::clamp(to.x(), available.left(),
                       std::max(available.left(), available.right() - frame.width() + 1)));
    to.setY(std::clamp(to.y(), available.top(),
                       std::max(available.top(), available.bottom() - frame.height() + 1)));
    move(to);
}

void MainWindow::fitScreen() {
    if (!screen()) return;
    // The title bar and borders take their share of the available area; until
    // the window manager framed the window, as much as a frame usually takes.
    const QSize framed = frameGeometry().size() - geometry().size();
    // A measured frame counts only once the window is visible and its two rectangles differ.
    // Before that the difference would be zero, and the minimum could come out too large for the
    // screen once the title bar is added.
    const QSize frame = isVisible() && frameGeometry() != geometry()
                            ? framed
                            : QSize(frameAllowance.left() + frameAllowance.right(),
                                    frameAllowance.top() + frameAllowance.bottom());
    setMinimumSize(minimumFor(screen()->availableSize() - frame));
}

void MainWindow::updateTitle() {
    // Read once per process, as the total does not change while the program runs.
    static const std::uint64_t memory = HostVitals::HostVitalsReader().readMemory().total;
    setWindowTitle(qs(mainWindowTitle(HostVitals::cpuBrand(), QThread::idealThreadCount(), memory)));
}

void MainWindow::setNoTray(bool noTray) {
    if (noTray == noTray_) return;
    noTray_ = noTray;
    // Banner and slot are made the first time there is no tray, and later calls only show or hide
    // them. They go in at 0 and 1, above the warnings that updateStrip appends.
    if (noTray_ && !noTrayBanner_) {
        auto* button = Kit::secondaryButton(QStringLiteral("Panel Settings…"));
        button->setObjectName("menuBarSettings");
        connect(button, &QAbstractButton::clicked, this, [this] { ops_.openSettings("menuBar"); });
        auto* banner =
            new Banner("info.circle", ColorRole::accent,
                       QStringLiteral("No tray on this desktop, so Havlorn lives in this window."),
                       QStringLiteral("On GNOME the AppIndicator extension adds a tray; once a tray "
                                      "appears, restart Havlorn from the Panel settings."),
                       button, this);
        banner->setObjectName("noTrayBanner");
        noTrayBanner_ = banner;
        notices_->insertWidget(0, noTrayBanner_);
        slot_ = new PromptSlotView(state_, ops_, this);
        slot_->setObjectName("promptSlot");
        notices_->insertWidget(1, slot_);
    }
    if (noTrayBanner_) noTrayBanner_->setVisible(noTray_);
    if (slot_) slot_->setVisible(noTray_);
    updateStrip();
}

void MainWindow::addNotice(QWidget* notice) {
    notices_->insertWidget(0, notice);
    updateStrip();
}

// Safe to call repeatedly: each part is set from the present state, and "anything" gathers whether
// the notices box has content.
void MainWindow::updateStrip() {
    // The prompts: in the strip without a tray (every tab), else inline on Left behind.
    bool anything = false;
    if (noTray_ && slot_) {
        // A prompt that comes is spoken through its answer taking the focus,
        // as in the popover; once answered the keyboard goes back.
        slot_->updateFollowingFocus(isActiveWindow());
        // Without a tray the box shows whatever the slot holds, since the banner was made along
        // with the slot.
        anything = anything || slot_->isVisibleTo(this) || noTrayBanner_;
    }
    // Null until that tab has been shown once; showPage sets the same flag when it builds the
    // page. The this-> is needed because the new local "page" already hides the method in its own
    // initializer.
    if (auto* page = dynamic_cast<LeftBehindPage*>(this->page(MainTab::leftBehind)))
        page->setInlineConfirmation(!noTray_);

    // A warning banner made the first time its text is there, then shown
    // while it is.
    const auto notice = [this](Banner*& banner, const char* name, const std::optional<BannerText>& text) {
        if (text && !banner) {
            banner = new Banner("exclamationmark.triangle.fill", ColorRole::warn, {}, {}, nullptr, this);
            banner->setObjectName(name);
            notices_->addWidget(banner);
        }
        // No text and no banner yet: nothing is made. A banner whose text has gone is hidden and
        // kept for the next time.
        if (!banner) return false;
        if (text) banner->setTexts(Kit::qs(text->title), Kit::qs(text->detail));
        banner->setVisible(text.has_value());
        return text.has_value();
    };
    const auto& settingsProblem = state_.settingsUnreadable();
    // The call stands left of the || on purpose. With "anything" first, an earlier true would skip
    // the call and leave this banner with old text, or showing after its problem has gone.
    anything = notice(settingsBanner_, "settingsBanner",
                      settingsProblem ? std::optional(settingsUnreadableBanner(
                                            state_.settingsFile().filePath().string(), *settingsProblem))
                                      : std::nullopt) ||
               anything;
    const auto& filesProblem = state_.filesUnwritable();
    anything = notice(filesBanner_, "filesBanner",
                      filesProblem ? std::optional(filesUnwritableBanner(*filesProblem)) : std::nullopt) ||
               anything;

    std::string key;
    BannerText text;
    if (state_.rulesUnreadable()) {
        text = rulesUnreadableBanner(state_.rulesLoader().filePath().string(),
                                     state_.rulesLoader().mustRefuseStopping());
        key = text.title + text.detail;
    }
    // The joined text serves as the key, so refreshes with the same text leave the banner alone. A
    // changed text replaces it, and an empty key removes it. This banner is deleted rather than
    // hidden, which lets the pointer alone say below whether it shows.
    if (key != rulesKey_) {
        rulesKey_ = key;
        delete rulesBanner_;
        rulesBanner_ = nullptr;
        if (!key.empty()) {
            rulesBanner_ = new Banner("exclamationmark.triangle.fill", ColorRole::warn, Kit::qs(text.title),
                                      Kit::qs(text.detail), nullptr, this);
            rulesBanner_->setObjectName("rulesBanner");
            notices_->addWidget(rulesBanner_);
        }
    }
    anything = anything || rulesBanner_;

    // A toast shows where the user is: here while this window is active and
    // the popover is closed, and always without a tray.
    const auto& toast = state_.toast();
    if (toast && (noTray_ || (isActiveWindow() && !state_.popoverOpen())))
        toast_->set(Kit::outside(toast->message), toast->isError); // it may name a process or a file
    else
        toast_->clear();
    // Comes last, once every part above has had its say.
    notices_->parentWidget()->setVisible(anything);
}

void MainWindow::choose(MainTab tab) {
    // Only a pick by the user writes the preference; the window follows it.
    state_.preferences().setString("mainWindowTab", std::string(toString(tab)));
    // The switch does not wait for the preference's signal. If that also calls applyStoredTab, the
    // second pass finds the page built and shows it again.
    applyStoredTab();
}

void MainWindow::applyStoredTab() { showPage(currentMainTab(state_.preferences().string("mainWindowTab"))); }

// One stored string orders both groups. Each is sorted from its own fixed list, so the system and
// tool tabs are passed on separately.
void MainWindow::applyOrder() {
    const std::string order = state_.preferences().string("customize.tabOrder").value_or("");
    strip_->setOrder(orderedTabs(MainTabs::systemTabs, order), orderedTabs(MainTabs::toolTabs, order));
}

// Gives null for a tab not shown yet and does not build it. A page that does not scroll must not
// itself be a QScrollArea, or this would return something from inside it.
QWidget* MainWindow::page(MainTab tab) const {
    const auto it = pages_.find(tab);
    if (it == pages_.end()) return nullptr;
    // Scrolled pages sit in their scroll area's content.
    if (auto* area = qobject_cast<QScrollArea*>(it->second))
        return area->widget()->layout()->itemAt(0)->widget();
    return it->second;
}

void MainWindow::showPage(MainTab tab) {
    if (tab != current_) toast_->release();
    // Set before updateInspector runs below, which reads it to decide whether this tab has an
    // inspector.
    current_ = tab;
    strip_->setCurrent(tab);
    stripScroll_->keepInView(strip_->button(tab));
    filterField_->setPlaceholderText(qs(filterPlaceholder(tab)));
    // Qt reads a placeholder as a description only: the field is named by it too.
    filterField_->setAccessibleName(filterField_->placeholderText());
    auto it = pages_.find(tab);
    if (it == pages_.end()) {
        QWidget* page = buildMainPage(tab, {state_, ops_, *filter_, files_}, stack_);
        // The map and the stack hold the outer widget, which may be the scroll area. The cast
        // below therefore tests the page itself.
        QWidget* holder = pageScrolls(tab) ? scrolled(page, stack_) : page;
        stack_->addWidget(holder);
        it = pages_.emplace(tab, holder).first;
        if (auto* leftBehind = dynamic_cast<LeftBehindPage*>(page))
            leftBehind->setInlineConfirmation(!noTray_);
    }
    stack_->setCurrentWidget(it->second);
    updateInspector();
}

// The selection stays in the state when the user turns to a tab without an inspector, so the
// inspector comes back with the same app on return.
void MainWindow::updateInspector() {
    const auto& name = state_.selectedAppName();
    const bool show = name.has_value() && isInspectorTab(current_);
    inspectorView_->setApp(show ? name : std::nullopt);
    if (show && !inspector_->isVisibleTo(this) && !inspectorSized_) {
        // Its first width; the user's own once they move the divider.
        inspectorSized_ = true;
        // The split may still be narrow or not laid out. With a default width of 300 and a split
        // of 100, the total becomes 900 and the sizes 600 and 300, where the plain width would
        // give -200 for the pages.
        const int total = std::max(split_->width(), AppInspectorView::defaultWidth * 3);
        split_->setSizes({total - AppInspectorView::defaultWidth, AppInspectorView::defaultWidth});
    }
    inspector_->setVisible(show);
}

ToastView* MainWindow::toast() const { return toast_->toast(); }

bool MainWindow::closeInspector() {
    return inspector_->isVisibleTo(this) && inspectorView_->closeInspector();
}

// Takes ownership of the footer through its new parent. It adds a row and replaces none, so a
// second call would put another one under the first.
void MainWindow::setFooter(QWidget* footer) {
    auto* column = static_cast<QVBoxLayout*>(footerBox_->layout());
    auto* padded = new QWidget(footerBox_);
    auto* row = new QVBoxLayout(padded);
    row->setContentsMargins(14, 5, 14, 5);
    footer->setParent(padded);
    row->addWidget(footer);
    column->addWidget(padded);
    footerBox_->show();
}

// Returns whether something took the key. A page that is not a PageKeys yields false, which lets
// keyPressEvent go on to the inspector.
bool MainWindow::answerEscape() {
    // Only what this window shows: without a tray its strip's prompt, then
    // the page on show. A prompt shown only in the popover stays pending.
    if (noTray_ && slot_ && answerPromptEscape(state_, ops_)) return true;
    auto* keys = dynamic_cast<PageKeys*>(currentPage());
    return keys && keys->answerEscape();
}

// A slot with nothing to trigger returns false, and Return then passes to the page.
bool MainWindow::acceptDefault() {
    if (noTray_ && slot_ && slot_->triggerDefault()) return true;
    auto* keys = dynamic_cast<PageKeys*>(currentPage());
    return keys && keys->acceptDefault();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Shift and the keypad flag are left out of the mask, so Shift+Return and the keypad's Enter
    // count as plain too.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Escape that nothing else on show takes closes the app inspector.
    const bool escapeTaken = plain && event->key() == Qt::Key_Escape && (answerEscape() || closeInspector());
    if (escapeTaken || (plain && returnKey && acceptDefault())) {
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::changeEvent(QEvent* event) {
    // Whether the window is active decides if a toast shows here and if the prompt slot may take
    // the focus, so both are worked out again.
    if (event->type() == QEvent::ActivationChange) updateStrip();
    QMainWindow::changeEvent(event);
}

void MainWindow::hideEvent(QHideEvent* event) {
    toast_->release();
    QMainWindow::hideEvent(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The real frame may be known by now, so the minimum is set again. It goes before
    // keepFrameInside, since a new minimum can resize the window and the position must suit the
    // final size.
    fitScreen();
    keepFrameInside();
}

} // namespace havlorn
