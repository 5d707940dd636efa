/*
 * Shows launch agents as a list whose rows, badges and buttons are all painted, with no child
 * widgets in them. The delegate and the mouse handlers both take button positions from buttonIn(),
 * so what is drawn and what can be clicked stay the same area. Mouse input is turned into a Hit
 * (row and button), kept in hover_ and pressed_, which the delegate reads to draw the raised,
 * hovered and sunken looks. Mouse, keyboard and context menu all end in trigger(), which checks
 * the row and calls the toggled or revealed callback. The list asks for the height of all its rows
 * and leaves scrolling to its surroundings.
 */
#include "Havlorn/Views/Settings/LaunchAgentRows.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/SymbolIcon.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QToolTip>

namespace havlorn {

namespace {

// Both distances are used by paint() as well as by buttonIn(); the text stops one gap short of the
// leftmost button.
constexpr int padX = 12;
constexpr int gap = 8;

const QString& revealTitle() {
    static const QString title = QStringLiteral("Show in File Manager");
    return title;
}

const QString& ownNote() {
    static const QString note = QStringLiteral("Havlorn's own: change it under General");
    return note;
}

// The measuring in buttonSize() and the drawing in drawButton() must use this same font, or titles
// would be cut off or sit loosely in their buttons.
QFont buttonFont() { return QApplication::font("QPushButton"); }

// A row's badge: its text in the ordinary colour over a capsule of the
// badge's colour at a fifth.
QFont badgeFont() {
    QFont font = Fonts::sans(TextStyle::caption2);
    font.setWeight(QFont::DemiBold);
    return font;
}

QSize badgeSize(const QString& text) {
    // The additions are the capsule's padding: 5 at each end, 1 above and 1 below. A text 40 wide
    // and 14 high gets a badge of 50 by 16.
    const QFontMetrics metrics(badgeFont());
    return {metrics.horizontalAdvance(text) + 10, metrics.height() + 2};
}

// The colour arrives by value, so lowering its opacity does not affect the caller's. A corner
// radius of half the height makes the ends full half circles, and save/restore keeps the font, pen
// and antialiasing from leaking into the rest of the row.
void paintBadge(QPainter& p, const QRect& rect, const QString& text, ColorRef colour, const QWidget* w) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    colour.opacity = 0.2;
    Kit::paintRounded(p, QRectF(rect), rect.height() / 2.0, Kit::resolve(colour, w));
    p.setFont(badgeFont());
    p.setPen(Kit::color(ColorRole::primary, w));
    p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    p.restore();
}

} // namespace

