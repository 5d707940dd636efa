#include "Havlorn/Views/WindowedList.h"

#include "Havlorn/Kit/LeafRowAccessible.h"
#include "Havlorn/Views/RowDetailView.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QScrollArea>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace havlorn {

void WindowedList::unnameProbe(QWidget* probe) {
    probe->setObjectName({});
    for (auto* child : probe->findChildren<QObject*>())
        child->setObjectName({});
}

namespace {
constexpr int spacing = 2;
// Rows made beyond each edge of the shown part, so a small scroll finds them ready.
constexpr std::size_t overscan = 2;
} // namespace

// A row without a widget: its name, its place and its action, read from the list each time.
class WindowedRowAccessible : public LeafRowAccessible {
  public:
    WindowedRowAccessible(const WindowedList* list, std::string key)
        : LeafRowAccessible(const_cast<WindowedList*>(list)), key_(std::move(key)) {}

    bool isValid() const override { return index().has_value(); }
    QString text(QAccessible::Text t) const override {
        const auto at = index();
        return t == QAccessible::Name && at ? list()->rowAccessibleName(*at) : QString();
    }
    QRect rect() const override {
        const auto at = index();
        if (!at) return {};
        const QRect local = list()->rowRect(*at);
        return QRect(list()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Grouping; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.offscreen = true;
        return s;
    }
    QStringList actionNames() const override { return list() ? list()->rowActionNames() : QStringList(); }
    void doAction(const QString& name) override {
        const auto at = index();
        if (at && list()->rowActionNames().contains(name)) list()->runRowAction(*at, name);
    }

  private:
    WindowedList* list() const { return static_cast<WindowedList*>(owner()); }
    std::optional<std::size_t> index() const {
        if (!list()) return std::nullopt;
        const auto& keys = list()->keys_;
        const auto at = std::find(keys.begin(), keys.end(), key_);
        if (at == keys.end()) return std::nullopt;
        return static_cast<std::size_t>(at - keys.begin());
    }

    std::string key_;
};

// The list: every row in order, the open row's detail under it.
class WindowedListAccessible : public QAccessibleWidget {
  public:
    explicit WindowedListAccessible(WindowedList* list) : QAccessibleWidget(list, QAccessible::List) {}

    int childCount() const override { return static_cast<int>(list()->accessibleChildren().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto children = list()->accessibleChildren();
        return index >= 0 && static_cast<std::size_t>(index) < children.size()
                   ? children[static_cast<std::size_t>(index)]
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto children = list()->accessibleChildren();
        const auto at = std::find(children.begin(), children.end(), child);
        return at == children.end() ? -1 : static_cast<int>(at - children.begin());
    }

  private:
    WindowedList* list() const { return static_cast<WindowedList*>(widget()); }
};

namespace {

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    // The lists carry no meta-object of their own, so the class name says nothing.
    if (auto* list = dynamic_cast<WindowedList*>(object)) return new WindowedListAccessible(list);
    return nullptr;
}

} // namespace

WindowedList::WindowedList(int hiddenExtent, QWidget* parent) : QWidget(parent), hiddenExtent_(hiddenExtent) {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
    // As the row widgets in a column were: the height follows the width (the detail wraps).
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

WindowedList::~WindowedList() {
    for (const auto& [key, id] : standIns_)
        QAccessible::deleteAccessibleInterface(id);
}

QAccessibleInterface* WindowedList::accessibleRow(const std::string& key) const {
    if (QWidget* view = widgetFor(key)) return QAccessible::queryAccessibleInterface(view);
    auto& id = standIns_[key];
    if (!id) id = QAccessible::registerAccessibleInterface(new WindowedRowAccessible(this, key));
    return QAccessible::accessibleInterface(id);
}

std::vector<QAccessibleInterface*> WindowedList::accessibleChildren() const {
    std::vector<QAccessibleInterface*> out;
    out.reserve(keys_.size() + 1);
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        out.push_back(accessibleRow(keys_[i]));
        if (expandedIndex_ == i && detail_) out.push_back(QAccessible::queryAccessibleInterface(detail_));
    }
    return out;
}

QRect WindowedList::rowRect(std::size_t index) const {
    const int detailBlock = (expandedIndex_ ? detailHeight(width()) : 0) + spacing;
    return QRect(0, top(index, detailBlock), width(), rowHeight(index, width()));
}

RowDetailView* WindowedList::detail() {
    if (!detail_) {
        detail_ = new RowDetailView(this);
        detail_->hide();
    }
    return detail_;
}

void WindowedList::setRows(std::vector<std::string> keys, std::optional<std::string> selection,
                           std::optional<std::string> expanded) {
    const bool newSelection = selection && selection != selection_;
    keys_ = std::move(keys);
    // Stand-ins of rows that left go with them.
    if (!standIns_.empty()) {
        const std::unordered_set<std::string_view> present(keys_.begin(), keys_.end());
        for (auto it = standIns_.begin(); it != standIns_.end();) {
            if (present.contains(it->first)) {
                ++it;
                continue;
            }
            QAccessible::deleteAccessibleInterface(it->second);
            it = standIns_.erase(it);
        }
    }
    selection_ = std::move(selection);
    expandedIndex_.reset();
    if (expanded) {
        const auto at = std::find(keys_.begin(), keys_.end(), *expanded);
        if (at != keys_.end()) {
            expandedIndex_ = static_cast<std::size_t>(at - keys_.begin());
            detail();
        }
    }
    topsWidth_ = -1;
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
    } else if (!selection_) {
        revealPending_ = false;
    }
}

