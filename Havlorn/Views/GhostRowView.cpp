/*
 * Draws one ghost as a row and passes its clicks, menu choices and accessible actions on to
 * PopoverOps or the list's callbacks. set() takes new values from the list and apply() turns them,
 * together with the hover state, into a GhostRowModel; the widgets are updated only when that
 * model differs from the last one. Menu, tooltip and trailing control read the stored model, so a
 * change has to go through apply() to show. The accessible object at the top keeps no state and
 * asks the row each time.
 */
#include "Havlorn/Views/GhostRowView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/RowKit.h"
#include "Havlorn/Model/PopoverController.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace havlorn {

namespace {

constexpr int kTileSide = 26;
constexpr int kSpinnerFrameWidth = 22;

// Presents the row as a selectable, expandable list item. Every answer is read from the row at the
// time of the call, so nothing here has to be kept in step with set().
class GhostRowAccessible : public QAccessibleWidget {
  public:
    explicit GhostRowAccessible(GhostRowView* row) : QAccessibleWidget(row, QAccessible::ListItem) {}

    QString text(QAccessible::Text t) const override {
        // Read when asked: the age moves on without an event for every minute.
        if (t == QAccessible::Description) return row()->accessibleDescription();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = row()->model().selected;
        s.expandable = true;
        s.expanded = row()->expanded();
        return s;
    }
    QStringList actionNames() const override { return GhostRowView::accessibleActionNames(); }
    QString localizedActionName(const QString& name) const override {
        // Only the press action has a Qt translation to fetch; the other names are already the
        // text to show.
        return name == pressAction() ? QAccessibleWidget::localizedActionName(name) : name;
    }
    void doAction(const QString& name) override { row()->runAccessibleAction(name); }

