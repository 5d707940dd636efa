/*
 * Builds the row widgets for popover entries, dev servers, agent sessions and tool settings. The
 * server and session rows keep their last input, turn it into a row model in apply() and touch
 * their child widgets only when that model differs from the one shown, which keeps frequent
 * refreshes cheap. Clicks, menu entries and accessibility actions read the stored state when they
 * run and go out through PopoverOps or the row's callbacks. The server row also caches its
 * heights, which must be dropped whenever its content or layout changes.
 */
#include "Havlorn/Views/Agents/SessionRows.h"

#include "Havlorn/Kit/Buttons.h"
#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QContextMenuEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

// Takes the font by value, so the caller's font keeps its weight.
QFont weighted(QFont font, QFont::Weight weight) {
    font.setWeight(weight);
    return font;
}

// A symbol in a fixed column, hidden from assistive technology.
class SymbolColumn : public QWidget {
  public:
    SymbolColumn(std::string symbol, ColorRef tint, int width, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
        setFixedSize(width, 18);
        Kit::hideFromAccessibility(this);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int side = SymbolIcon::sideForPoints(13);
        // Centred in floating point: an odd difference between column and symbol gives a
        // half-pixel offset, not a symbol pushed to one side.
        SymbolIcon::paint(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), symbol_,
                          Kit::resolve(tint_, this));
    }

  private:
    std::string symbol_;
    ColorRef tint_;
};

} // namespace

// --- PopRow

class PopRow::Lead : public QWidget {
  public:
    Lead(std::string symbol, QWidget* parent) : QWidget(parent), symbol_(std::move(symbol)) {
        setFixedSize(22, 22);
    }
    void setDot(std::optional<ColorRef> dot) {
        // Set with every tick's texts: an unchanged dot repaints nothing.
        if (dot == dot_) return;
        dot_ = dot;
        update();
    }
    // As with the dot, an unchanged icon skips the repaint.
    void setIcon(const QString& icon) {
        if (icon == icon_) return;
        icon_ = icon;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // An app's own icon where one is found; the symbol otherwise.
        if (!icon_.isEmpty() && IconCache::shared().resolves(icon_)) {
            // The pixmap is requested for the screen's pixel ratio, so it stays sharp on a scaled
            // display. The 18-pixel square leaves a margin of 2 on each side of the 22-pixel lead.
            p.drawPixmap(QRect(2, 2, 18, 18), IconCache::shared().pixmap(icon_, 18, devicePixelRatioF()));
        } else {
            const int side = SymbolIcon::sideForPoints(13);
            SymbolIcon::paint(p, QRectF((22 - side) / 2.0, (22 - side) / 2.0, side, side), symbol_,
                              Kit::color(ColorRole::secondary, this));
        }
        if (dot_) {
            // The outline in the window's background colour cuts the dot out from the icon beneath
            // it. The dot fills the bottom right corner, from 14 to 22 on both axes, and is drawn
            // last to lie on top.
            p.setPen(QPen(Kit::color(ColorRole::windowBackground, this), 1.5));
            p.setBrush(Kit::resolve(*dot_, this));
            p.drawEllipse(QRectF(14, 14, 8, 8));
        }
    }

  private:
    std::string symbol_;
    QString icon_;
    std::optional<ColorRef> dot_;
};

PopRow::PopRow(const std::string& symbol, QWidget* parent) : ListRow(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 5, 6, 5);
    row->setSpacing(9);
    lead_ = new Lead(symbol, this);
    row->addWidget(lead_, 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    title_ = Kit::plainLabel({}, Fonts::sans(12.5, QFont::Medium), ColorRole::primary, this);
    title_->setElide(Qt::ElideRight);
    subtitle_ = Kit::plainLabel({}, Fonts::sans(10.5), ColorRole::secondary, this);
    subtitle_->setElide(Qt::ElideRight);
    lines->addWidget(title_);
    lines->addWidget(subtitle_);
    // Kept because set() may add a progress bar under the two labels later.
    lines_ = lines;
    row->addLayout(lines, 1);
    value_ = Kit::plainLabel({}, Fonts::sans(12, QFont::DemiBold), ColorRole::primary, this);
    row->addWidget(value_, 0, Qt::AlignVCenter);
    // Starts empty, at the row's trailing end after the value.
    actions_ = new QHBoxLayout;
    actions_->setSpacing(4);
    row->addLayout(actions_);
}

