/*
 * Shows the found big files as a list whose rows can be ticked, revealed or sent on for trashing.
 * The model keeps its own copy of the state's files and ticks, renewed by the state's signals, and
 * the delegate paints from the model's roles and also says which part of a row a point hits. The
 * view sends a click or key to the state and changes no tick itself; the new tick comes back
 * through the state's signal and repaints that row. Painting and hit-testing share the same
 * rectangle functions, so a button reacts where it is drawn.
 */
#include "Havlorn/Views/BigFiles/BigFilesModel.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/KeyboardItemView.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Reveal.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/BigFiles/BigFilesTexts.h"
#include "Havlorn/State/BigFilesState.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <iterator>

namespace havlorn {
namespace {

const QString revealText = QStringLiteral("Show in File Manager");
const QString trashText = QStringLiteral("Move to Trash");

using Kit::qs;

// A row's fonts, made once: every visible row is painted on each repaint.
struct RowFonts {
    QFont name = Fonts::sans(13);
    QFont line = Fonts::sans(11);
    QFont size = Fonts::monospacedDigits(Fonts::sans(13, QFont::DemiBold));
    // Members are made in the order they are declared, so the metrics must stay below the fonts
    // they measure.
    QFontMetrics nameMetrics{name};
    QFontMetrics lineMetrics{line};
    QFontMetrics sizeMetrics{size};
};

// Made on the first call and not at program start, because a QFont needs the application object to
// exist first.
const RowFonts& rowFonts() {
    static const RowFonts fonts;
    return fonts;
}

} // namespace

// Leaves its own pen and brush on the painter; a caller that needs the old ones saves them first,
// as the row's paint does.
void paintBigFileTick(QPainter& p, const QRectF& box, bool on, const QWidget* colours) {
    const QColor accent = Kit::color(ColorRole::accent, colours);
    if (on) {
        Kit::paintRounded(p, box, 4, accent);
        QPainterPath check;
        // The corners are fractions of the box, so the check scales with it: in a 14 by 14 box it
        // runs from about (3.5, 7.3) through (6, 9.8) to (10.6, 4.5).
        check.moveTo(box.left() + box.width() * 0.25, box.top() + box.height() * 0.52);
        check.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
        check.lineTo(box.left() + box.width() * 0.76, box.top() + box.height() * 0.32);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(check);
    } else {
        QPainterPath frame;
        // Half a point inwards on each side puts the 1-point line inside the box; on the edge
        // itself, half of it would fall outside.
        frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.setPen(QPen(Kit::color(ColorRole::secondary, colours), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(frame);
    }
}

// ---- model ---------------------------------------------------------------------

BigFilesModel::BigFilesModel(BigFilesState& state, std::function<Timestamp()> now, std::string localeID,
                             std::string home, QObject* parent)
    : QAbstractListModel(parent), state_(state), now_(std::move(now)), localeID_(std::move(localeID)),
      home_(std::move(home)) {
    connect(&state_, &BigFilesState::filesChanged, this, &BigFilesModel::reload);
    connect(&state_, &BigFilesState::selectionChanged, this, &BigFilesModel::ticksChanged);
    reload();
}

// Everything that depends on the list is replaced between the begin and end of the reset, so a
// view never reads new files with old row numbers or ticks. Emptying the folder lines also makes
// the ages be worded again.
void BigFilesModel::reload() {
    beginResetModel();
    files_ = state_.files();
    rows_.clear();
    rows_.reserve(files_.size());
    for (std::size_t i = 0; i < files_.size(); ++i)
        rows_.emplace(files_[i].path, int(i));
    ticked_ = state_.selected();
    folderLines_.assign(files_.size(), QString());
    endResetModel();
}

// Compares the ticks last shown with the state's present ones and reports just the rows that
// differ, so the scroll position and the current row stay, which a reset would lose.
void BigFilesModel::ticksChanged() {
    const std::set<std::string>& now = state_.selected();
    std::vector<std::string> changed;
    // Needs both ranges sorted alike, which two std::set of strings are. With old ticks {a, b} and
    // new ones {b, c} the result is {a, c}: one row to clear and one to tick.
    std::set_symmetric_difference(ticked_.begin(), ticked_.end(), now.begin(), now.end(),
                                  std::back_inserter(changed));
    // Must come before the signals: a view that answers dataChanged reads ticked_ through data().
    ticked_ = now;
    for (const std::string& path : changed)
        if (const auto it = rows_.find(path); it != rows_.end()) {
            // Paths without a row in the present list are passed over.
            const QModelIndex at = index(it->second);
            Q_EMIT dataChanged(at, at, {checkedRole, Qt::CheckStateRole});
        }
}

Qt::ItemFlags BigFilesModel::flags(const QModelIndex& index) const {
    // Marks the rows as checkable for accessibility; the tick itself changes through the state, as
    // this model has no setData.
    return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
}

int BigFilesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(files_.size());
}

QVariant BigFilesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(files_.size())) return {};
    const BigFile& f = files_[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return Kit::outside(f.name());
    case Qt::AccessibleTextRole:
        return Kit::outside(f.name()) + qs(", " + BigFilesTexts::bytes(f.size));
    case checkedRole:
        return ticked_.contains(f.path);
    case Qt::CheckStateRole:
        // The tick, as a screen reader reads it.
        return ticked_.contains(f.path) ? Qt::Checked : Qt::Unchecked;
    case folderLineRole: {
        // An empty string means the line is not made yet. It is worded when first asked for and
        // then kept, so its age stands still until the next reload.
        QString& line = folderLines_[std::size_t(index.row())];
        if (line.isEmpty()) line = qs(BigFilesTexts::folderLine(f, home_, now_(), localeID_));
        return line;
    }
    case sizeTextRole:
        return qs(BigFilesTexts::bytes(f.size));
    case iconNameRole:
        return state_.iconName(f);
    default:
        return {};
    }
}

