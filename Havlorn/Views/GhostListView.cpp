#include "Havlorn/Views/GhostListView.h"

#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Views/GhostRowView.h"
#include "Havlorn/Views/RowDetailView.h"

#include <QEvent>
#include <QScrollArea>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace havlorn {

namespace {
constexpr int spacing = 2;
// Rows made beyond each edge of the shown part, so a small scroll finds them ready.
constexpr std::size_t overscan = 2;
// What a hidden list makes rows for: the tallest the popover's scroll area gets.
constexpr int firstScreen = 600;
} // namespace

GhostListView::GhostListView(PopoverOps& ops, std::function<void(const Ghost&)> clicked, QWidget* parent)
    : QWidget(parent), ops_(ops), clicked_(std::move(clicked)) {
    // As the row widgets in a column were: the height follows the width (the detail wraps).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    detail_ = new RowDetailView(this);
    detail_->hide();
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
    const bool newSelection = rows.selection && rows.selection != rows_.selection;
    rows_ = std::move(rows);
    keys_ = std::move(keys);
    expandedIndex_.reset();
    if (rows_.expanded) {
        const auto at = std::find(keys_.begin(), keys_.end(), *rows_.expanded);
        if (at != keys_.end()) expandedIndex_ = static_cast<std::size_t>(at - keys_.begin());
    }
    if (slots_.empty() && !rows_.ghosts.empty()) {
        auto* view = new GhostRowView(rows_.ghosts.front(), ops_, clicked_, this);
        view->hide();
        slots_.push_back({{}, view});
    }
    const int hint = heightForWidth(width());
    if (hint != hintHeight_) {
        hintHeight_ = hint;
        updateGeometry();
    }
    place();
    if (newSelection) {
        revealPending_ = true;
        // After the layout above has taken the new height.
        QMetaObject::invokeMethod(
            this, [this] { reveal(); }, Qt::QueuedConnection);
    } else if (!rows_.selection) {
        revealPending_ = false;
    }
}

void GhostListView::reveal() {
    if (!revealPending_ || !isVisible()) return;
    const auto at = std::find(keys_.begin(), keys_.end(), *rows_.selection);
    if (at == keys_.end()) {
        revealPending_ = false;
        return;
    }
    QScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->isWindow() ? nullptr : w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    if (!area || !area->widget() || !area->widget()->isAncestorOf(this)) {
        revealPending_ = false;
        return;
    }
    const auto index = static_cast<std::size_t>(at - keys_.begin());
    const int rowH = rowHeight();
    const int detailH = expandedIndex_ ? detailHeight(width()) : 0;
    const int y = top(index, rowH, detailH + spacing);
    int h = rowH;
    // The open row's detail too, while both fit.
    const int viewport = area->viewport()->height();
    if (expandedIndex_ == index && rowH + spacing + detailH <= viewport) h += spacing + detailH;
    const QPoint origin = mapTo(area->widget(), QPoint(0, y));
    // Pending until a retry, as the call below may move this list and re-enter place().
    revealPending_ = false;
    area->ensureVisible(origin.x(), origin.y() + h / 2, 0, (h + 1) / 2);
    const QRect shown(area->widget()->mapTo(area->viewport(), origin), QSize(1, h));
    // Not yet room below (the content grows on a later layout pass): try again on its resize.
    revealPending_ = h <= viewport && !area->viewport()->rect().contains(shown);
}

GhostRowView* GhostListView::row(const std::string& key) const {
    for (const auto& slot : slots_)
        if (slot.key == key) return slot.view;
    return nullptr;
}

int GhostListView::rowHeight() const { return slots_.empty() ? 0 : slots_.front().view->sizeHint().height(); }

int GhostListView::detailHeight(int width) const {
    const int forWidth = detail_->heightForWidth(width);
    return forWidth >= 0 ? forWidth : detail_->sizeHint().height();
}

int GhostListView::top(std::size_t index, int rowHeight, int detailBlock) const {
    int y = static_cast<int>(index) * (rowHeight + spacing);
    if (expandedIndex_ && index > *expandedIndex_) y += detailBlock;
    return y;
}

int GhostListView::heightForWidth(int width) const {
    const auto n = static_cast<int>(keys_.size());
    if (n == 0) return 0;
    int h = n * rowHeight() + (n - 1) * spacing;
    if (expandedIndex_) h += spacing + detailHeight(width);
    return h;
}