// Empty subtitle and value labels are hidden, so they take no room in the layout. The bar is
// created with the first fraction, and the tint is read only then; later calls without a fraction
// hide the bar but keep it for reuse.
void PopRow::set(const QString& title, const QString& subtitle, const QString& value,
                 std::optional<ColorRef> dot, std::optional<double> fraction, ColorRef tint) {
    title_->setText(title);
    subtitle_->setText(subtitle);
    subtitle_->setVisible(!subtitle.isEmpty());
    value_->setText(value);
    value_->setVisible(!value.isEmpty());
    lead_->setDot(dot);
    if (fraction && !bar_) {
        bar_ = new ProgressBar(0, tint, this);
        bar_->setFixedHeight(3);
        lines_->addWidget(bar_);
    }
    if (bar_) {
        bar_->setVisible(fraction.has_value());
        // A fraction of 1.3 draws as a full bar, and a missing one sets the hidden bar to 0.
        bar_->setFraction(std::clamp(fraction.value_or(0.0), 0.0, 1.0));
    }
}

void PopRow::setIcon(const QString& icon) { lead_->setIcon(icon); }

void PopRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void PopRow::paintEvent(QPaintEvent*) { paintSelection(selected_); }

void PopRow::activated() {
    // Calling an empty std::function throws, so a row without a callback ignores activation.
    if (clicked) clicked();
}

// --- ServerRow

ServerRow::ServerRow(const DevServer& server, PopoverOps& ops, QWidget* parent)
    : ListRow(parent), server_(server), ops_(ops) {
    // Makes Qt repaint the row when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    // Goes through run(), so assistive technology meets the same stoppable check as the tile and
    // the menu.
    setAccessibleActions({{killAction, [this] { run(ServerRowModel::MenuAction::kill); }}});
    // Fades the whole row, children included, with one value from the model. The widget owns the
    // effect once it is set.
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    // The layout sits on this inner widget and not on the row itself. The row therefore has to
    // forward its size questions to the body and place it by hand, which gives it a point at which
    // to cache heights.
    body_ = new QWidget(this);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);

    // The fixed width lines up the names of all rows, whatever their ports. Widgets created here
    // with the row as parent move to body_ when their layout joins the body's.
    auto* portColumn = new QWidget(this);
    portColumn->setFixedWidth(84);
    auto* pc = new QVBoxLayout(portColumn);
    pc->setContentsMargins(0, 0, 0, 0);
    pc->setSpacing(3);
    // Holds the dot, then the port chip, then a stretch. apply() inserts the chip at index 1 and
    // relies on this order.
    portLine_ = new QHBoxLayout;
    portLine_->setSpacing(4);
    dot_ = new HealthDot(PortHealthTracker::Health::unknown, portColumn);
    portLine_->addWidget(dot_, 0, Qt::AlignVCenter);
    portLine_->addStretch(1);
    pc->addLayout(portLine_);
    morePorts_ = Kit::plainLabel({}, Fonts::mono(TextStyle::caption2), ColorRole::secondary, portColumn);
    morePorts_->setElide(Qt::ElideRight);
    pc->addWidget(morePorts_);
    row->addWidget(portColumn, 0, Qt::AlignVCenter);

    auto* description = new QVBoxLayout;
    description->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    name_ =
        Kit::plainLabel({}, weighted(Fonts::sans(TextStyle::body), QFont::Medium), ColorRole::primary, this);
    name_->setElide(Qt::ElideRight);
    nameLine->addWidget(name_, 0);
    branch_ = Kit::plainLabel({}, Fonts::mono(TextStyle::caption), ColorRole::lavender, this);
    // Eliding in the middle keeps both ends of a long branch name readable.
    branch_->setElide(Qt::ElideMiddle);
    nameLine->addWidget(branch_, 1);
    access_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    nameLine->addWidget(access_, 1);
    description->addLayout(nameLine);
    // A single line of small facts; the closing stretch packs the visible ones to the left, so
    // hidden ones leave no gap.
    facts_ = new QHBoxLayout;
    facts_->setSpacing(6);
    ghostMark_ = new BadGhostIcon(this);
    ghostMark_->setFixedWidth(12);
    ghostMark_->setToolTip("Owned by a ghost");
    facts_->addWidget(ghostMark_);
    framework_ = new Chip({}, ChipStyle::neutral, this);
    facts_->addWidget(framework_);
    factName_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    factName_->setElide(Qt::ElideRight);
    facts_->addWidget(factName_);
    uptime_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    memory_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    pid_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    facts_->addWidget(uptime_);
    facts_->addWidget(memory_);
    facts_->addWidget(pid_);
    facts_->addStretch(1);
    description->addLayout(facts_);
    row->addLayout(description, 1);
    row->addSpacing(4);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(6);
    open_ = new ActionTile(
        "arrow.up.forward.square", ActionTileStyle::neutral,
        [this] {
            // Reads the model at the time of the click, so the tile opens the port now shown and
            // not the one from construction.
            if (model_.firstPort) ops_.openLocalhost(*model_.firstPort);
        },
        this);
    open_->setObjectName("openServer");
    tiles->addWidget(open_);
    // One slot shared by the spinner, the kill tile and the lock. Its fixed height and minimum
    // width keep the row from jumping when one replaces another, while a wider lock may still
    // stretch it.
    slot_ = new QWidget(this);
    slot_->setFixedHeight(26);
    slot_->setMinimumWidth(26);
    auto* stack = new QHBoxLayout(slot_);
    stack->setContentsMargins(0, 0, 0, 0);
    spinner_ = new Spinner(18, slot_);
    kill_ = new ActionTile(
        "xmark", ActionTileStyle::danger, [this] { run(ServerRowModel::MenuAction::kill); }, slot_);
    kill_->setObjectName("killServer");
    stack->addWidget(spinner_, 0, Qt::AlignCenter);
    stack->addWidget(kill_, 0, Qt::AlignCenter);
    tiles->addWidget(slot_);
    row->addLayout(tiles);
    set(server, false, PortHealthTracker::Health::unknown, false, Timestamp::now());
}