// Being nested in the list class, the delegate reads the owner's model, hover and press directly.
// It changes none of them, so a repaint has no side effects on input.
class LaunchAgentRows::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(LaunchAgentRows* owner)
        : QStyledItemDelegate(owner), owner_(owner), labelFont_(Fonts::mono(TextStyle::callout)),
          programFont_(Fonts::sans(TextStyle::caption)), stateFont_(Fonts::sans(TextStyle::caption2)) {}

    // The height must match the one LaunchAgentRows::sizeHint() multiplies by the row count, or
    // the list would cut off rows or leave a blank strip. The width is only nominal.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {200, rowHeight};
    }

    // Works from the right edge inwards: the buttons or the note take their space first, and the
    // three text lines get what remains.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The card's palette: the list's own follows the item-view roles.
        const QWidget* w = owner_->parentWidget() ? owner_->parentWidget() : owner_;
        const QRect r = option.rect;
        p->save();
        // The separator belongs to the top of a row, so the first row has none. It starts at the
        // text's inset and runs to the right edge.
        if (index.row() > 0)
            p->fillRect(QRect(r.left() + padX, r.top(), r.width() - padX, 1),
                        Kit::color(ColorRole::cardStroke, w));
        const auto action =
            LaunchAgentListModel::actionOf(owner_->model_.items()[static_cast<std::size_t>(index.row())]);
        const bool busy = index.data(LaunchAgentListModel::BusyRole).toBool();

        // Right to left: the buttons, or Havlorn's own note.
        int right = r.right() - padX;
        if (action == LaunchAgentListModel::Action::none) {
            p->setFont(programFont_);
            const int width = p->fontMetrics().horizontalAdvance(ownNote());
            p->setPen(Kit::color(ColorRole::tertiary, w));
            p->drawText(QRect(right - width, r.top(), width, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                        ownNote());
            right -= width + gap;
        } else {
            // The order matters: reveal sits outermost, so after the toggle `right` marks the end
            // of the text area. In a row 400 wide from 0, with a reveal button 30 wide and a
            // toggle 60 wide, they start at 358 and 290, and the text ends at 282.
            for (const auto which : {Button::reveal, Button::toggle}) {
                const QRect button = owner_->buttonIn(r, which, action);
                // An empty title tells drawButton() to paint the icon instead. While the row is
                // busy only the toggle is greyed; revealing the file stays possible.
                drawButton(*p, button,
                           which == Button::reveal ? QString() : LaunchAgentListModel::actionTitle(action),
                           which == Button::reveal || !busy, Hit{index.row(), which});
                right = button.left() - gap;
            }
        }

        // The label with its badges, the program, the state.
        const int left = r.left() + padX;
        // In a very narrow row the buttons can reach past the left inset, and the clamp keeps the
        // width from going negative.
        const int textWidth = std::max(0, right - left);
        const QFontMetrics labelMetrics(labelFont_);
        const QFontMetrics programMetrics(programFont_);
        const QFontMetrics stateMetrics(stateFont_);
        // Centres the three lines as one block, the 4 being the two gaps of 2 between them. Lines
        // of 16, 14 and 12 make 46, so the block starts 23 above the row's centre.
        const int top = r.center().y() -
                        (labelMetrics.height() + programMetrics.height() + stateMetrics.height() + 4) / 2;
        // Amber, the accent violet and the secondary grey.
        std::vector<std::pair<QString, ColorRef>> badges;
        if (index.data(LaunchAgentListModel::StaleRole).toBool())
            badges.emplace_back(QString::fromUtf8(LaunchAgentListModel::staleBadge), Rgba{255, 179, 64});
        if (index.data(LaunchAgentListModel::DevLeftoverRole).toBool())
            badges.emplace_back(QString::fromUtf8(LaunchAgentListModel::devLeftoverBadge), ColorRole::accent);
        if (index.data(LaunchAgentListModel::DisabledRole).toBool())
            badges.emplace_back(QString::fromUtf8(LaunchAgentListModel::disabledBadge), ColorRole::secondary);
        // Each badge is counted with the gap of 6 before it, as the painting loop below spaces
        // them.
        int badgesWidth = 0;
        for (const auto& [text, colour] : badges)
            badgesWidth += badgeSize(text).width() + 6;
        // The label gives way in its middle before a badge goes.
        const QString label = labelMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle,
                                                      std::max(0, textWidth - badgesWidth));
        p->setFont(labelFont_);
        p->setPen(Kit::color(ColorRole::primary, w));
        p->drawText(QRect(left, top, textWidth, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    label);
        int x = left + labelMetrics.horizontalAdvance(label) + 6;
        for (const auto& [text, colour] : badges) {
            const QSize size = badgeSize(text);
            // Badges are dropped from the end when even a shortened label leaves too little room.
            // With 100 to share and badges 50 and 60 wide, the second would end at 122 or later,
            // so only the first is painted.
            if (x + size.width() > right) break;
            paintBadge(*p, QRect(QPoint(x, top + (labelMetrics.height() - size.height()) / 2), size), text,
                       colour, w);
            x += size.width() + 6;
        }
        int y = top + labelMetrics.height() + 2;
        p->setFont(programFont_);
        p->setPen(Kit::color(ColorRole::secondary, w));
        p->drawText(QRect(left, y, textWidth, programMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    programMetrics.elidedText(index.data(LaunchAgentListModel::ProgramRole).toString(),
                                              Qt::ElideMiddle, textWidth));
        y += programMetrics.height() + 2;
        p->setFont(stateFont_);
        p->setPen(Kit::color(ColorRole::tertiary, w));
        p->drawText(QRect(left, y, textWidth, stateMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    stateMetrics.elidedText(index.data(LaunchAgentListModel::StatusRole).toString(),
                                            Qt::ElideRight, textWidth));

        // Selection is switched off, so this ring is the only sign of which row the keys act on.
        // It is inset to keep the stroke inside the row, and drawn last so that nothing covers it.
        if (owner_->hasFocus() && owner_->currentIndex() == index) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(Kit::color(ColorRole::accent, w), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(r).adjusted(2.75, 1.75, -2.75, -1.75), 6, 6);
        }
        p->restore();
    }

  private:
    void drawButton(QPainter& p, const QRect& rect, const QString& title, bool enabled,
                    const Hit& hit) const {
        QStyleOptionButton option;
        // initFrom() copies the list's own state and palette. The palette is then replaced by the
        // parent's and the state is set anew, since the list's focus or hover would otherwise show
        // on every button.
        option.initFrom(owner_);
        if (owner_->parentWidget()) option.palette = owner_->parentWidget()->palette();
        option.rect = rect;
        option.text = title;
        option.features = QStyleOptionButton::None;
        option.state = QStyle::State_Raised;
        option.state.setFlag(QStyle::State_Enabled, enabled);
        option.state.setFlag(QStyle::State_MouseOver, enabled && owner_->hover_ == hit);
        // A held button looks sunken only while the pointer is over it. Sliding off raises it
        // again, which matches mouseReleaseEvent(), where letting go elsewhere does nothing.
        option.state.setFlag(QStyle::State_Sunken,
                             enabled && owner_->pressed_ == hit && owner_->hover_ == hit);
        // The style takes its colours from the palette's current group, so the group is set here
        // for each button rather than left as the list's.
        if (enabled)
            option.palette.setCurrentColorGroup(QPalette::Active);
        else
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        const QFont font = buttonFont();
        option.fontMetrics = QFontMetrics(font);
        p.save();
        p.setFont(font);
        owner_->style()->drawControl(QStyle::CE_PushButton, &option, &p, owner_);
        if (title.isEmpty()) {
            // The reveal button: the magnifying glass alone, its title in the tooltip.
            QColor ink = Kit::color(ColorRole::primary, owner_);
            if (!enabled) ink.setAlphaF(ink.alphaF() * 0.45f);
            const double side = 13;
            SymbolIcon::paint(
                p, QRectF(rect.center().x() - side / 2 + 0.5, rect.center().y() - side / 2 + 0.5, side, side),
                "magnifyingglass", ink);
        }
        p.restore();
    }

    LaunchAgentRows* owner_;
    QFont labelFont_;
    QFont programFont_;
    QFont stateFont_;
};

