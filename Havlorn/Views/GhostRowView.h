// One ghost in the popover's Left behind list: the danger mark, the short
// name, the origin badge and meta line, and the kill tile on hover or
// selection (a spinner while the tree is being stopped). A click selects the
// row and toggles its detail; the context menu kills, protects, copies and
// shows the working folder. Assistive technology reads the row as a list
// item named by its label, whose description is the meta line (the age and
// memory a reader speaks with it), selected and expanded as the row is, with
// the actions below (pressing it opens or closes the detail, as "Show
// details"); its name, badge, meta line and kill tile are reachable inside it.
// The list makes one row a Tab stop; a row reached by Tab becomes the
// selected one.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Views/ListRow.h"

#include <functional>
#include <optional>
#include <string>

class QHBoxLayout;

namespace havlorn {

class Label;
class OriginBadge;
class PopoverOps;
class Spinner;
class ActionTile;

class GhostRowView : public ListRow {
  public:
    GhostRowView(const Ghost& ghost, PopoverOps& ops, std::function<void(const Ghost&)> clicked,
                 QWidget* parent = nullptr);

    // A new ghost value and the row's flags; repaints only what changed.
    // `detail`: what the open detail under the row reads, while it is open.
    void set(const Ghost& ghost, bool selected, bool killing, Timestamp now,
             std::optional<std::string> detail = std::nullopt);
    bool expanded() const { return detail_.has_value(); }
    // The meta line, and while the detail is open what it reads.
    QString accessibleDescription() const;
    // What a Tab onto the row does (the list selects it).
    void setTabbedInto(std::function<void(const Ghost&)> tabbed) { tabbed_ = std::move(tabbed); }
    const GhostRowModel& model() const { return model_; }
    const Ghost& ghost() const { return ghost_; }
    ActionTile* killTile() const { return killTile_; }

    // The row's actions, also offered by a list's stand-in for a row without a widget.
    static QStringList accessibleActionNames();
    static void runAccessibleAction(const QString& name, const Ghost& ghost, PopoverOps& ops);
    void runAccessibleAction(const QString& name);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { apply(); }
    void activated() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    void apply();
    void run(GhostRowModel::MenuAction action);

    Ghost ghost_;
    PopoverOps& ops_;
    std::function<void(const Ghost&)> clicked_;
    std::function<void(const Ghost&)> tabbed_;
    GhostRowModel model_;
    bool selected_ = false;
    std::optional<std::string> detail_;
    bool killing_ = false;
    Timestamp now_;
    Label* name_;
    OriginBadge* badge_ = nullptr;
    QHBoxLayout* metaRow_;
    Label* meta_;
    QWidget* trailingBox_;
    ActionTile* killTile_;
    Spinner* spinner_;
};

} // namespace havlorn