// The first call, from the constructor, passes the same server that is already stored, so built_
// is what forces it through to apply().
void ServerRow::set(const DevServer& server, bool selected, PortHealthTracker::Health health, bool killing,
                    Timestamp now) {
    if (built_ && server == server_ && selected == selected_ && health == health_ && killing == killing_) {
        // A page refreshes every row on each sample; a row whose uptime reads
        // the same has nothing to redo.
        const bool ticked = now != now_ && ServerRowModel::uptimeText(server_, now) != model_.uptime;
        // Stored even when the text stays the same, so a later apply() for another reason works
        // with the current time. It must also precede the apply() below, which computes the uptime
        // from it.
        now_ = now;
        if (ticked) apply();
        return;
    }
    server_ = server;
    selected_ = selected;
    health_ = health;
    killing_ = killing;
    now_ = now;
    setObjectName(Kit::qs("serverRow-" + server_.id));
    apply();
}

// Turns the stored state into a model and writes it to the child widgets, or returns early if the
// row already shows it. Hover is read here as well, so the result can differ between two calls
// with the same server.
void ServerRow::apply() {
    PortHealthTracker none;
    auto next = ServerRowModel::make(server_, none, selected_, hovering(), killing_, now_);
    // The model was made with an empty tracker because the caller has already looked the health
    // up. A server without an identity shows unknown, whatever the caller passed.
    next.health = server_.identity ? health_ : PortHealthTracker::Health::unknown;
    if (built_ && next == model_) return;
    // Both comparisons need the old model, so they come before the move below. The lock and chip
    // are rebuilt only on a real change, while the labels are simply rewritten.
    const bool lockChanged = !built_ || next.lockReason != model_.lockReason;
    const bool chipChanged = !built_ || next.firstPort != model_.firstPort;
    model_ = std::move(next);
    built_ = true;
    // The cached heights were measured with the old texts.
    heights_.clear();
    opacity_->setOpacity(model_.opacity);
    dot_->setHealth(model_.health);
    if (chipChanged) {
        // Deleting a widget also takes it out of its layout, so the new chip finds index 1 free
        // again. On the first pass this is a null pointer, which delete accepts.
        delete chip_;
        chip_ = nullptr;
        if (model_.firstPort) {
            chip_ = new PortChip(*model_.firstPort, this);
            portLine_->insertWidget(1, chip_, 0, Qt::AlignVCenter);
        }
    }
    morePorts_->setText(Kit::qs(model_.morePorts));
    morePorts_->setVisible(!model_.morePorts.empty());
    name_->setText(Kit::qs(model_.name));
    // Only a plain name may wrap, to two lines at most; the other kinds share their line with a
    // branch or caption and stay on one. ServerRowHeights::shape() counts on this when it adds
    // just plain names to its key.
    name_->setMaxLines(model_.nameLine == ServerRowModel::NameLine::plain ? 2 : 1);
    name_->setWordWrap(model_.nameLine == ServerRowModel::NameLine::plain);
    name_->setToolTip(Kit::qs(model_.nameHelp));
    branch_->setVisible(model_.branch.has_value());
    branch_->setText(Kit::qs(model_.branch ? "\u2387 " + *model_.branch : std::string()));
    branch_->setToolTip(Kit::qs(model_.nameHelp));
    access_->setVisible(model_.nameLine == ServerRowModel::NameLine::accessDenied);
    access_->setText(Kit::qs(model_.accessCaption));
    access_->setToolTip(Kit::qs(model_.accessHelp));
    ghostMark_->setVisible(model_.ghostMark);
    framework_->setVisible(model_.framework.has_value());
    framework_->setText(Kit::qs(model_.framework.value_or("")));
    // Asks the layout to take the chip's size anew after its text changed.
    framework_->updateGeometry();
    // Stands in for the framework chip, so one of the two is shown at a time.
    factName_->setVisible(!model_.framework);
    factName_->setText(Kit::qs(model_.factName));
    uptime_->setVisible(model_.uptime.has_value());
    uptime_->setText(Kit::qs(model_.uptime.value_or("")));
    memory_->setVisible(model_.memory.has_value());
    memory_->setText(Kit::qs(model_.memory.value_or("")));
    pid_->setVisible(model_.pidFact.has_value());
    pid_->setText(Kit::qs(model_.pidFact.value_or("")));
    open_->setVisible(model_.openTile);
    open_->setToolTip(Kit::qs(model_.openTooltip));
    open_->setAccessibleName(Kit::qs(model_.openLabel));
    if (lockChanged) {
        delete lock_;
        lock_ = nullptr;
        if (model_.lockReason) {
            // Made as a child of the slot, which deletes it with the row if no later change does
            // so first.
            lock_ = new LockTile(*model_.lockReason, slot_);
            slot_->layout()->addWidget(lock_);
        }
    }
    // A stop slot that is neither of these two hides both widgets, which leaves the slot to the
    // lock or empty.
    spinner_->setVisible(model_.stopSlot == ServerRowModel::StopSlot::spinner);
    kill_->setVisible(model_.stopSlot == ServerRowModel::StopSlot::killTile);
    kill_->setToolTip(Kit::qs(model_.killTooltip));
    kill_->setAccessibleName(Kit::qs(model_.killLabel));
    setAccessibleName(Kit::qs(model_.summary));
    // The mark says it only in its tooltip.
    setAccessibleDescription(model_.ghostMark ? ghostMark_->toolTip() : QString());
    // The layouts keep their old measures until activated, which the event loop does only
    // later and never for a hidden row: a row measured now would get the height of what it
    // showed before. The port column and the stop slot first, as the body sizes them.
    morePorts_->parentWidget()->layout()->activate();
    slot_->layout()->activate();
    body_->layout()->activate();
    update();
}

