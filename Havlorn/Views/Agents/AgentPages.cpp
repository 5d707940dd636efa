/*
 * Builds two pages from the app state, one with a card per agent session and one with a card per
 * project. A page watches some state fields and refreshes on a change: it makes a new model,
 * replaces the title if the heading changed, adds or deletes cards at the end until their number
 * fits, and refills them by position. Clicks and keys mostly go to PopoverOps, and what they
 * change comes back through the watched state. The projects page also holds a cursor, the server
 * last clicked or reached by keyboard, which it hands to its lists on refresh.
 */
#include "Havlorn/Views/Agents/AgentPages.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SectionCard.h"
#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Model/RowDetailModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Agents/ServerListView.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Agents/SessionSheetViews.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "Havlorn/Views/Plans/PlanViews.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"
#include "Havlorn/Views/RowDetailView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace havlorn {

namespace {

// The layout belongs to the page it is made on. Its 12 pixel spacing matches that of the inner
// card columns made in refresh, so cards inside and outside them sit equally far apart.
QVBoxLayout* pageColumn(QWidget* page) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    return column;
}

// Both pages keep theirs in the column and just show or hide it, which gives refresh a fixed place
// to insert the cards after.
SectionCard* emptyCard(const QString& title, const QString& line, QWidget* parent) {
    auto* card = new SectionCard(title, nullptr, parent);
    card->content()->addWidget(
        Kit::plainLabel(line, Fonts::sans(TextStyle::callout), ColorRole::secondary, card));
    return card;
}

// The no-tray window's strip already shows the prompt.
bool stripShowsPrompts(const QWidget* page) {
    // Depends on the window the page sits in at the moment, so it is asked on each refresh. In any
    // other kind of window the cast gives null and the prompt is shown in the page.
    const auto* window = dynamic_cast<const MainWindow*>(page->window());
    return window && window->noTray();
}

} // namespace

// What a session started, one painted line per child (name, kind, bytes on
// the right): fifty sessions of twenty children would otherwise hold
// three thousand labels.
class ChildLines : public QWidget {
  public:
    // With a fixed vertical policy the layout takes the height from sizeHint, so a change in the
    // number of lines has to be announced with updateGeometry.
    explicit ChildLines(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void set(const std::vector<AgentsPageModel::Child>& children) {
        // Refreshes come often with the same children; an equal list costs no repaint.
        if (children == children_) return;
        const bool resized = children.size() != children_.size();
        children_ = children;
        QStringList spoken;
        for (const auto& c : children_)
            spoken << Kit::qs(c.name + ", " + c.kind + ", " + c.bytes);
        // Painted text is invisible to a screen reader, so the lines are given to it as the
        // widget's name.
        setAccessibleName(children_.empty() ? QStringLiteral("Nothing started") : spoken.join('\n'));
        // The height depends on the number of lines alone; other changes need just a repaint.
        if (resized) updateGeometry();
        update();
    }
    // With a line height of 16, three children take 3 * (16 + 6) + 2 * 2 = 70 pixels. An empty
    // list still gets one line, 22 pixels, for its "Nothing started".
    QSize sizeHint() const override {
        const int lines = std::max<int>(1, static_cast<int>(children_.size()));
        return {200, lines * (lineHeight() + 2 * kPad) + (lines - 1) * kGap};
    }
    // No minimum width, so the card can be narrow and the names are shortened; the height isn't
    // given up.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QFont nameFont = Fonts::sans(12), kindFont = Fonts::sans(11),
                    bytesFont = Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold));
        const QColor primary = Kit::color(ColorRole::primary, this),
                     secondary = Kit::color(ColorRole::secondary, this);
        // Must agree with the sum in sizeHint. At a line height of 16 the pitch is 24, so the
        // third line runs from 51 to 67 and its padding ends at 70, the full height.
        const int pitch = lineHeight() + 2 * kPad + kGap;
        if (children_.empty()) {
            p.setFont(Fonts::sans(TextStyle::caption));
            p.setPen(secondary);
            p.drawText(QRect(0, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Nothing started"));
            return;
        }
        for (std::size_t i = 0; i < children_.size(); ++i) {
            const QRect line(0, static_cast<int>(i) * pitch + kPad, width(), lineHeight());
            // Lines outside the area to repaint cost neither measuring nor drawing.
            if (!line.intersects(event->rect())) continue;
            const auto& c = children_[i];
            const QString bytes = Kit::qs(c.bytes);
            const int bytesWidth = QFontMetrics(bytesFont).horizontalAdvance(bytes);
            p.setFont(bytesFont);
            p.setPen(primary);
            p.drawText(line, Qt::AlignRight | Qt::AlignVCenter, bytes);
            const QString kind = Kit::qs(c.kind);
            const int kindWidth = QFontMetrics(kindFont).horizontalAdvance(kind);
            // The bytes and the kind keep their full width and the name gets the rest: 300 wide
            // with 50 and 40 taken leaves 300 - 50 - 40 - 24 = 186. The maximum with 0 covers a
            // widget too narrow for them.
            const int nameRoom = std::max(0, line.width() - bytesWidth - kindWidth - 3 * kSpacing);
            const QString name = QFontMetrics(nameFont).elidedText(Kit::qs(c.name), Qt::ElideRight, nameRoom);
            // Measured after shortening, so the kind follows right behind the text that is really
            // drawn.
            const int nameWidth = QFontMetrics(nameFont).horizontalAdvance(name);
            p.setFont(nameFont);
            p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, name);
            p.setFont(kindFont);
            p.setPen(secondary);
            p.drawText(line.adjusted(nameWidth + kSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, kind);
        }
    }

  private:
    static constexpr int kPad = 3;     // above and below each line
    static constexpr int kGap = 2;     // between lines, the card's spacing
    static constexpr int kSpacing = 8; // between the texts
    static int lineHeight() {
        // The tallest of the three fonts, so that none of a line's texts is cut.
        return std::max({QFontMetrics(Fonts::sans(12)).height(), QFontMetrics(Fonts::sans(11)).height(),
                         QFontMetrics(Fonts::sans(12, QFont::DemiBold)).height()});
    }
    std::vector<AgentsPageModel::Child> children_;
};