  private:
    GhostRowView* row() const { return static_cast<GhostRowView*>(widget()); }
};

// Qt offers each object to the installed factories, so the cast has to test the type; null leaves
// other objects to the next factory.
QAccessibleInterface* ghostRowFactory(const QString&, QObject* object) {
    if (auto* row = dynamic_cast<GhostRowView*>(object)) return new GhostRowAccessible(row);
    return nullptr;
}

// The event says which state flags changed, not their new values; a listener reads those from
// state(). That is why callers mark a flag true even when the row has just been deselected or
// closed. Without an active accessibility client nothing is sent.
void stateChanged(QWidget* widget, void (*mark)(QAccessible::State&)) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

GhostRowView::GhostRowView(const Ghost& ghost, PopoverOps& ops, std::function<void(const Ghost&)> clicked,
                           QWidget* parent)
    : ListRow(parent), ghost_(ghost), ops_(ops), clicked_(std::move(clicked)) {
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first row and not again for each later one.
    static const bool installed = [] {
        QAccessible::installFactory(ghostRowFactory);
        return true;
    }();
    (void)installed;
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(10);
    row->addWidget(new BadGhostIcon(this), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    name_ = Kit::plainLabel({}, Fonts::mono(TextStyle::callout).resolve(QFont()), ColorRole::primary, this);
    QFont nameFont = Fonts::mono(TextStyle::callout);
    nameFont.setWeight(QFont::Medium);
    name_->setFont(nameFont);
    name_->setElide(Qt::ElideMiddle);
    lines->addWidget(name_);
    metaRow_ = new QHBoxLayout;
    metaRow_->setSpacing(6);
    meta_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    meta_->setElide(Qt::ElideRight);
    metaRow_->addWidget(meta_, 1);
    lines->addLayout(metaRow_);
    row->addLayout(lines, 1);
    row->addSpacing(4);

    trailingBox_ = new QWidget(this);
    trailingBox_->setFixedSize(kTileSide, kTileSide);
    // One cell for both, so the spinner sits centred in its frame.
    auto* stack = new QGridLayout(trailingBox_);
    stack->setContentsMargins(0, 0, 0, 0);
    // The callback reads ghost_ when the tile is pressed, so it acts on the ghost last given to
    // set(). The false asks for a kill that is not forced.
    killTile_ = new ActionTile(
        "xmark", ActionTileStyle::danger, [this] { ops_.killGhost(ghost_, false); }, trailingBox_);
    spinner_ = new Spinner(18, trailingBox_);
    stack->addWidget(killTile_, 0, 0, Qt::AlignCenter);
    stack->addWidget(spinner_, 0, 0, Qt::AlignCenter);
    row->addWidget(trailingBox_, 0, Qt::AlignVCenter);

    set(ghost, false, false, Timestamp::now());
}

QStringList GhostRowView::accessibleActionNames() {
    return {QAccessibleActionInterface::pressAction(), QStringLiteral("Show details"),
            QStringLiteral("Kill")};
}

// Press and "Show details" share the second branch and toggle the detail; a name outside the list
// does nothing.
void GhostRowView::runAccessibleAction(const QString& name, const Ghost& ghost, PopoverOps& ops) {
    // The detail opens or closes; the selection stays where it is.
    if (name == QStringLiteral("Kill"))
        ops.killGhost(ghost, false);
    else if (accessibleActionNames().contains(name))
        ops.toggleRowDetail(PopoverController::ghostKey(ghost), ghost.members);
}

void GhostRowView::runAccessibleAction(const QString& name) { runAccessibleAction(name, ghost_, ops_); }

QString GhostRowView::accessibleDescription() const {
    const QString meta = Kit::qs(model_.meta);
    return detail_ ? meta + ". " + Kit::qs(*detail_) : meta;
}

// The detail is handled ahead of the early return below, because that comparison does not include
// it: a row whose only change is its detail still announces it.
void GhostRowView::set(const Ghost& ghost, bool selected, bool killing, Timestamp now,
                       std::optional<std::string> detail) {
    // Only presence is compared. New text for a detail that stays open is stored without an event,
    // as is the same text again.
    const bool toggled = detail.has_value() != detail_.has_value();
    detail_ = std::move(detail);
    if (toggled) {
        stateChanged(this, [](QAccessible::State& s) { s.expanded = true; });
        // Qt's bridge passes no expanded change on: a new description is
        // what a reader speaks of the focused row as its detail opens or closes.
        if (QAccessible::isActive()) {
            QAccessibleEvent described(this, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&described);
        }
    }
    // A null badge_ marks the constructor's own call. The constructor has already copied the ghost
    // into ghost_, so without that test the first fill could be taken for a repeat and skipped.
    if (badge_ && selected == selected_ && killing == killing_ && now == now_ && ghost == ghost_) return;
    // Worked out before ghost_ is overwritten, since it needs the old origin.
    const bool originChanged = !badge_ || !(ghost.origin == ghost_.origin);
    // A list may give the row another ghost.
    if (!badge_ || ghost.root.pid() != ghost_.root.pid())
        setObjectName(QString::fromStdString("ghostRow-" + std::to_string(ghost.root.pid())));
    ghost_ = ghost;
    selected_ = selected;
    killing_ = killing;
    now_ = now;
    if (originChanged) {
        // A badge is built for one origin, so a new origin replaces the widget; on the first call
        // this deletes null, which does nothing.
        delete badge_;
        badge_ = new OriginBadge(ghost_.origin, this);
        // Read in the row as the eye reads it: the name, the badge, the meta line.
        badge_->setAccessibleName(Kit::qs(ghost_.origin.label()));
        badge_->stackUnder(meta_);
        metaRow_->insertWidget(0, badge_, 0, Qt::AlignVCenter);
    }
    apply();
}

// Runs after set() and on each hover change. Hover is asked for here instead of being passed in,
// so both paths build the model the same way.
void GhostRowView::apply() {
    auto next = GhostRowModel::make(ghost_, selected_, hovering(), killing_, now_);
    // An equal model means the texts and flags below are already in place, so there is no event
    // and no repaint.
    if (next == model_) return;
    // Must be read before the move replaces the old model.
    const bool selectionChanged = next.selected != model_.selected;
    model_ = std::move(next);
    if (selectionChanged) stateChanged(this, [](QAccessible::State& s) { s.selected = true; });
    name_->setText(Kit::qs(model_.name));
    meta_->setText(Kit::qs(model_.meta));
    setToolTip(Kit::qs(model_.tooltip));
    setAccessibleName(Kit::qs(model_.accessibleLabel));
    killTile_->setObjectName(Kit::qs(model_.killTileId));
    killTile_->setToolTip(Kit::qs(model_.killTileTooltip));
    killTile_->setAccessibleName(Kit::qs(model_.killTileLabel));
    // Tile and spinner share one grid cell; trailing holds a single value, so at most one of them
    // is visible.
    killTile_->setVisible(model_.trailing == GhostRowModel::Trailing::killTile);
    const bool spinning = model_.trailing == GhostRowModel::Trailing::spinner;
    spinner_->setVisible(spinning);
    // The spinner's frame is narrower than the tile's; the tile's width is kept
    // while nothing shows so the name does not shift as the pointer comes and goes.
    trailingBox_->setFixedWidth(spinning ? kSpinnerFrameWidth : kTileSide);
    update();
}

void GhostRowView::paintEvent(QPaintEvent*) {
    // A focused row is painted as selected even while selected_ is still false.
    paintSelection(selected_ || hasFocus());
    if (Kit::showsFocusRing(this)) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Kit::paintFocusRing(p, QRectF(rect()), 8, palette());
    }
}

void GhostRowView::focusInEvent(QFocusEvent* event) {
    ListRow::focusInEvent(event);
    const auto reason = event->reason();
    // Only focus that arrives by Tab or Shift+Tab is reported. Focus from a click or from code
    // leaves the callback alone, so it does not go through this path to change the selection.
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) && tabbed_) tabbed_(ghost_);
    update();
}

void GhostRowView::activated() {
    if (clicked_) clicked_(ghost_);
}

// The kill actions use the ghost itself, while the others use texts already prepared in the model;
// copying the command takes its masked form.
void GhostRowView::run(GhostRowModel::MenuAction action) {
    using A = GhostRowModel::MenuAction;
    switch (action) {
    case A::kill:
        ops_.killGhost(ghost_, false);
        break;
    case A::forceKill:
        ops_.killGhost(ghost_, true);
        break;
    case A::protect:
        ops_.protect(model_.protectCommand);
        break;
    case A::copyCommand:
        ops_.copy(model_.maskedCommand);
        break;
    case A::copyPID:
        ops_.copy(model_.pidText);
        break;
    case A::reveal:
        // The path is optional, and without one the choice does nothing.
        if (model_.revealPath) ops_.reveal(*model_.revealPath);
        break;
    }
}

void GhostRowView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    for (const auto& entry : model_.menu) {
        // An entry without an action stands for a separator.
        if (!entry.action) {
            menu.addSeparator();
            continue;
        }
        // Copied out because the callback runs after the loop, when the reference to this entry is
        // gone.
        const auto action = *entry.action;
        menu.addAction(Kit::qs(entry.title), this, [this, action] { run(action); });
    }
    execMenu(menu, event->globalPos());
}

} // namespace havlorn