// The single way out for the kill tile, the menu and the accessibility action. Each case checks
// the model again at the time of the call, because the server may have changed since the tile or
// menu was drawn; an action that no longer applies does nothing.
void ServerRow::run(ServerRowModel::MenuAction action) {
    using A = ServerRowModel::MenuAction;
    switch (action) {
    case A::kill:
        if (model_.stoppable) ops_.stopServer(server_, false);
        break;
    case A::forceKill:
        if (model_.stoppable) ops_.stopServer(server_, true);
        break;
    case A::protect:
        if (model_.protectCommand) ops_.protect(*model_.protectCommand);
        break;
    case A::copyCommand:
        if (!model_.copyCommand.empty()) ops_.copy(model_.copyCommand);
        break;
    case A::copyPID:
        if (model_.copyPID) ops_.copy(*model_.copyPID);
        break;
    case A::reveal:
        if (model_.folder) ops_.reveal(*model_.folder);
        break;
    case A::openTerminal:
        if (model_.folder) ops_.openTerminal(*model_.folder);
        break;
    }
}

void ServerRow::paintEvent(QPaintEvent*) {
    // Keyboard focus gets the same background as selection, so the row reached by Tab stands out
    // before the page selects it.
    paintSelection(selected_ || hasFocus());
    if (Kit::showsFocusRing(this)) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Kit::paintFocusRing(p, QRectF(rect()), 8, palette());
    }
}

