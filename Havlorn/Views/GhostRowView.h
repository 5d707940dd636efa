// One ghost in the popover's Left behind list: the danger mark, the short
// name, the origin badge and meta line, and the kill tile on hover or
// selection (a spinner while the tree is being stopped). A click selects the
// row and toggles its detail; the context menu kills, protects, copies and
// shows the working folder. Assistive technology reads the row as one
// element of its label, the kill tile inside it while shown, with the
// actions below (pressing it opens or closes the detail, as "Show details").
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/GhostRowModel.h"
#include "Havlorn/Views/ListRow.h"

#include <functional>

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
    void set(const Ghost& ghost, bool selected, bool killing, Timestamp now);
    const GhostRowModel& model() const { return model_; }
    const Ghost& ghost() const { return ghost_; }
    ActionTile* killTile() const { return killTile_; }

    // The row's actions, also offered by a list's stand-in for a row without a widget.
    static QStringList accessibleActionNames();
    static void runAccessibleAction(const QString& name, const Ghost& ghost, PopoverOps& ops);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { apply(); }
    void activated() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void apply();
    void run(GhostRowModel::MenuAction action);

    Ghost ghost_;
    PopoverOps& ops_;
    std::function<void(const Ghost&)> clicked_;
    GhostRowModel model_;
    bool selected_ = false;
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
