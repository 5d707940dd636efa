/*
 * Lays out the page once and then redraws it from AppState: each watched field that changes leads
 * to refresh(), which fills the banner, the list with its open detail, the prompt and the headline
 * card. Clicks and keys go the other way, through PopoverOps, and their effect comes back as a
 * state change. The page itself keeps only the keyboard's row (cursor_) and the prompt's sheet
 * with its scroll progress. updateConfirmation() owns the sheet's life, and revealConfirmation()
 * may run several times until the sheet's box is in view.
 */
#include "Havlorn/Views/Main/LeftBehindPage.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/HeroCard.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ScrollAnchor.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Model/GhostBannerText.h"
#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Model/PopoverTexts.h"
#include "Havlorn/Model/RowDetailModel.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/GhostListView.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/Main/GhostBannerView.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/PopoverSheets.h"
#include "Havlorn/Views/RowDetailView.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

LeftBehindPage::LeftBehindPage(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("leftBehindPage");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(12);

    banner_ = new GhostBannerView([this] { ops_.prepareKillAll(); }, this);
    column_->addWidget(banner_);

    card_ = new SectionCard("Left behind, parent gone",
                            Kit::plainLabel("Right-click a row for Kill now with SIGKILL, Protect and more",
                                            Fonts::sans(TextStyle::caption), ColorRole::secondary),
                            this);
    empty_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, card_);
    empty_->setObjectName("nothingLeftBehind");
    empty_->setWordWrap(true);
    card_->content()->addWidget(empty_);
    // A click moves the cursor and toggles the row's detail, while reaching a row by Tab moves the
    // cursor alone.
    list_ = new GhostListView(
        ops_, [this](const Ghost& clicked) { rowClicked(clicked); }, card_,
        [this](const Ghost& tabbed) { moveCursor(PopoverController::ghostKey(tabbed)); });
    list_->hide();
    card_->content()->addWidget(list_);
    column_->addWidget(card_);

    confirmBox_ = new Card(14, this);
    confirmBox_->setObjectName("killAllCard");
    auto* confirmLayout = new QVBoxLayout(confirmBox_);
    confirmLayout->setContentsMargins(12, 12, 12, 12);
    confirmBox_->hide();
    // The box's own show, move and resize events retry a scroll that is still pending; see
    // eventFilter().
    confirmBox_->installEventFilter(this);
    column_->addWidget(confirmBox_);

    hero_ = new HeroCard("exclamationmark.triangle", ColorRole::leftBehind,
                         "Memory held by processes left behind", this);
    hero_->setObjectName("leftBehindHeadline");
    column_->addWidget(hero_);

    watch(state_,
          {StateField::ghosts, StateField::killing, StateField::expandedRowID, StateField::rowUsage,
           StateField::keyboardGhost, StateField::killAllPlan, StateField::killAllRunning,
           StateField::killAllProgress, StateField::freedThisWeek, StateField::history,
           StateField::signaturesLoaded},
          this, [this] { refresh(); });
    refresh();
}

void LeftBehindPage::setInlineConfirmation(bool on) {
    if (on == inlineConfirmation_) return;
    inlineConfirmation_ = on;
    updateConfirmation();
}