void WindowedList::relayout() {
    topsWidth_ = -1;
    hintHeight_ = heightForWidth(width());
    updateGeometry();
    place();
}

void WindowedList::reveal() {
    if (!revealPending_ || !isVisible() || !selection_) return;
    const auto at = std::find(keys_.begin(), keys_.end(), *selection_);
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
    const int rowH = rowHeight(index, width());
    const int detailH = expandedIndex_ ? detailHeight(width()) : 0;
    const int y = top(index, detailH + spacing);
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

QWidget* WindowedList::widgetFor(const std::string& key) const {
    for (const auto& slot : slots_)
        if (slot.key == key) return slot.view;
    return nullptr;
}

int WindowedList::detailHeight(int width) const {
    if (!detail_) return 0;
    const int forWidth = detail_->heightForWidth(width);
    return forWidth >= 0 ? forWidth : detail_->sizeHint().height();
}

const std::vector<int>& WindowedList::tops() const {
    if (topsWidth_ != width()) {
        const int w = width();
        tops_.resize(keys_.size() + 1);
        int y = 0;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            tops_[i] = y;
            y += rowHeight(i, w) + spacing;
        }
        tops_[keys_.size()] = y;
        topsWidth_ = w;
    }
    return tops_;
}

int WindowedList::top(std::size_t index, int detailBlock) const {
    int y = tops()[index];
    if (expandedIndex_ && index > *expandedIndex_) y += detailBlock;
    return y;
}

int WindowedList::listHeight(int width, int detail) const {
    const std::size_t n = keys_.size();
    if (n == 0) return 0;
    int h = 0;
    if (width == this->width()) {
        h = tops()[n];
    } else {
        for (std::size_t i = 0; i < n; ++i)
            h += rowHeight(i, width) + spacing;
    }
    h -= spacing;
    if (expandedIndex_) h += spacing + detail;
    return h;
}

int WindowedList::heightForWidth(int width) const {
    return listHeight(width, expandedIndex_ ? detailHeight(width) : 0);
}

QSize WindowedList::minimumSizeHint() const {
    // What a column of the rows and the detail would ask: the detail's own minimum, not its
    // height at the narrowest width (that would scroll a popover whose content fits).
    if (keys_.empty()) return {0, 0};
    const int detailMin = expandedIndex_ && detail_ ? detail_->minimumSizeHint().height() : 0;
    return {rowMinimumWidth(), listHeight(width(), detailMin)};
}

QSize WindowedList::sizeHint() const { return {keys_.empty() ? 0 : rowWidthHint(), heightForWidth(width())}; }

void WindowedList::place() {
    if (placing_) return;
    placing_ = true;
    const std::size_t n = keys_.size();
    const int detailH = expandedIndex_ ? detailHeight(width()) : 0;
    const int detailBlock = detailH + spacing;

    std::size_t first = 0, last = 0;
    QRect shown = isVisible() ? visibleRegion().boundingRect() : QRect(0, 0, width(), hiddenExtent_);
    // A shown list scrolled out of sight needs no rows; one scroll step away makes them here,
    // before the paint.
    if (!shown.isEmpty()) {
        // The rows from the first whose bottom reaches the shown part to the last whose top does.
        std::size_t lo = 0, hi = n;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (top(mid, detailBlock) + rowHeight(mid, width()) <= shown.top())
                lo = mid + 1;
            else
                hi = mid;
        }
        first = lo;
        last = first;
        while (last < n && top(last, detailBlock) <= shown.bottom())
            ++last;
        first = first > overscan ? first - overscan : 0;
        last = std::min(n, last + overscan);
    }

    // Rows keep their widget while their key stays in the window; new keys take the freed ones.
    std::unordered_map<std::string_view, std::size_t> wanted;
    for (std::size_t i = first; i < last; ++i)
        wanted.emplace(keys_[i], i);
    std::vector<QWidget*> byIndex(last - first, nullptr);
    std::vector<QWidget*> spare;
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
        if (!view && !spare.empty()) {
            view = spare.back();
            spare.pop_back();
        }
        if (!view) view = makeRow(i);
        fillRow(view, i);
        view->setGeometry(0, top(i, detailBlock), width(), rowHeight(i, width()));
        if (view->isHidden()) view->show();
        next.push_back({keys_[i], view});
    }
    for (auto* view : spare) {
        view->hide();
        next.push_back({{}, view});
    }
    slots_ = std::move(next);

    if (expandedIndex_) {
        const std::size_t open = *expandedIndex_;
        detail_->setGeometry(0, top(open, detailBlock) + rowHeight(open, width()) + spacing, width(),
                             detailH);
        detail_->show();
    } else if (detail_) {
        detail_->hide();
    }
    placing_ = false;
}

void WindowedList::watchAncestors() {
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

bool WindowedList::event(QEvent* event) {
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
    case QEvent::Resize:
        // The hints are the heights at the current width: layouts above keep them until told.
        if (const int hint = heightForWidth(width()); hint != hintHeight_) {
            hintHeight_ = hint;
            updateGeometry();
        }
        place();
        break;
    case QEvent::Move:
        place();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        topsWidth_ = -1;
        updateGeometry();
        place();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool WindowedList::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) place();
    if (revealPending_ && (type == QEvent::Resize || type == QEvent::Show)) reveal();
    return QWidget::eventFilter(watched, event);
}

} // namespace havlorn