void ServerRow::focusInEvent(QFocusEvent* event) {
    ListRow::focusInEvent(event);
    const auto reason = event->reason();
    // Only arrival by Tab or Shift+Tab is reported. Focus from a click, a closing menu or code
    // keeps quiet, so it cannot move the page's selection.
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && tabbed) tabbed(server_);
    update();
}

void ServerRow::focusOutEvent(QFocusEvent* event) {
    ListRow::focusOutEvent(event);
    update();
}

bool ServerRow::hasHeightForWidth() const { return body_->hasHeightForWidth(); }

// Layouts ask for the same few widths again and again, so the last four new answers are kept.
// After 300, 320, 340 and 360, a request for 380 drops 300; a hit does not move an entry back in
// the queue.
int ServerRow::heightForWidth(int width) const {
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    const int h = body_->heightForWidth(width);
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, h);
    return h;
}

// The row has no layout of its own, so without this Qt would have no hint to give for it.
QSize ServerRow::sizeHint() const { return body_->sizeHint(); }

QSize ServerRow::minimumSizeHint() const { return body_->minimumSizeHint(); }

// Nothing else sizes the body when the row is resized.
void ServerRow::resizeEvent(QResizeEvent*) { body_->setGeometry(rect()); }

bool ServerRow::event(QEvent* event) {
    // The body's layout changed: its heights are stale, and so is ours upstream.
    if (event->type() == QEvent::LayoutRequest) {
        heights_.clear();
        updateGeometry();
        // The row may keep its size after the change, and then no resize event comes to place the
        // body.
        body_->setGeometry(rect());
    }
    return ListRow::event(event);
}

void ServerRow::activated() {
    if (clicked) clicked(server_);
}

// An entry without an action stands for a separator. A row with an empty menu opens none.
void ServerRow::contextMenuEvent(QContextMenuEvent* event) {
    if (model_.menu.empty()) return;
    QMenu menu(this);
    for (const auto& entry : model_.menu) {
        if (!entry.action) {
            menu.addSeparator();
            continue;
        }
        // Copied out of the entry, since a refresh may replace model_ while the menu is open and a
        // reference into it would dangle.
        const auto action = *entry.action;
        menu.addAction(Kit::qs(entry.title), this, [this, action] { run(action); });
    }
    execMenu(menu, event->globalPos());
}

// --- AgentSessionRow

AgentSessionRow::AgentSessionRow(const AgentSession& session, PopoverOps& ops, QWidget* parent)
    : ListRow(parent), session_(session), ops_(ops) {
    setAttribute(Qt::WA_Hover);
    // Only requests the quit, with the session stored at that moment and not the one from
    // construction.
    setAccessibleActions({{QStringLiteral("Quit session"), [this] { ops_.requestSessionQuit(session_); }}});
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);
    row->addWidget(new SymbolColumn("person.and.background.dotted", ColorRole::lavender, 22, this), 0,
                   Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    // Kept as a member because set() inserts the origin badge at its front, before the activity
    // text and the stretch.
    firstLine_ = new QHBoxLayout;
    firstLine_->setSpacing(6);
    activity_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    firstLine_->addWidget(activity_);
    firstLine_->addStretch(1);
    lines->addLayout(firstLine_);
    details_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    details_->setElide(Qt::ElideRight);
    started_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption2), ColorRole::secondary, this);
    started_->setElide(Qt::ElideRight);
    lines->addWidget(details_);
    lines->addWidget(started_);
    row->addLayout(lines, 1);
    row->addSpacing(4);
    // The fixed square keeps the texts beside it in place when the quit tile gives way to the
    // spinner.
    auto* trailing = new QWidget(this);
    trailing->setFixedSize(26, 26);
    auto* stack = new QStackedLayout(trailing);
    // The default mode would show only the current page. With all pages stacked, visibility is
    // left to apply(), which can also hide both.
    stack->setStackingMode(QStackedLayout::StackAll);
    quit_ = new ActionTile(
        "xmark", ActionTileStyle::danger, [this] { ops_.requestSessionQuit(session_); }, trailing);
    quit_->setObjectName("quitSession");
    spinner_ = new Spinner(18, trailing);
    stack->addWidget(quit_);
    stack->addWidget(spinner_);
    row->addWidget(trailing, 0, Qt::AlignVCenter);
    set(session, false, {}, Timestamp::now());
}

