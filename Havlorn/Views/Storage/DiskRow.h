// Paints the recommendations list's rows: a section header (title and
// figures), an item row (tick box, badge, label and capsule, where it lives,
// the blocked note or the reasons, growth and size) and a group row (tick
// box, stack badge, title, size). Areas answer for clicks and tooltips.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/disk/DiskGrouping.h"
#include "HavlornCore/disk/DiskItem.h"

#include <QStyledItemDelegate>

#include <set>
#include <string>

namespace havlorn {

class AppState;

class DiskRowDelegate : public QStyledItemDelegate {
  public:
    DiskRowDelegate(AppState& state, QObject* parent = nullptr);

    enum class Area { none, tick, body, growth };
    static Area areaAt(const QRect& row, const QPoint& point, int depth);
    static QRect tickRect(const QRect& row);
    // "Tick to include in the cleanup", the blocked text or "Report only: no action".
    static QString tickTooltip(const DiskItem& item);
    // Every actionable item of the group is ticked (and it has one).
    static bool allTicked(const DiskItemGroup& group, const std::set<std::string>& ticked);

    // A row's size, a section's "about … · n items" and a growth badge.
    static QFont sizesFont();
    static QFont figuresFont();
    static QFont growthFont();

    static constexpr int itemHeight = 52;
    static constexpr int sectionHeight = 34;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    AppState& state_;
};

} // namespace havlorn
