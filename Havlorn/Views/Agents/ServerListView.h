// One project's server rows on the main window's Projects page, with the
// open row's process detail under it: a WindowedList of ServerRows, so a page
// of two hundred servers has widgets only for the rows in view. Rows differ
// in height (a plain name may wrap, extra ports add a line): the heights come
// from ServerRowHeights, which measures one row per shape and width.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/WindowedList.h"
#include "HavlornCore/devservices/DevServerList.h"
#include "HavlornCore/ports/PortHealthTracker.h"
#include "HavlornLogic/foundation/Time.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class PopoverOps;
class ServerRow;

// The page's one measure for all its lists: a hidden row and the heights it gave.
class ServerRowHeights {
  public:
    ServerRowHeights(PopoverOps& ops, QWidget* parent);
    // What decides a row's height, as a key.
    static std::string shape(const DevServer& server);
    int height(const std::string& shape, const DevServer& server, int width);
    int minimumWidth(const std::string& shape, const DevServer& server);
    int widthHint(const std::string& shape, const DevServer& server);
    void clear() { heights_.clear(); }

  private:
    ServerRow* probe(const DevServer& server);

    PopoverOps& ops_;
    QWidget* parent_;
    ServerRow* probe_ = nullptr;
    // By shape and width; width -1 holds the minimum width, -2 the width hint.
    std::map<std::pair<std::string, int>, int> heights_;
};

class ServerListView : public WindowedList {
  public:
    // `tabbed`: a row reached by Tab (the list's one stop: the selected row, else the first).
    ServerListView(PopoverOps& ops, ServerRowHeights& heights, std::function<void(const DevServer&)> clicked,
                   QWidget* parent, std::function<void(const DevServer&)> tabbed = {});

    struct Rows {
        std::vector<DevServer> servers;
        // The keyboard's row, by server id.
        std::optional<std::string> selection;
        // The open row's server id; its detail's values are set on detail().
        std::optional<std::string> expanded;
        std::set<std::string> killing;
        const PortHealthTracker* health = nullptr;
        Timestamp now;
    };
    void set(Rows rows);
    const std::vector<DevServer>& servers() const { return rows_.servers; }
    // The row of the server `id` while it has a widget (it is in or near the shown part).
    ServerRow* row(const std::string& id) const;

  protected:
    QWidget* makeRow(std::size_t index) override;
    void fillRow(QWidget* row, std::size_t index) override;
    int rowHeight(std::size_t index, int width) const override;
    int rowMinimumWidth() const override;
    int rowWidthHint() const override;
    QString rowAccessibleName(std::size_t index) const override;
    QStringList rowActionNames() const override;
    void runRowAction(std::size_t index, const QString& name) override;
    bool event(QEvent* event) override;

  private:
    PopoverOps& ops_;
    ServerRowHeights& heights_;
    std::function<void(const DevServer&)> clicked_;
    std::function<void(const DevServer&)> tabbed_;
    Rows rows_;
    std::vector<std::string> shapes_;
    mutable std::optional<int> widthHint_;
};

} // namespace havlorn
