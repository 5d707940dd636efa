/*
 * Turns a set of ghosts into keyed rows for the windowed list base, and builds and fills a row
 * widget when the base asks for one. set() stores the ghosts and hands over their keys; makeRow(),
 * fillRow() and the accessibility methods then look ghosts up by index, so stored ghosts and keys
 * must stay parallel. A hidden probe row answers the size questions. Accessible names and actions
 * come from the stored values, so they need no row widget.
 */
#include "Havlorn/Views/GhostListView.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/RowDetailView.h"

#include <algorithm>
#include <unordered_set>

namespace havlorn {

namespace {
// What a hidden list makes rows for: the tallest the popover's scroll area gets.
constexpr int firstScreen = 600;
} // namespace

GhostListView::GhostListView(PopoverOps& ops, std::function<void(const Ghost&)> clicked, QWidget* parent,
                             std::function<void(const Ghost&)> tabbed)
    : WindowedList(firstScreen, parent), ops_(ops), clicked_(std::move(clicked)), tabbed_(std::move(tabbed)) {
    detail();
}

void GhostListView::set(Rows rows) {
    // Equal keys: the first row stands for both.
    std::vector<Ghost> ghosts;
    std::vector<std::string> keys;
    ghosts.reserve(rows.ghosts.size());
    keys.reserve(rows.ghosts.size());
    std::unordered_set<std::string> seen;
    for (auto& ghost : rows.ghosts) {
        auto key = PopoverController::ghostKey(ghost);
        if (!seen.insert(key).second) continue;
        keys.push_back(std::move(key));
        ghosts.push_back(std::move(ghost));
    }
    rows.ghosts = std::move(ghosts);
    rows_ = std::move(rows);
    // The probe is made once, from the first ghost ever listed, and before setRows(), so that the
    // sizes below are real when the base gets its first keys. It has no click callback.
    if (!probe_ && !rows_.ghosts.empty()) {
        probe_ = new GhostRowView(rows_.ghosts.front(), ops_, {}, this);
        probe_->hide();
        unnameProbe(probe_);
    }
    setRows(std::move(keys), rows_.selection, rows_.expanded);
}

GhostRowView* GhostListView::row(const std::string& key) const {
    return static_cast<GhostRowView*>(widgetFor(key));
}

QWidget* GhostListView::makeRow(std::size_t index) {
    auto* row = new GhostRowView(rows_.ghosts[index], ops_, clicked_, this);
    row->setTabbedInto(tabbed_);
    return row;
}

void GhostListView::fillRow(QWidget* row, std::size_t index) {
    const auto& ghost = rows_.ghosts[index];
    const auto& key = keys()[index];
    const bool selected = rows_.selection == key;
    // One stop for Tab: the selected row, or the first while none of these is.
    const bool anySelected =
        rows_.selection && std::find(keys().begin(), keys().end(), *rows_.selection) != keys().end();
    // Without a tabbed callback no row takes Tab. With one, a selection whose key is not listed
    // leaves anySelected false, so row 0 becomes the stop.
    row->setFocusPolicy(tabbed_ && (selected || (!anySelected && index == 0)) ? Qt::TabFocus : Qt::NoFocus);
    std::optional<std::string> detailText;
    // An empty expanded never equals a key, so no row gets detail text then.
    if (rows_.expanded == key) detailText = detail()->model().accessibleLabel;
    static_cast<GhostRowView*>(row)->set(ghost, selected, rows_.killing.contains(ghost.id()), rows_.now,
                                         std::move(detailText));
}

// The index and width are ignored because rows share one height; it is 0 until the probe exists.
int GhostListView::rowHeight(std::size_t, int) const { return probe_ ? probe_->sizeHint().height() : 0; }

int GhostListView::rowMinimumWidth() const { return probe_ ? probe_->minimumSizeHint().width() : 0; }

int GhostListView::rowWidthHint() const { return probe_ ? probe_->sizeHint().width() : 0; }

} // namespace havlorn

namespace havlorn {

QString GhostListView::rowAccessibleName(std::size_t index) const {
    const auto& ghost = rows_.ghosts[index];
    // Selection and hover are passed as false, since a row without a widget has no pointer over
    // it; killing and now still count.
    return Kit::qs(GhostRowModel::make(ghost, false, false, rows_.killing.contains(ghost.id()), rows_.now)
                       .accessibleLabel);
}

QStringList GhostListView::rowActionNames() const { return GhostRowView::accessibleActionNames(); }

void GhostListView::runRowAction(std::size_t index, const QString& name) {
    GhostRowView::runAccessibleAction(name, rows_.ghosts[index], ops_);
}

} // namespace havlorn