// --- Agents

AgentsPage::AgentsPage(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("agentsPage");
    column_ = pageColumn(this);
    // A placeholder: the first refresh, at the end of the constructor, replaces it.
    title_ = new SectionTitle("0 sessions", QStringLiteral(""), this);
    column_->addWidget(title_);
    // The box stays in the column for good; the quit sheet inside it exists only while a prompt is
    // shown in the page.
    confirmBox_ = new Card(14, this);
    confirmBox_->setObjectName("sessionQuitCard");
    auto* confirmLayout = new QVBoxLayout(confirmBox_);
    confirmLayout->setContentsMargins(12, 12, 12, 12);
    confirmBox_->hide();
    column_->addWidget(confirmBox_);
    empty_ = emptyCard("Agents", "No agent sessions running.", this);
    empty_->setObjectName("noSessions");
    column_->addWidget(empty_);
    column_->addWidget(new PlanUsageCard(
        state_, [this] { ops_.openSettings({}); }, this));
    // Takes up the spare height and keeps the cards at the top. Later widgets are therefore
    // inserted by index, since appended ones would land below it.
    column_->addStretch(1);
    // Each refresh pass (lastCheck) moves the rows' uptimes on, also when no session changed.
    watch(state_,
          {StateField::sessions, StateField::sessionPrompt, StateField::killing, StateField::lastCheck}, this,
          [this] { refresh(); });
    refresh();
}

// False when no prompt is on show here, which tells the caller that Escape wasn't used. The sheet
// isn't removed here: refresh deletes it once the prompt has left the state.
bool AgentsPage::answerEscape() {
    if (!confirm_ || !confirm_->isVisible()) return false;
    ops_.dismissMCPPrompt();
    return true;
}

bool AgentsPage::acceptDefault() { return confirm_ && confirm_->isVisible() && confirm_->acceptDefault(); }

// Look the row up again after a refresh: the same widget may then show another session, or be
// gone.
AgentSessionRow* AgentsPage::row(const std::string& sessionID) const {
    const auto it = rows_.find(sessionID);
    return it == rows_.end() ? nullptr : it->second;
}