LaunchAgentRows::LaunchAgentRows(LaunchAgentListModel& model, QWidget* parent)
    : QListView(parent), model_(model) {
    setObjectName("agentList");
    setModel(&model_);
    // The view does not take ownership of a delegate; passing the list as its QObject parent is
    // what frees it.
    setItemDelegate(new Delegate(this));
    // Lets the view measure one row for all, which holds because the delegate gives every row the
    // same size.
    setUniformItemSizes(true);
    // Without selection there is still a current index, which the arrow keys move and which the
    // focus ring and keyPressEvent() use.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Without tracking, move events would arrive only while a button is held, and the hover look
    // would not follow the pointer.
    setMouseTracking(true);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // The pane scrolls, not the list: it is as tall as its rows.
    const auto refit = [this] { updateGeometry(); };
    // Only a change in the number of rows alters the height, so changes to a row's data need no
    // new layout.
    connect(&model_, &QAbstractItemModel::modelReset, this, refit);
    connect(&model_, &QAbstractItemModel::rowsInserted, this, refit);
    connect(&model_, &QAbstractItemModel::rowsRemoved, this, refit);
}

// An empty model gives height 0, so the list then takes up no room.
QSize LaunchAgentRows::sizeHint() const { return {200, model_.rowCount() * rowHeight}; }

// Asks the style for the size around the text, so the painted button has the padding a real one
// would have in the current style.
QSize LaunchAgentRows::buttonSize(const QString& title) const {
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = title;
    option.fontMetrics = QFontMetrics(buttonFont());
    const QSize text(option.fontMetrics.horizontalAdvance(title), option.fontMetrics.height());
    return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
}

// Works in the coordinates of the row rectangle it is given: paint() passes the option's,
// buttonRect() the visual one. A row without an action gets an empty rectangle, which contains no
// point and so can't be hit.
QRect LaunchAgentRows::buttonIn(const QRect& row, Button which, LaunchAgentListModel::Action action) const {
    if (action == LaunchAgentListModel::Action::none) return {};
    // The height of a one-letter button serves as the reveal button's height, so it lines up with
    // the toggle whatever the style's padding.
    const int side = buttonSize(QStringLiteral("M")).height();
    const QSize reveal(side + 6, side);
    // QRect::right() is the last pixel inside the row, hence the + 1. With a row 400 wide from 0
    // and a button 30 wide, the button covers 358 to 387 and leaves exactly 12 pixels.
    const QRect revealRect(
        QPoint(row.right() - padX - reveal.width() + 1, row.center().y() - reveal.height() / 2 + 1), reveal);
    if (which == Button::reveal) return revealRect;
    const QSize toggle = buttonSize(LaunchAgentListModel::actionTitle(action));
    return {QPoint(revealRect.left() - gap - toggle.width(), row.center().y() - toggle.height() / 2 + 1),
            toggle};
}

// The row is checked before items() is indexed, and a row outside the model yields an empty
// rectangle. The result is in viewport coordinates, like the mouse positions tested against it.
QRect LaunchAgentRows::buttonRect(int row, Button which) const {
    if (row < 0 || row >= model_.rowCount()) return {};
    return buttonIn(visualRect(model_.index(row)), which,
                    LaunchAgentListModel::actionOf(model_.items()[static_cast<std::size_t>(row)]));
}