QSize GhostListView::minimumSizeHint() const {
    // What a column of the rows and the detail would ask: the detail's own minimum, not its
    // height at the narrowest width (that would scroll a popover whose content fits).
    const auto n = static_cast<int>(keys_.size());
    if (n == 0) return {0, 0};
    int h = n * rowHeight() + (n - 1) * spacing;
    if (expandedIndex_) h += spacing + detail_->minimumSizeHint().height();
    return {slots_.front().view->minimumSizeHint().width(), h};
}

QSize GhostListView::sizeHint() const {
    return {slots_.empty() ? 0 : slots_.front().view->sizeHint().width(), heightForWidth(width())};
}

void GhostListView::place() {
    if (placing_) return;
    placing_ = true;
    const std::size_t n = keys_.size();
    const int rowH = rowHeight();
    const int detailH = expandedIndex_ ? detailHeight(width()) : 0;
    const int detailBlock = detailH + spacing;

    QRect shown = visibleRegion().boundingRect();
    if (shown.isEmpty()) shown = QRect(0, 0, width(), firstScreen);
    // The rows from the first whose bottom reaches the shown part to the last whose top does.
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (top(mid, rowH, detailBlock) + rowH <= shown.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    std::size_t first = lo;
    std::size_t last = first;
    while (last < n && top(last, rowH, detailBlock) <= shown.bottom())
        ++last;
    first = first > overscan ? first - overscan : 0;
    last = std::min(n, last + overscan);

    // Rows keep their widget while their key stays in the window; new keys take the freed ones.
    std::unordered_map<std::string_view, std::size_t> wanted;
    for (std::size_t i = first; i < last; ++i)
        wanted.emplace(keys_[i], i);
    std::vector<GhostRowView*> byIndex(last - first, nullptr);
    std::vector<GhostRowView*> spare;
    for (const auto& slot : slots_) {
        const auto it = slot.key.empty() ? wanted.end() : wanted.find(slot.key);
        if (it != wanted.end())
            byIndex[it->second - first] = slot.view;
        else
            spare.push_back(slot.view);
    }
    std::reverse(spare.begin(), spare.end());
    std::vector<Slot> next;
    next.reserve(std::max(slots_.size(), byIndex.size()));
    for (std::size_t i = first; i < last; ++i) {
        auto*& view = byIndex[i - first];
        const auto& ghost = rows_.ghosts[i];
        if (!view && !spare.empty()) {
            view = spare.back();
            spare.pop_back();
        }
        if (!view) view = new GhostRowView(ghost, ops_, clicked_, this);
        view->set(ghost, rows_.selection == keys_[i], rows_.killing.contains(ghost.id()), rows_.now);
        view->setGeometry(0, top(i, rowH, detailBlock), width(), rowH);
        if (view->isHidden()) view->show();
        next.push_back({keys_[i], view});
    }
    for (auto* view : spare) {
        view->hide();
        next.push_back({{}, view});
    }
    slots_ = std::move(next);

    if (expandedIndex_) {
        detail_->setGeometry(0, top(*expandedIndex_, rowH, detailBlock) + rowH + spacing, width(), detailH);
        detail_->show();
    } else {
        detail_->hide();
    }
    placing_ = false;
}

void GhostListView::watchAncestors() {
    for (const auto& ancestor : ancestors_)
        if (ancestor) ancestor->removeEventFilter(this);
    ancestors_.clear();
    // Up to the window: what moves or resizes there (a scroll, the scroll area's height, the
    // window's own size) changes the shown part.
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        w->installEventFilter(this);
        ancestors_.emplace_back(w);
    }
}

bool GhostListView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ParentChange:
        watchAncestors();
        break;
    case QEvent::Show:
        // The chain may have changed above the parent (a scroll area takes its content).
        watchAncestors();
        place();
        if (revealPending_)
            QMetaObject::invokeMethod(
                this, [this] { reveal(); }, Qt::QueuedConnection);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        place();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        updateGeometry();
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool GhostListView::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) place();
    if (revealPending_ && (type == QEvent::Resize || type == QEvent::Show)) reveal();
    return QWidget::eventFilter(watched, event);
}

} // namespace havlorn