void AgentsPage::refresh() {
    const auto& sessions = state_.sessions();
    const auto now = state_.time().now();
    auto next = AgentsPageModel::make(sessions);

    const bool inlinePrompt = state_.sessionPrompt().has_value() && !stripShowsPrompts(this);
    if (!inlinePrompt) {
        // The pointer is cleared as well, because answerEscape and acceptDefault test it.
        delete confirm_;
        confirm_ = nullptr;
    } else if (!confirm_) {
        confirm_ = new SessionQuitSheet(state_, ops_, confirmBox_);
        confirmBox_->layout()->addWidget(confirm_);
    } else {
        confirm_->update();
    }
    confirmBox_->setVisible(inlinePrompt);

    // A new heading means a new title widget, put back at index 0.
    if (built_ && next.heading != model_.heading) {
        delete title_;
        title_ = new SectionTitle(Kit::qs(next.heading), Kit::qs(next.trailing), this);
        column_->insertWidget(0, title_);
    }
    if (!built_) {
        delete title_;
        title_ = new SectionTitle(Kit::qs(next.heading), Kit::qs(next.trailing), this);
        column_->insertWidget(0, title_);
        // Made once, on the first pass, and placed right after the empty card. That puts the
        // session cards above the plan usage card.
        cards_ = new QWidget(this);
        auto* col = new QVBoxLayout(cards_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        column_->insertWidget(column_->indexOf(empty_) + 1, cards_);
    }
    built_ = true;
    model_ = std::move(next);
    empty_->setVisible(model_.empty);
    // Cards are kept by position and refilled: a new list costs texts, not widgets.
    auto& cards = cardWidgets_;
    // Surplus cards go from the back. Deleting one takes its row, button and lines along, as they
    // are its Qt children.
    while (cards.size() > model_.cards.size()) {
        delete cards.back().card;
        cards.pop_back();
    }
    // The current size is the index of the session that the new card starts with.
    while (cards.size() < model_.cards.size())
        cards.push_back(makeCard(sessions[cards.size()]));
    // A kept card may now show another session, so the map is built afresh. When A of A, B, C
    // ends, the third card is deleted, the first is refilled with B and the second with C.
    rows_.clear();
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        // Sessions, model cards and widgets are matched by index, so the model has to hold one
        // card per session in the same order.
        const auto& c = model_.cards[i];
        auto& card = cards[i];
        card.card->setObjectName(Kit::qs("sessionCard-" + c.key));
        card.started->setText(Kit::qs(c.started));
        card.children->set(c.children);
        rows_[c.key] = card.row;
        // Comes before the quit button's texts, which are read from the row's model.
        card.row->set(sessions[i], false, state_.killing(), now);
        // Every card has one: said with the session it quits.
        card.quit->setAccessibleName(Kit::qs(card.row->model().quitLabel));
        const auto& said = card.row->model();
        card.quit->setAccessibleDescription(Kit::qs(said.accessibleLabel + ". " + said.details));
    }
}

// Makes the widgets and appends the card to the column; refresh fills in the texts and children
// afterwards.
AgentsPage::CardWidgets AgentsPage::makeCard(const AgentSession& session) {
    CardWidgets w;
    w.card = new SectionCard({}, nullptr, cards_);
    w.card->titleLabel()->hide();
    w.row = new AgentSessionRow(session, ops_, w.card);
    w.card->content()->addWidget(w.row);
    auto* started = new QHBoxLayout;
    started->setContentsMargins(0, 4, 0, 0);
    w.started = Kit::plainLabel({}, Fonts::sans(11, QFont::DemiBold), ColorRole::secondary, w.card);
    started->addWidget(w.started);
    started->addStretch(1);
    auto* quit = new PlainButton(QStringLiteral("Quit Session\u2026"), w.card);
    w.quit = quit;
    quit->setObjectName("quitSessionButton");
    // Holds the row and asks it for its session at the click. Cards are refilled with other
    // sessions, so a session captured here could be the wrong one later.
    connect(quit, &QAbstractButton::clicked, this,
            [this, row = w.row] { ops_.requestSessionQuit(row->session()); });
    started->addWidget(quit);
    w.card->content()->addLayout(started);
    w.children = new ChildLines(w.card);
    w.card->content()->addWidget(w.children);
    cards_->layout()->addWidget(w.card);
    return w;
}

// --- Projects

ProjectsPage::ProjectsPage(AppState& state, PopoverOps& ops, QWidget* parent)
    : QWidget(parent), state_(state), ops_(ops) {
    setObjectName("projectsPage");
    // Shared by the lists of all cards, and made before the first refresh, which hands it to them.
    heights_ = std::make_unique<ServerRowHeights>(ops_, this);
    column_ = pageColumn(this);
    title_ = new SectionTitle("0 projects", std::nullopt, this);
    column_->addWidget(title_);
    empty_ = emptyCard("Projects", "No dev servers running.", this);
    empty_->setObjectName("noServers");
    column_->addWidget(empty_);
    column_->addStretch(1);
    // Usage is watched for the open detail, and health and killing for the rows. The last check
    // moves the times on even when no server changed.
    watch(state_,
          {StateField::servers, StateField::projects, StateField::killing, StateField::health,
           StateField::expandedRowID, StateField::rowUsage, StateField::lastCheck},
          this, [this] { refresh(); });
    refresh();
}

