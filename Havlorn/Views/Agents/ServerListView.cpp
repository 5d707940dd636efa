/*
 * Shows a list of dev servers as rows and answers the base list's questions about their size
 * without building a widget for each server. set() takes a new snapshot, gives each server a shape
 * key and hands the ids to the base; the hooks then look up servers and shapes by index. Sizes
 * come from a ServerRowHeights passed in by reference, which fills one hidden row and remembers
 * the result by shape and width. A font or style change empties these measures.
 */
#include "Havlorn/Views/Agents/ServerListView.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Sessions/ServerRowModel.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QEvent>

#include <algorithm>

namespace havlorn {

ServerRowHeights::ServerRowHeights(PopoverOps& ops, QWidget* parent) : ops_(ops), parent_(parent) {}

// Builds the row's model with selection, hover, stopping state and time left neutral, so only the
// server's own traits enter the key. A server with a branch, an open tile and a framework, but no
// extra ports, lock or ghost mark, gets the name line's digit followed by "b-o-f-". A new trait
// that changes a row's height must be added here, or rows of different heights would share one
// cached value.
std::string ServerRowHeights::shape(const DevServer& server) {
    // The command line only feeds the menu; masking it here would be wasted.
    DevServer plain = server;
    plain.commandLine.reset();
    const auto m = ServerRowModel::make(plain, PortHealthTracker{}, false, false, false, Timestamp{});
    std::string key;
    key += static_cast<char>('0' + static_cast<int>(m.nameLine));
    key += m.branch ? 'b' : '-';
    key += m.morePorts.empty() ? '-' : 'p';
    key += m.openTile ? 'o' : '-';
    key += m.lockReason ? 'l' : '-';
    key += m.framework ? 'f' : '-';
    key += m.ghostMark ? 'g' : '-';
    // Only a plain name wraps.
    if (m.nameLine == ServerRowModel::NameLine::plain) key += m.name;
    return key;
}

// Lends out the one hidden row, made on first use as a child of parent_. Callers read their
// measure at once, since the next call refills the same row.
ServerRow* ServerRowHeights::probe(const DevServer& server) {
    if (!probe_) {
        probe_ = new ServerRow(server, ops_, parent_);
        probe_->hide();
    }
    probe_->set(server, false, PortHealthTracker::Health::unknown, false, Timestamp{});
    // Has to follow set(), which gives the row the object name of the server it now shows.
    WindowedList::unnameProbe(probe_);
    return probe_;
}

// Two servers of one shape at width 400 cost a single measurement; asking again at width 380 costs
// another.
int ServerRowHeights::height(const std::string& shape, const DevServer& server, int width) {
    const auto key = std::make_pair(shape, width);
    if (const auto it = heights_.find(key); it != heights_.end()) return it->second;
    // A row whose name cannot wrap has no height for width: its hint holds.
    auto* row = probe(server);
    const int forWidth = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    const int h = forWidth >= 0 ? forWidth : row->sizeHint().height();
    heights_.emplace(key, h);
    return h;
}

int ServerRowHeights::minimumWidth(const std::string& shape, const DevServer& server) {
    // A real width is not negative, so this key cannot meet a height's key, and clear() drops both
    // kinds together.
    const auto key = std::make_pair(shape, -1);
    if (const auto it = heights_.find(key); it != heights_.end()) return it->second;
    const int w = probe(server)->minimumSizeHint().width();
    heights_.emplace(key, w);
    return w;
}

int ServerRowHeights::widthHint(const std::string& shape, const DevServer& server) {
    const auto key = std::make_pair(shape, -2);
    if (const auto it = heights_.find(key); it != heights_.end()) return it->second;
    const int w = probe(server)->sizeHint().width();
    heights_.emplace(key, w);
    return w;
}

ServerListView::ServerListView(PopoverOps& ops, ServerRowHeights& heights,
                               std::function<void(const DevServer&)> clicked, QWidget* parent,
                               std::function<void(const DevServer&)> tabbed)
    : WindowedList(0, parent), ops_(ops), heights_(heights), clicked_(std::move(clicked)),
      tabbed_(std::move(tabbed)) {}

void ServerListView::set(Rows rows) {
    // A server that stayed where it was keeps its shape.
    std::vector<std::string> shapes;
    std::vector<std::string> keys;
    shapes.reserve(rows.servers.size());
    keys.reserve(rows.servers.size());
    for (std::size_t i = 0; i < rows.servers.size(); ++i) {
        const auto& s = rows.servers[i];
        // Compared by position, so rows_ and shapes_ must stay parallel. When the third of five
        // different servers goes away, the first two keep their shapes and the two after it are
        // worked out again.
        const bool same = i < rows_.servers.size() && rows_.servers[i] == s;
        shapes.push_back(same ? shapes_[i] : ServerRowHeights::shape(s));
        keys.push_back(s.id);
    }
    if (shapes != shapes_) widthHint_.reset();
    rows_ = std::move(rows);
    shapes_ = std::move(shapes);
    // The hooks below read rows_ and shapes_ by index, so both are replaced before the base gets
    // the new keys.
    setRows(std::move(keys), rows_.selection, rows_.expanded);
}

// The cast holds because makeRow() builds nothing but ServerRows.
ServerRow* ServerListView::row(const std::string& id) const { return static_cast<ServerRow*>(widgetFor(id)); }

QWidget* ServerListView::makeRow(std::size_t index) {
    auto* row = new ServerRow(rows_.servers[index], ops_, this);
    row->clicked = clicked_;
    row->tabbed = tabbed_;
    return row;
}

void ServerListView::fillRow(QWidget* row, std::size_t index) {
    const auto& s = rows_.servers[index];
    const auto& selection = rows_.selection;
    const bool anySelected =
        selection && std::any_of(rows_.servers.begin(), rows_.servers.end(),
                                 [&](const DevServer& other) { return other.id == *selection; });
    // With ids a, b and c and the selection on b, only b takes Tab; with no selection, or one that
    // is not in this list, a does. Without a tabbed callback no row takes focus.
    row->setFocusPolicy(tabbed_ && (selection == s.id || (!anySelected && index == 0)) ? Qt::TabFocus
                                                                                       : Qt::NoFocus);
    static_cast<ServerRow*>(row)->set(s, rows_.expanded == s.id || selection == s.id,
                                      rows_.health ? ServerRowModel::healthOf(s, *rows_.health)
                                                   : PortHealthTracker::Health::unknown,
                                      rows_.killing.contains(s.id), rows_.now);
}

int ServerListView::rowHeight(std::size_t index, int width) const {
    return heights_.height(shapes_[index], rows_.servers[index], width);
}

int ServerListView::rowMinimumWidth() const {
    return rows_.servers.empty() ? 0 : heights_.minimumWidth(shapes_.front(), rows_.servers.front());
}

// The widest row's, as a column of the rows would say: a card takes its height hint at this
// width, and at a narrower one a plain name wraps, which left a band below the page's cards.
int ServerListView::rowWidthHint() const {
    // Asked for often but changed rarely, so the maximum is kept until set() sees other shapes or
    // the font changes. An empty list keeps 0.
    if (!widthHint_) {
        int w = 0;
        for (std::size_t i = 0; i < rows_.servers.size(); ++i)
            w = std::max(w, heights_.widthHint(shapes_[i], rows_.servers[i]));
        widthHint_ = w;
    }
    return *widthHint_;
}

QString ServerListView::rowAccessibleName(std::size_t index) const {
    return Kit::qs(ServerRowModel::spokenSummary(rows_.servers[index]));
}

// As the row's own: on every row, acting only on a stoppable server.
QStringList ServerListView::rowActionNames() const { return {ServerRow::killAction}; }

// The name is ignored because rowActionNames() offers a single action. The server is checked here
// since the action is offered on unstoppable rows too.
void ServerListView::runRowAction(std::size_t index, const QString&) {
    const auto& server = rows_.servers[index];
    if (server.canKill()) ops_.stopServer(server, false);
}

// The measures go before the base handles the event, so anything it measures in response uses the
// new font or style.
bool ServerListView::event(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        heights_.clear();
        widthHint_.reset();
    }
    return WindowedList::event(event);
}

} // namespace havlorn
