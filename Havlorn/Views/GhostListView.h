// The popover's ghost rows with the open row's detail under it. Only the rows
// the scroll area shows (and one or two beyond each edge) have a widget: a
// few GhostRowViews, reused by row key and, for new keys, by position, placed
// at the height their index gives (every row is one height). Three hundred
// ghosts would otherwise be three hundred row widgets laid out, shown and
// updated on every pass. A new selection is scrolled into view (with its
// detail when it is the open row) by the nearest scroll area above.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/foundation/Time.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class GhostRowView;
class PopoverOps;
class RowDetailView;

class GhostListView : public QWidget {
  public:
    GhostListView(PopoverOps& ops, std::function<void(const Ghost&)> clicked, QWidget* parent);

    struct Rows {
        std::vector<Ghost> ghosts;
        std::optional<std::string> selection;
        std::set<std::string> killing;
        Timestamp now;
        // The row whose detail shows; the detail's own values are set on detail().
        std::optional<std::string> expanded;
    };
    void set(Rows rows);

    // The ghosts listed, one per row key, in order.
    const std::vector<Ghost>& ghosts() const { return rows_.ghosts; }
    // The row of `key` while it has a widget (it is in or near the shown part).
    GhostRowView* row(const std::string& key) const;
    RowDetailView* detail() const { return detail_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Slot {
        std::string key;
        GhostRowView* view;
    };
    int rowHeight() const;
    int detailHeight(int width) const;
    int top(std::size_t index, int rowHeight, int detailBlock) const;
    void watchAncestors();
    void place();
    // Scrolls the selected row into view; stays pending while the layout above has yet to
    // make room for it (tried again on the next resize there).
    void reveal();

    PopoverOps& ops_;
    std::function<void(const Ghost&)> clicked_;
    Rows rows_;
    std::vector<std::string> keys_;
    std::optional<std::size_t> expandedIndex_;
    std::vector<Slot> slots_;
    RowDetailView* detail_;
    std::vector<QPointer<QWidget>> ancestors_;
    int hintHeight_ = 0;
    bool placing_ = false;
    bool revealPending_ = false;
};

} // namespace havlorn