// Defined out of line so that the header can hold heights_ with its type merely declared.
ProjectsPage::~ProjectsPage() = default;

// Null for an unknown server, and possibly for a known one whose list hasn't made its row because
// it is out of view.
ServerRow* ProjectsPage::row(const std::string& serverID) const {
    for (const auto& w : cardWidgets_)
        if (auto* r = w.list->row(serverID)) return r;
    return nullptr;
}

// Null unless the last refresh found the expanded server in one of the groups.
RowDetailView* ProjectsPage::detail() const { return open_ ? open_->detail() : nullptr; }

void ProjectsPage::refresh() {
    const auto& servers = state_.servers();
    const auto now = state_.time().now();
    auto next = ProjectsPageModel::make(servers, state_.projects());
    if (built_ && next.heading != model_.heading) {
        delete title_;
        title_ = new SectionTitle(Kit::qs(next.heading), std::nullopt, this);
        column_->insertWidget(0, title_);
    }
    if (!built_) {
        delete title_;
        title_ = new SectionTitle(Kit::qs(next.heading), std::nullopt, this);
        column_->insertWidget(0, title_);
        // Created on the first pass like the sessions' column, between the empty card and the
        // stretch.
        groups_ = new QWidget(this);
        auto* col = new QVBoxLayout(groups_);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(12);
        column_->insertWidget(column_->indexOf(empty_) + 1, groups_);
    }
    built_ = true;
    empty_->setVisible(next.empty);

    const auto& expanded = state_.expandedRowID();
    const DevServer* open = nullptr;
    // Cards are kept by position and refilled; their lists make widgets only for the rows in view.
    auto& cards = cardWidgets_;
    while (cards.size() > next.groups.size()) {
        delete cards.back().card;
        cards.pop_back();
    }
    // Cleared once surplus cards are gone, since it may point to a list just deleted. The loop
    // sets it again if the expanded server is still there.
    open_ = nullptr;
    for (std::size_t i = 0; i < next.groups.size(); ++i) {
        const auto& g = next.groups[i];
        // At most one card is missing at this point, as earlier passes of the loop have added
        // theirs.
        if (i == cards.size()) {
            CardWidgets w;
            w.bytes = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)),
                                      ColorRole::primary);
            w.card = new SectionCard({}, w.bytes, groups_);
            // The callbacks get the server at the time of the event, so they stay right when the
            // list is refilled for another project.
            w.list = new ServerListView(
                ops_, *heights_, [this](const DevServer& clicked) { rowClicked(clicked); }, w.card,
                [this](const DevServer& tabbed) { moveCursor(tabbed.id); });
            w.card->content()->addWidget(w.list);
            groups_->layout()->addWidget(w.card);
            cards.push_back(w);
        }
        // Taken after the push_back, which may move the vector's elements.
        auto& w = cards[i];
        w.card->titleLabel()->setText(Kit::qs(g.name));
        w.card->setObjectName(Kit::qs("projectCard-" + g.name));
        w.bytes->setText(Kit::qs(g.bytes));
        // The state names the open row by its server key, while the list wants the server's id, so
        // one is translated into the other here.
        std::optional<std::string> openID;
        for (const auto& s : g.servers)
            if (expanded && *expanded == PopoverController::serverKey(s)) {
                openID = s.id;
                // Points into next, which therefore has to stay in place until the loop is done.
                open = &s;
                open_ = w.list;
            }
        // The detail's values first: the list places it at its height.
        if (open_ == w.list) {
            RowDetailModel::Facts facts;
            // A server without a known pid is passed on as 0.
            facts.pid = open->pid.value_or(0);
            facts.ppid = open->ppid;
            facts.ports = open->ports;
            facts.startDate = open->startDate;
            w.list->detail()->set(RowDetailModel::make(facts, state_.rowUsage(), state_.hasBattery(), now));
        }
        w.list->set({.servers = g.servers,
                     .selection = cursor_,
                     .expanded = openID,
                     .killing = state_.killing(),
                     .health = &state_.health(),
                     .now = now});
    }
    // Moved last, since the groups and the open server are read from it up to here.
    model_ = std::move(next);
}