void AgentSessionRow::set(const AgentSession& session, bool selected, const std::set<std::string>& killing,
                          Timestamp now) {
    // Compared before session_ is overwritten. The start time counts because the system reuses
    // process ids: pid 500 with a new start time is another process and needs its own badge. In
    // the constructor the two sessions are equal, so the missing badge is what triggers the first
    // one.
    const bool originChanged = !badge_ || session.agent != session_.agent || session.pid != session_.pid ||
                               session.startTime != session_.startTime;
    session_ = session;
    selected_ = selected;
    killing_ = killing;
    now_ = now;
    setObjectName(Kit::qs("sessionRow-" + std::to_string(session_.pid)));
    if (originChanged) {
        delete badge_;
        badge_ = new OriginBadge(Origin::exact(session_.agent, {session_.pid, session_.startTime}), this);
        // Index 0 puts the new badge where the deleted one was, ahead of the activity text.
        firstLine_->insertWidget(0, badge_, 0, Qt::AlignVCenter);
    }
    apply();
}

// Works as the server row's apply() does: the times and states go into the model, and if that
// comes out equal, no label is touched.
void AgentSessionRow::apply() {
    auto next = SessionRowModel::make(session_, selected_, hovering(), killing_, now_);
    if (built_ && next == model_) return;
    model_ = std::move(next);
    built_ = true;
    activity_->setText(Kit::qs(model_.activity));
    details_->setText(Kit::qs(model_.details));
    started_->setText(Kit::qs(model_.startedLine));
    setAccessibleName(Kit::qs(model_.accessibleLabel));
    quit_->setToolTip(Kit::qs(model_.quitTooltip));
    quit_->setAccessibleName(Kit::qs(model_.quitLabel));
    // At most one of the two is visible; any other trailing value hides both.
    quit_->setVisible(model_.trailing == SessionRowModel::Trailing::quitTile);
    spinner_->setVisible(model_.trailing == SessionRowModel::Trailing::spinner);
    update();
}

void AgentSessionRow::paintEvent(QPaintEvent*) { paintSelection(selected_); }

void AgentSessionRow::activated() {
    if (clicked) clicked(session_);
}

// --- settings

MiniSwitch::MiniSwitch(QWidget* parent) : QCheckBox(parent) {
    setCursor(Qt::PointingHandCursor);
    // Reachable by Tab, but a click does not take the focus away from where it was.
    setFocusPolicy(Qt::TabFocus);
}

void MiniSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The half-pixel inset puts the outline on pixel centres: at width 30 it runs from 0.5 to
    // 29.5, so a thin line stays crisp and inside the widget. The base's paintEvent is not called,
    // so the style's own check box is not drawn.
    Kit::paintSwitch(p, QRectF(0.5, 0.5, width() - 1.0, height() - 1.0), 1.5, this);
}

ToolSettingRow::ToolSettingRow(const QString& title, std::function<void(bool)> changed, QWidget* parent)
    : QWidget(parent) {
    // Used by set() to dim the title, caption, value and switch together.
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(1.0);
    setGraphicsEffect(opacity_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(Kit::plainLabel(title, Fonts::sans(12.5, QFont::Medium), ColorRole::primary, this));
    caption_ = Kit::plainLabel({}, Fonts::sans(10.5), ColorRole::secondary, this);
    caption_->setElide(Qt::ElideRight);
    lines->addWidget(caption_);
    row->addLayout(lines, 1);
    row->addSpacing(6);
    value_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)),
                             ColorRole::primary, this);
    row->addWidget(value_, 0, Qt::AlignVCenter);
    switch_ = new MiniSwitch(this);
    // The title is a separate label, so the switch needs the name itself to be announced with it.
    switch_->setAccessibleName(title);
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    // Only the user's click reports: set() changes the value silently.
    connect(switch_, &QAbstractButton::clicked, this, [changed = std::move(changed)](bool on) {
        if (changed) changed(on);
    });
}

// A missing value hides its label, while an empty caption keeps its line. A disabled row still
// shows its stored on or off state, dimmed to 55 percent, and its switch takes no clicks.
void ToolSettingRow::set(const QString& caption, const std::optional<QString>& value, bool on, bool enabled) {
    caption_->setText(caption);
    value_->setVisible(value.has_value());
    value_->setText(value.value_or(QString()));
    switch_->setChecked(on);
    switch_->setEnabled(enabled);
    opacity_->setOpacity(enabled ? 1.0 : 0.55);
}

} // namespace havlorn