// ---- delegate ------------------------------------------------------------------

QRect BigFileRowDelegate::tickRect(const QRect& row) {
    // For a row at (0, 0) sized 400 by 46, center().y() is 22, so the tick covers x 2 to 15 and y
    // 15 to 28.
    return {row.left() + 2, row.center().y() - 7, 14, 14};
}

QRect BigFileRowDelegate::trashRect(const QRect& row) {
    // The + 1 is there because QRect::right() is the last pixel inside. In a row 400 wide right()
    // is 399, so the button covers x 376 to 397 and leaves 2 pixels free.
    return {row.right() - 2 - button + 1, row.center().y() - button / 2, button, button};
}

QRect BigFileRowDelegate::revealRect(const QRect& row) { return trashRect(row).translated(-(button + 4), 0); }

// Both buttons are tested before the tick, so they win if a very narrow row makes the areas
// overlap. The 4-pixel gap between the buttons belongs to neither and gives none.
BigFileRowDelegate::Part BigFileRowDelegate::partAt(const QRect& row, const QPoint& point) {
    if (revealRect(row).contains(point)) return Part::reveal;
    if (trashRect(row).contains(point)) return Part::trash;
    // The area that reacts is larger than the drawn tick: 22 by 26 instead of 14 by 14.
    if (tickRect(row).adjusted(-4, -6, 4, 6).contains(point)) return Part::tick;
    return Part::none;
}

QSize BigFileRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // The same for every row, which the list's uniform item sizes rely on.
    return {200, rowHeight};
}

void BigFileRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QPainter& p = *painter;
    const QWidget* colours = option.widget;
    const QRect row = option.rect;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    // The hairline above every row.
    p.setPen(QPen(Kit::color(ColorRole::cardStroke, colours), 1));
    // The half point centres the line on the row's first pixel line; the hover fill starts 2
    // points down and leaves it uncovered.
    p.drawLine(QPointF(row.left(), row.top() + 0.5), QPointF(row.right() + 1, row.top() + 0.5));
    if (option.state & QStyle::State_MouseOver)
        Kit::paintRounded(p, QRectF(row).adjusted(0, 2, 0, -1), 6, Kit::color(ColorRole::hoverFill, colours));

    paintBigFileTick(p, tickRect(row), index.data(BigFilesModel::checkedRole).toBool(), colours);

    const qreal dpr = p.device()->devicePixelRatioF();
    const QRect iconBox(tickRect(row).right() + 1 + 10, row.center().y() - icon / 2, icon, icon);
    const QString iconName = index.data(BigFilesModel::iconNameRole).toString();
    IconCache& cache = IconCache::shared();
    // Without a name, or with one the cache can't resolve, the row gets a document symbol, 4
    // points smaller than an icon.
    const QPixmap image =
        !iconName.isEmpty() && cache.resolves(iconName)
            ? cache.pixmap(iconName, icon, dpr)
            : SymbolIcon::pixmap("doc.text", icon - 4, Kit::color(ColorRole::secondary, colours), dpr);
    // The pixmap counts device pixels: 52 of them at a ratio of 2 are 26 points. The smaller
    // symbol is centred in the same box by this size.
    const QSizeF logical = QSizeF(image.size()) / image.devicePixelRatio();
    p.drawPixmap(
        QRectF(QPointF(iconBox.center()) - QPointF(logical.width() / 2, logical.height() / 2), logical),
        image, QRectF(image.rect()));

    const QRect reveal = revealRect(row);
    const QRect trash = trashRect(row);
    const QColor secondary = Kit::color(ColorRole::secondary, colours);
    SymbolIcon::paint(p, QRectF(reveal).adjusted(4, 4, -4, -4), "magnifyingglass", secondary);
    SymbolIcon::paint(p, QRectF(trash).adjusted(4, 4, -4, -4), "trash",
                      Kit::toQColor(BigFilesTexts::dangerRed));

    const RowFonts& fonts = rowFonts();
    const QFont& sizeFont = fonts.size;
    const QString size = index.data(BigFilesModel::sizeTextRole).toString();
    // The size is measured first and gets its full width; the name and folder line share what is
    // left.
    const int sizeWidth = fonts.sizeMetrics.horizontalAdvance(size);
    const int sizeRight = reveal.left() - 10;
    p.setFont(sizeFont);
    p.setPen(Kit::color(ColorRole::primary, colours));
    p.drawText(QRect(sizeRight - sizeWidth, row.top(), sizeWidth, row.height()),
               Qt::AlignVCenter | Qt::AlignRight, size);
    if (auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        Kit::paintRowFocusRing(p, view, option, index);

    const int textLeft = iconBox.right() + 1 + 10;
    // In a row 400 wide the text starts at 62 and the size ends at 340, so a size 50 wide leaves
    // 340 - 50 - 6 - 62 = 222. A row too narrow gives 0 and not a negative width.
    const int textWidth = std::max(0, sizeRight - sizeWidth - 6 - textLeft);
    const QFont& nameFont = fonts.name;
    const QFont& lineFont = fonts.line;
    const QFontMetrics& nameMetrics = fonts.nameMetrics;
    const QFontMetrics& lineMetrics = fonts.lineMetrics;
    // Both text lines and the 1-pixel gap are centred as one block: with heights of 16 and 14 it
    // is 31 high.
    const int block = nameMetrics.height() + 1 + lineMetrics.height();
    const int top = row.center().y() - block / 2 + 1;
    p.setFont(nameFont);
    p.drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, textWidth));
    p.setFont(lineFont);
    p.setPen(secondary);
    // Cut at the head: the end of the path and the age stay.
    p.drawText(QRect(textLeft, top + nameMetrics.height() + 1, textWidth, lineMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               lineMetrics.elidedText(index.data(BigFilesModel::folderLineRole).toString(), Qt::ElideLeft,
                                      textWidth));
    p.restore();
}

// ---- list ----------------------------------------------------------------------

BigFilesList::BigFilesList(BigFilesState& state, BigFilesModel* model, QWidget* parent)
    : QListView(parent), state_(state), model_(model) {
    setObjectName("bigFilesList");
    // The list takes ownership, so the model may be created without a parent and goes with the
    // list.
    model_->setParent(this);
    setModel(model_);
    setItemDelegate(new BigFileRowDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setAccessibleName(QStringLiteral("Big files"));
    // Up and Down walk the files, Space ticks one, Delete asks to move it to
    // the Trash, the menu key opens its menu.
    Kit::makeKeyboardItemView(this);
    // A click ticks or trashes a row and leaves the keyboard where it was.
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover); // the row under the pointer gets its fill
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Only a reset changes the number of rows; a changed tick leaves the height alone.
    connect(model_, &QAbstractItemModel::modelReset, this, &BigFilesList::fit);
    fit();
}