// Gives an empty Hit between rows, on a row's text and on rows without an action. Callers
// recognise a real hit by its row.
LaunchAgentRows::Hit LaunchAgentRows::hitAt(const QPoint& at) const {
    const QModelIndex index = indexAt(at);
    if (!index.isValid()) return {};
    for (const auto which : {Button::toggle, Button::reveal})
        if (buttonRect(index.row(), which).contains(at)) return {index.row(), which};
    return {};
}

// The row is checked again here because a context menu keeps only a row number, and the model can
// shrink while the menu is open.
void LaunchAgentRows::trigger(int row, Button which) {
    if (row < 0 || row >= model_.rowCount()) return;
    if (LaunchAgentListModel::actionOf(model_.items()[static_cast<std::size_t>(row)]) ==
        LaunchAgentListModel::Action::none)
        return;
    if (which == Button::toggle) {
        // A running change blocks a further toggle but not a reveal. A callback that was not set
        // is simply skipped.
        if (!model_.busy() && toggled) toggled(row);
    } else if (revealed) {
        revealed(row);
    }
}

// Mouse moves arrive in quick succession, so nothing is repainted until the hit changes, and then
// only the row left and the row entered.
void LaunchAgentRows::setHover(const Hit& hit) {
    if (hit == hover_) return;
    const Hit before = hover_;
    hover_ = hit;
    for (const int row : {before.row, hit.row})
        if (row >= 0) viewport()->update(visualRect(model_.index(row)));
}

void LaunchAgentRows::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    pressed_ = hitAt(event->position().toPoint());
    // The sunken look needs hover_ and pressed_ to agree, so the hover is set here too. It usually
    // matches already and setHover() returns early, which is why the row is repainted separately
    // below.
    setHover(pressed_);
    if (pressed_.row >= 0) viewport()->update(visualRect(model_.index(pressed_.row)));
}

void LaunchAgentRows::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const Hit pressed = pressed_;
    // Cleared before trigger() runs, so the repaint shows the button raised and the callback finds
    // no press in progress. The copy is what the release is compared with: pressing the toggle in
    // row 2 and letting go over the one in row 3 does nothing.
    pressed_ = {};
    const Hit released = hitAt(event->position().toPoint());
    if (pressed.row >= 0) viewport()->update(visualRect(model_.index(pressed.row)));
    if (released.row >= 0 && released == pressed) trigger(released.row, released.button);
}

void LaunchAgentRows::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    setHover(hitAt(event->position().toPoint()));
}

// Tooltips are answered here because the reveal button needs a text of its own within the row.
// Returning true keeps the view's standard tooltip from appearing as well, and an empty text hides
// one left from another spot.
bool LaunchAgentRows::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QListView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = toolTipAt(help->pos());
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, viewport());
    return true;
}

// The reveal button shows only an icon, so its title takes precedence; everywhere else in the row,
// the toggle included, the model's tooltip applies.
QString LaunchAgentRows::toolTipAt(const QPoint& at) const {
    const Hit hit = hitAt(at);
    if (hit.row >= 0 && hit.button == Button::reveal) return revealTitle();
    const QModelIndex index = indexAt(at);
    return index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
}

void LaunchAgentRows::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // Otherwise the last button would keep its hover look, as no further move event reports that
    // the pointer has gone.
    setHover({});
}

void LaunchAgentRows::keyPressEvent(QKeyEvent* event) {
    // These keys are used up here when there is a current row, so the base class does not also act
    // on them. They reach only the toggle; from the keyboard, revealing goes through the context
    // menu.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        currentIndex().isValid()) {
        trigger(currentIndex().row(), Button::toggle);
        return;
    }
    QListView::keyPressEvent(event);
}

void LaunchAgentRows::contextMenuEvent(QContextMenuEvent* event) {
    // A menu opened by key has no useful pointer position, so the current row stands in, and the
    // menu opens at that row's centre.
    const QModelIndex index =
        event->reason() == QContextMenuEvent::Keyboard ? currentIndex() : indexAt(event->pos());
    if (!index.isValid()) return;
    const int row = index.row();
    const auto action = LaunchAgentListModel::actionOf(model_.items()[static_cast<std::size_t>(row)]);
    if (action == LaunchAgentListModel::Action::none) return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to outlive this function; it deletes itself on
    // closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The entry is enabled or greyed as things stand on opening. If a change starts while the menu
    // is up, trigger() still turns the toggle away.
    menu->addAction(LaunchAgentListModel::actionTitle(action), this,
                    [this, row] { trigger(row, Button::toggle); })
        ->setEnabled(!model_.busy());
    menu->addAction(revealTitle(), this, [this, row] { trigger(row, Button::reveal); });
    const QPoint at =
        event->reason() == QContextMenuEvent::Keyboard ? visualRect(index).center() : event->pos();
    // Event positions and visualRect() are relative to the viewport, not to the list widget, so
    // the viewport does the mapping.
    menu->popup(viewport()->mapToGlobal(at));
}

} // namespace havlorn