// False when no detail is visible, so that Escape stays free for the caller. Closing goes through
// the state, and the next refresh folds the row.
bool ProjectsPage::answerEscape() {
    const RowDetailView* open = detail();
    if (!open || !open->isVisible()) return false;
    ops_.closeRowDetail();
    return true;
}

// The cursor follows the click in any case, but a server without an identity has no detail to
// open.
void ProjectsPage::rowClicked(const DevServer& server) {
    cursor_ = server.id;
    if (!server.identity) return;
    ops_.toggleRowDetail(PopoverController::serverKey(server), {*server.identity});
}

// The id may be a reference into a list's servers, which refresh refills, so it is copied first
// and not used afterwards. An unchanged cursor costs no refresh.
void ProjectsPage::moveCursor(const std::string& id) {
    if (cursor_ == id) return;
    cursor_ = id;
    refresh();
}

void ProjectsPage::focusCursor() {
    // Hands over a lookup and not a pointer, because the row's widget may be made late or
    // replaced.
    Kit::focusByKey(this, [this]() -> QWidget* { return cursor_ ? row(*cursor_) : nullptr; });
}

bool ProjectsPage::focusNextPrevChild(bool next) {
    // Tab goes card by card in the page's order: a list below the fold has
    // made no rows yet, and rows made on a scroll join Qt's chain at its end.
    const auto* focused = dynamic_cast<ServerRow*>(QApplication::focusWidget());
    const auto at = std::find_if(cardWidgets_.begin(), cardWidgets_.end(), [&](const CardWidgets& w) {
        return focused && w.list->isAncestorOf(focused);
    });
    // The focus isn't on a server row, so Qt's usual order applies.
    if (at == cardWidgets_.end()) return QWidget::focusNextPrevChild(next);
    const auto step = next ? 1 : -1;
    // The index is signed so that stepping back can reach -1 and end the loop. From the second of
    // three cards, Tab tries index 2 and Shift+Tab index 0.
    for (auto i = (at - cardWidgets_.begin()) + step; i >= 0 && i < std::ssize(cardWidgets_); i += step) {
        const auto& servers = cardWidgets_[static_cast<std::size_t>(i)].list->servers();
        if (servers.empty()) continue;
        // Lands on the card's first row in both directions.
        moveCursor(servers.front().id);
        focusCursor();
        return true;
    }
    // Past the first or last card: the stop beside the page itself.
    for (QWidget* w = next ? nextInFocusChain() : previousInFocusChain(); w && w != this;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        // The chain is a ring that leads back to the page, where the loop ends. On the way it
        // passes over the page's own widgets, those of other windows, hidden or disabled ones, and
        // those that Tab doesn't stop at or that hand their focus on.
        if (isAncestorOf(w) || w->window() != window() || !w->isVisible() || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // No other stop exists in the window, so Qt decides.
    return QWidget::focusNextPrevChild(next);
}

void ProjectsPage::keyPressEvent(QKeyEvent* event) {
    // Each project's rows are one stop for Tab; the arrows walk them, Space
    // and Return open or close the one the keyboard is on, the menu key
    // offers its menu.
    const auto* focused = dynamic_cast<ServerRow*>(QApplication::focusWidget());
    const auto list = std::find_if(cardWidgets_.begin(), cardWidgets_.end(), [&](const CardWidgets& w) {
        return focused && w.list->isAncestorOf(focused);
    });
    // Keys with a modifier aren't used here. The base handler ignores what it doesn't use, so the
    // event goes on to the parent.
    if (list == cardWidgets_.end() || list->list->servers().empty() || event->modifiers() != Qt::NoModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto& servers = list->list->servers();
    std::size_t at = 0;
    // The focused row's place is found by its id in the list's current servers.
    while (at < servers.size() && servers[at].id != focused->server().id)
        ++at;
    // The row's server may have left the list; the keys then start from the first one.
    if (at == servers.size()) at = 0;
    // Has a value only for a key that moves through the rows. The cursor moves first, because
    // focusCursor looks the row up by it.
    if (const auto to = ListRow::rowAfterKey(event->key(), at, servers.size())) {
        moveCursor(servers[*to].id);
        focusCursor();
    } else if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
               event->key() == Qt::Key_Enter) {
        // The same path as a mouse click, so the keyboard toggles the detail in the same way.
        rowClicked(servers[at]);
    } else {
        // Other keys, the menu key among them, are left to the base class.
        QWidget::keyPressEvent(event);
    }
}

} // namespace havlorn