QStringList BigFilesList::menuTexts() { return {revealText, trashText}; }

void BigFilesList::setMaxVisibleRows(int rows) {
    // At least one row, so a limit of 0 or less can't close the list.
    maxRows_ = std::max(1, rows);
    fit();
}

QSize BigFilesList::sizeHint() const {
    // Three files give 138, twenty give 8 * 46 = 368 with the default limit, and an empty list
    // gives 0.
    const int rows = std::min(model_->rowCount(), maxRows_);
    return {200, rows * BigFileRowDelegate::rowHeight};
}

// The height is fixed to the rows shown, so it has to be set again whenever the row count or the
// limit changes.
void BigFilesList::fit() {
    setFixedHeight(sizeHint().height());
    updateGeometry();
}

void BigFilesList::mousePressEvent(QMouseEvent* event) {
    // Rows act on release; the press only stops the list from selecting.
    event->accept();
}

void BigFilesList::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void BigFilesList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid()) return;
    // The event, indexAt and visualRect all use viewport coordinates, so the point goes to partAt
    // unchanged even when the list is scrolled.
    act(at, BigFileRowDelegate::partAt(visualRect(at), event->position().toPoint()));
}

void BigFilesList::act(const QModelIndex& index, BigFileRowDelegate::Part part) {
    // Copied: an action may replace the model's list.
    const BigFile file = model_->file(index.row());
    switch (part) {
    case BigFileRowDelegate::Part::reveal:
        Reveal::showItems({QString::fromStdString(file.path)});
        break;
    case BigFileRowDelegate::Part::trash:
        state_.confirm({file});
        break;
    case BigFileRowDelegate::Part::tick:
    // A click on the icon, the name or any other place outside the buttons ticks the row too.
    case BigFileRowDelegate::Part::none:
        state_.toggle(file);
        break;
    }
}

void BigFilesList::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex at = indexAt(event->pos());
    if (at.isValid()) openMenu(at, event->globalPos());
}

void BigFilesList::openMenu(const QModelIndex& index, const QPoint& global) {
    // Copied into the menu's actions: popup() returns at once, and the list may have been replaced
    // by the time an action is chosen.
    const BigFile file = model_->file(index.row());
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(revealText, this, [file] { Reveal::showItems({QString::fromStdString(file.path)}); });
    menu->addAction(trashText, this, [this, file] { state_.confirm({file}); });
    menu->popup(global);
}

void BigFilesList::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (const auto at = Kit::menuKeyPoint(this, event)) return openMenu(current, *at);
    // The keypad modifier isn't tested, so Delete on the keypad works as well. With Ctrl, Alt or
    // Shift held the key goes to the base class.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (current.isValid() && plain && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Delete)) {
        act(current,
            event->key() == Qt::Key_Space ? BigFileRowDelegate::Part::tick : BigFileRowDelegate::Part::trash);
        // The tick said as it changes: Qt tells no check of an item.
        if (event->key() == Qt::Key_Space && QAccessible::isActive())
            if (auto* iface = QAccessible::queryAccessibleInterface(this))
                if (auto* table = iface->tableInterface())
                    if (auto* cell = table->cellAt(current.row(), 0)) {
                        QAccessible::State changed;
                        // Names the state that changed, not its new value; a screen reader then
                        // asks the row, which is why this follows act().
                        changed.checked = true;
                        QAccessibleStateChangeEvent ticked(cell, changed);
                        QAccessible::updateAccessibility(&ticked);
                    }
        return;
    }
    QListView::keyPressEvent(event);
}

bool BigFilesList::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex at = indexAt(help->pos());
        const auto part = at.isValid() ? BigFileRowDelegate::partAt(visualRect(at), help->pos())
                                       : BigFileRowDelegate::Part::none;
        if (part == BigFileRowDelegate::Part::reveal)
            QToolTip::showText(help->globalPos(), revealText, viewport());
        else if (part == BigFileRowDelegate::Part::trash)
            QToolTip::showText(help->globalPos(), trashText, viewport());
        else
            QToolTip::hideText();
        // Handled here even where no tip is shown, so the base class doesn't look for a tip of its
        // own.
        return true;
    }
    return QListView::viewportEvent(event);
}

} // namespace havlorn