void LeftBehindPage::refresh() {
    const auto& ghosts = state_.ghosts();
    banner_->set(ghostBannerText(ghosts));

    const bool off = !state_.signaturesLoaded();
    // While the signatures are not loaded this line shows even beside a filled list, since it then
    // says that detection is off.
    empty_->setVisible(off || ghosts.empty());
    empty_->setText(off ? Kit::qs(std::string(ghostDetectionOff))
                        : QStringLiteral("Nothing left behind by any AI agent you run."));

    const auto now = state_.time().now();
    const auto& expanded = state_.expandedRowID();
    // Points into the state's own list, so it must not be kept beyond this call.
    const Ghost* open = nullptr;
    if (expanded) {
        const auto at = std::find_if(ghosts.begin(), ghosts.end(), [&](const Ghost& g) {
            return PopoverController::ghostKey(g) == *expanded;
        });
        if (at != ghosts.end()) open = &*at;
    }
    if (open)
        list_->detail()->set(RowDetailModel::make(RowDetailModel::ghostFacts(*open), state_.rowUsage(),
                                                  state_.hasBattery(), now));
    // The keyboard's row, else the open one.
    const auto shown = open ? expanded : std::nullopt;
    // A cursor whose ghost has gone falls back to the open row. cursor_ itself is left as it is,
    // so the row is selected again if its key comes back.
    auto selected = shown;
    if (cursor_ && std::any_of(ghosts.begin(), ghosts.end(),
                               [&](const Ghost& g) { return PopoverController::ghostKey(g) == *cursor_; }))
        selected = cursor_;
    list_->set({.ghosts = ghosts,
                .selection = selected,
                .killing = state_.killing(),
                .now = now,
                .expanded = shown});
    list_->setVisible(!ghosts.empty());

    updateConfirmation();

    const auto held = splitValueAndUnit(ByteCountFormatter::memoryString(GhostTotals::of(ghosts).bytes));
    hero_->set(Kit::qs(held.value), Kit::qs(held.unit),
               {{QStringLiteral("Freed this week"),
                 Kit::qs(ByteCountFormatter::memoryString(state_.freedThisWeek()))}},
               state_.history().ghostBytes);
}

void LeftBehindPage::updateConfirmation() {
    // Stays empty while the inline prompt is off, which makes the code below remove a sheet
    // already shown.
    std::optional<PromptSlot::Prompt> kind;
    if (inlineConfirmation_) {
        PromptSlot::Inputs in;
        in.keyboardGhost = state_.keyboardGhost().has_value();
        in.killAllPlan = state_.killAllPlan().has_value();
        kind = PromptSlot::slot(in, {PromptSlot::Prompt::keyboardGhost, PromptSlot::Prompt::killAll}).prompt;
    }
    // At most one sheet exists. When the prompt's kind changes, the old sheet goes first, and the
    // null pointer then makes the code below build the new one.
    if (kind != sheetKind_ && sheet_) {
        // Answered: the keys go back to the rows, where they were.
        const bool hadFocus = sheet_->isAncestorOf(QApplication::focusWidget());
        delete sheet_;
        sheet_ = nullptr;
        if (hadFocus) focusCursor();
    }
    sheetKind_ = kind;
    if (!kind) {
        revealPending_ = false;
        confirmBox_->hide();
        return;
    }
    if (!sheet_) {
        if (*kind == PromptSlot::Prompt::keyboardGhost)
            sheet_ = new KeyboardGhostSheet(state_, ops_, confirmBox_);
        else
            sheet_ = new ConfirmSheet(state_, ops_, confirmBox_);
        confirmBox_->layout()->addWidget(sheet_);
        revealPending_ = true;
        // Both calls are queued so that they run after the box is shown at the end of this method.
        // The second has the sheet as its context, so Qt drops it if the sheet is deleted first.
        QMetaObject::invokeMethod(
            this, [this] { revealConfirmation(); }, Qt::QueuedConnection);
        // Spoken as it comes: the focus goes to its answer, once it shows.
        QMetaObject::invokeMethod(
            sheet_, [sheet = sheet_] { sheet->focusDefault(); }, Qt::QueuedConnection);
    } else if (auto* killOne = killPrompt()) {
        // The same kind of prompt keeps its sheet and only refreshes it, so a progress change does
        // not build it anew.
        killOne->update();
    } else if (auto* killAll = confirmation()) {
        killAll->update();
    }
    confirmBox_->show();
}

ConfirmSheet* LeftBehindPage::confirmation() const { return dynamic_cast<ConfirmSheet*>(sheet_); }
KeyboardGhostSheet* LeftBehindPage::killPrompt() const { return dynamic_cast<KeyboardGhostSheet*>(sheet_); }

