// The ghost rows of the popover's and the main window's Left behind lists,
// with the open row's detail under it: a WindowedList of GhostRowViews, so
// only the rows in view have a widget. Every row is one height.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/WindowedList.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/foundation/Time.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class GhostRowView;
class PopoverOps;

class GhostListView : public WindowedList {
  public:
    // `tabbed`: a row reached by Tab (the list's one stop: the selected row, else the first).
    GhostListView(PopoverOps& ops, std::function<void(const Ghost&)> clicked, QWidget* parent,
                  std::function<void(const Ghost&)> tabbed = {});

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

  protected:
    QWidget* makeRow(std::size_t index) override;
    void fillRow(QWidget* row, std::size_t index) override;
    int rowHeight(std::size_t index, int width) const override;
    int rowMinimumWidth() const override;
    int rowWidthHint() const override;
    QString rowAccessibleName(std::size_t index) const override;
    QStringList rowActionNames() const override;
    void runRowAction(std::size_t index, const QString& name) override;

  private:
    PopoverOps& ops_;
    std::function<void(const Ghost&)> clicked_;
    std::function<void(const Ghost&)> tabbed_;
    Rows rows_;
    // Measures the rows, never shown.
    GhostRowView* probe_ = nullptr;
};

} // namespace havlorn