void LeftBehindPage::revealConfirmation() {
    if (!revealPending_ || !confirmBox_->isVisible()) return;
    QScrollArea* area = ScrollAnchor::areaOf(this);
    // Without a scroll area around the box there is nothing to scroll, so the wait ends here.
    if (!area || !area->widget() || !area->widget()->isAncestorOf(confirmBox_)) {
        revealPending_ = false;
        return;
    }
    // Connects once for as long as the area stays the same; otherwise each retry would add another
    // connection.
    if (area != revealArea_) {
        // A range that grows to take the card in lets the scroll reach it.
        revealArea_ = area;
        connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { revealConfirmation(); });
    }
    // Measured in the scrolled widget's coordinates, the same scale as the bar's value.
    const int top = confirmBox_->mapTo(area->widget(), QPoint(0, 0)).y();
    const int height = confirmBox_->height();
    const int view = area->viewport()->height();
    QScrollBar* bar = area->verticalScrollBar();
    // The whole card when it fits, else its title at the top.
    const int wanted = height <= view ? std::clamp(bar->value(), top + height - view, top) : top;
    bar->setValue(wanted);
    // The bar cuts the value to its current range. If 500 is wanted but the maximum is still 300,
    // it stops at 300 and the reveal stays pending until the range grows.
    revealPending_ = bar->value() != wanted;
}

bool LeftBehindPage::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == confirmBox_ && revealPending_ &&
        (type == QEvent::Show || type == QEvent::Resize || type == QEvent::Move))
        QMetaObject::invokeMethod(
            this, [this] { revealConfirmation(); }, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// One press closes one thing: the kill prompt, else the kill-all confirmation, else the open
// detail. False tells the caller that the key was not used.
bool LeftBehindPage::answerEscape() {
    if (killPrompt() && sheet_->isVisible()) {
        ops_.clearKeyboardGhost();
        return true;
    }
    if (confirmation() && sheet_->isVisible()) {
        // A run that has started cannot be cancelled; the key is still taken.
        if (!state_.killAllRunning()) ops_.cancelKillAll();
        return true;
    }
    if (!detail()->isVisible()) return false;
    ops_.closeRowDetail();
    return true;
}

bool LeftBehindPage::acceptDefault() { return sheet_ && sheet_->isVisible() && sheet_->acceptDefault(); }

GhostRowView* LeftBehindPage::row(const std::string& key) const { return list_->row(key); }
RowDetailView* LeftBehindPage::detail() const { return list_->detail(); }

void LeftBehindPage::rowClicked(const Ghost& ghost) {
    // Set before the toggle, so a refresh that follows from it already selects the clicked row.
    cursor_ = PopoverController::ghostKey(ghost);
    ops_.toggleRowDetail(*cursor_, ghost.members);
}

void LeftBehindPage::moveCursor(const std::string& key) {
    if (cursor_ == key) return;
    cursor_ = key;
    // The cursor is not part of AppState, so no watched field reports its move and the selection
    // has to be redrawn from here.
    refresh();
}

void LeftBehindPage::focusCursor() {
    // The row is looked up when the function is called, not captured, as it may have no widget
    // yet; null stands for no cursor or no widget.
    Kit::focusByKey(this, [this]() -> QWidget* { return cursor_ ? list_->row(*cursor_) : nullptr; });
}

void LeftBehindPage::keyPressEvent(QKeyEvent* event) {
    // The rows are one stop for Tab; the arrows walk them, Space and Return
    // open or close the one the keyboard is on, Delete asks to kill it (as
    // in the popover), the menu key offers its menu.
    const auto* focused = dynamic_cast<GhostRowView*>(QApplication::focusWidget());
    const auto& ghosts = list_->ghosts();
    // The focus must be on a row itself. A button inside a row fails the cast, so its keys are
    // left to the base class.
    if (!focused || !list_->isAncestorOf(focused) || ghosts.empty() || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto keyOf = [&](std::size_t i) { return PopoverController::ghostKey(ghosts[i]); };
    std::size_t at = 0;
    while (at < ghosts.size() && keyOf(at) != cursor_)
        ++at;
    // With no cursor, or one whose ghost has gone, the walk starts at the first row: of three
    // rows, Down then goes to index 1, End to 2 and Up stays at 0.
    if (at == ghosts.size()) at = 0;
    if (const auto to = ListRow::rowAfterKey(event->key(), at, ghosts.size())) {
        // The cursor moves first, since focusCursor() reads it to find the row.
        moveCursor(keyOf(*to));
        focusCursor();
    } else if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
               event->key() == Qt::Key_Enter) {
        rowClicked(ghosts[at]);
    } else if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Remembered so that the focus can return to this row once the prompt is answered.
        cursor_ = keyOf(at);
        ops_.askToKillGhost(ghosts[at]);
    } else {
        QWidget::keyPressEvent(event);
    }
}

} // namespace havlorn
