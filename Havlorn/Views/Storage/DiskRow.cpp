/*
 * Paints the list's rows and answers their clicks and tooltips from one shared geometry, so the
 * box drawn is the box that reacts. The delegate keeps no ticks of its own: painting reads them
 * from the storage state, and a click on a box changes them there. What a row shows depends on
 * whether the model gives a section, a group or an item for its index. Sizes and growth are placed
 * from the right edge first, and the titles get the width that remains.
 */
#include "Havlorn/Views/Storage/DiskRow.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Storage/RecommendationsModel.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace havlorn {

namespace {

using Kit::qs;

// Null for an invalid index or another model, a proxy included: such rows are not painted and take
// no ticks.
const RecommendationsModel* modelOf(const QModelIndex& index) {
    return dynamic_cast<const RecommendationsModel*>(index.model());
}

// Decides whether a group's box looks enabled; one actionable item is enough.
bool anyActionable(const DiskItemGroup& group) {
    return std::any_of(group.items.begin(), group.items.end(),
                       [](const DiskItem& i) { return i.isActionable(); });
}

// The enabled flag only fades the edge of an empty box to half its alpha; a ticked box looks the
// same either way.
void paintBox(QPainter& p, const QRectF& box, bool on, bool enabled, const QWidget* widget) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Kit::color(ColorRole::accent, widget);
    QColor edge = Kit::color(ColorRole::tertiary, widget);
    if (!enabled) edge.setAlphaF(edge.alphaF() * 0.5);
    p.setPen(on ? Qt::NoPen : QPen(edge, 1.2));
    p.setBrush(on ? accent : Qt::transparent);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    if (on) {
        QPainterPath tick;
        // The tick's points are fractions of the box, so it scales with it. In a box of 16 by 16
        // it runs from (4, 8) down to (6.88, 11.52) and up to (12.48, 4.8).
        tick.moveTo(box.left() + box.width() * 0.25, box.center().y());
        tick.lineTo(box.left() + box.width() * 0.43, box.bottom() - box.height() * 0.28);
        tick.lineTo(box.right() - box.width() * 0.22, box.top() + box.height() * 0.3);
        p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    p.restore();
}

// The background is the symbol's own colour at 16% alpha. The inset of 6 on each side leaves a 16
// pixel symbol in the 28 pixel badges drawn below.
void paintBadge(QPainter& p, const QRectF& r, const std::string& symbol, ColorRole role,
                const QWidget* widget) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = Kit::color(role, widget);
    fill.setAlphaF(0.16);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(r, 7, 7);
    SymbolIcon::paint(p, r.adjusted(6, 6, -6, -6), symbol, Kit::color(role, widget));
    p.restore();
}

} // namespace

DiskRowDelegate::DiskRowDelegate(AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), state_(state) {}

// Centred by the row's integer middle: in a row at y 0 and 52 high the middle is 25, so the box
// covers y 17 to 32.
QRect DiskRowDelegate::tickRect(const QRect& row) { return {row.left() + 4, row.center().y() - 8, 16, 16}; }

// The target for clicks is larger than the box drawn: 4 more pixels at each side and 8 above and
// below, so 24 by 32. It reaches the row's left edge, and the first check keeps points outside the
// row out.
DiskRowDelegate::Area DiskRowDelegate::areaAt(const QRect& row, const QPoint& point, int) {
    if (!row.contains(point)) return Area::none;
    if (tickRect(row).adjusted(-4, -8, 4, 8).contains(point)) return Area::tick;
    return Area::body;
}

// Being actionable is asked first, so a blocked text shows only for an item that cannot be ticked.
QString DiskRowDelegate::tickTooltip(const DiskItem& item) {
    if (item.isActionable()) return QStringLiteral("Tick to include in the cleanup");
    if (item.blocked) return qs(*item.blocked);
    return QStringLiteral("Report only: no action");
}

// Groups are 40 high, between a section's 34 and an item's 52. An index from another model gets
// the item height.
QSize DiskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = modelOf(index);
    const int height = model && model->kind(index) == RecommendationsModel::Kind::section ? sectionHeight
                       : model && model->kind(index) == RecommendationsModel::Kind::group ? 40
                                                                                          : itemHeight;
    return {option.rect.width(), height};
}

// Sizes change as scans come and go and stand in a column: digits of one width.
QFont DiskRowDelegate::sizesFont() {
    QFont font = Fonts::sans(TextStyle::callout);
    font.setWeight(QFont::Medium);
    return Fonts::monospacedDigits(font);
}
QFont DiskRowDelegate::figuresFont() { return Fonts::monospacedDigits(Fonts::sans(TextStyle::callout)); }
QFont DiskRowDelegate::growthFont() { return Fonts::monospacedDigits(Fonts::sans(TextStyle::caption2)); }

void DiskRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    const auto* model = modelOf(index);
    if (!model) return;
    const QWidget* widget = option.widget;
    QPainter& p = *painter;
    // Every return from here on must restore the painter, or this row's pen and font would leak
    // into the next one.
    p.save();
    const QRect r = option.rect;
    const QColor primary = Kit::color(ColorRole::primary, widget);
    const QColor secondary = Kit::color(ColorRole::secondary, widget);

    // Headers return before the selection fill and the box, so a section is never drawn as
    // selected or tickable.
    if (model->kind(index) == RecommendationsModel::Kind::section) {
        const RecommendationGroup* section = model->section(index);
        p.setFont(Fonts::sans(TextStyle::headline));
        p.setPen(primary);
        p.drawText(r.adjusted(4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, qs(section->title()));
        p.setFont(figuresFont());
        p.setPen(secondary);
        p.drawText(r.adjusted(4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight, qs(section->figures()));
        p.restore();
        return;
    }

    if (option.state & QStyle::State_Selected) {
        QColor fill = Kit::color(ColorRole::accent, widget);
        fill.setAlphaF(0.16);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 6, 6);
    }
    const std::set<std::string>& ticked = state_.disk().ticked();
    const QRect box = tickRect(r);
    const QFont sizeFont = sizesFont();
    QFont titleFont = Fonts::sans(TextStyle::body);
    titleFont.setWeight(QFont::Medium);

    if (const DiskItemGroup* group = model->group(index)) {
        paintBox(p, box, allTicked(*group, ticked), anyActionable(*group), widget);
        paintBadge(p, QRectF(box.right() + 10, r.center().y() - 14, 28, 28), "square.stack.3d.up",
                   StoragePalette::color(DiskCategory::buildOutput), widget);
        // The badge starts 10 after the box and is 28 wide, which leaves a gap of 10 before the
        // text. Item rows use the same offset, so titles line up.
        const int textLeft = box.right() + 48;
        const QString size = qs(DiskSize::text(group->uniqueBytes()));
        p.setFont(sizeFont);
        p.setPen(primary);
        p.drawText(r.adjusted(0, 0, -10, 0), Qt::AlignVCenter | Qt::AlignRight, size);
        // The 20 is the right margin of 10 plus a gap of 10 between title and size. A size 50 wide
        // thus takes 70 from the title.
        const int sizeWidth = QFontMetrics(sizeFont).horizontalAdvance(size) + 20;
        p.setFont(titleFont);
        p.drawText(QRect(textLeft, r.top(), r.right() - textLeft - sizeWidth, r.height()),
                   Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(titleFont).elidedText(qs(group->title), Qt::ElideRight,
                                                      r.right() - textLeft - sizeWidth));
        p.restore();
        return;
    }

    const DiskItem* item = model->item(index);
    if (!item) {
        p.restore();
        return;
    }
    // Empty before the first result; both the growth lookup and the path's display take it.
    const std::string home = state_.disk().result() ? state_.disk().result()->home : std::string();
    paintBox(p, box, ticked.contains(item->id), item->isActionable(), widget);
    paintBadge(p, QRectF(box.right() + 10, r.center().y() - 14, 28, 28), StoragePalette::symbolName(*item),
               StoragePalette::color(item->category), widget);
    const int textLeft = box.right() + 48;

    // Right end: size, then the growth badge before it.
    const QString size = qs(DiskSize::text(item->uniqueBytes));
    p.setFont(sizeFont);
    p.setPen(primary);
    // The size has a fixed column of 64 however short its text is, so the growth badges of
    // different rows end at the same x.
    const QRect sizeRect(r.right() - 10 - 64, r.top(), 64, r.height());
    p.drawText(sizeRect, Qt::AlignVCenter | Qt::AlignRight, size);
    int right = sizeRect.left() - 8;
    if (const auto& growth = state_.disk().growth())
        if (const auto grew = growth->grew(*item, home); grew && *grew > 0) {
            // Only real growth gets a badge: an item without a comparison, or one that shrank or
            // stayed equal, shows none. The test for a positive value also makes the cast to
            // unsigned sound.
            const QFont small = growthFont();
            p.setFont(small);
            p.setPen(Kit::textColor(ColorRole::statusAmber, widget));
            const QString text =
                QStringLiteral("\u2191 ") + qs(DiskSize::text(static_cast<std::uint64_t>(*grew)));
            const int w = QFontMetrics(small).horizontalAdvance(text);
            p.drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, text);
            // The badge takes its own width and a gap of 8 from the text. A badge 60 wide moves
            // the limit 68 to the left.
            right -= w + 8;
        }
    // In a narrow row the right end can pass the text's start; zero then stands in for a negative
    // width.
    const int width = std::max(0, right - textLeft);

    const bool third = item->blocked || !item->reasons.empty();
    const int lineHeight = 16;
    // The lines are centred as a block. In a row at y 0 and 52 high, three lines start at 25 - 24
    // = 1, the path follows at 18 and the note at 34, ending at 50. With two lines the block
    // starts at 9.
    int y = r.center().y() - (third ? lineHeight * 3 : lineHeight * 2) / 2;
    p.setFont(titleFont);
    p.setPen(primary);
    const QFontMetrics titleMetrics(titleFont);
    // The capsule's width is set aside before the label is cut, so a long name cannot push it out.
    // With 300 available and a capsule of 60, the label gets at most 234.
    const int capsuleWidth = SafetyCapsule::sizeFor(item->safety).width();
    const QString label =
        titleMetrics.elidedText(qs(item->label), Qt::ElideRight, std::max(0, width - capsuleWidth - 6));
    p.drawText(QRect(textLeft, y, width, lineHeight + 2), Qt::AlignVCenter | Qt::AlignLeft, label);
    // Placed by the width of the label as cut, so it follows the visible text with a gap of 6
    // instead of standing in a column.
    SafetyCapsule::paint(
        p, QRectF(textLeft + titleMetrics.horizontalAdvance(label) + 6, y + 1, capsuleWidth, lineHeight - 1),
        item->safety, widget);
    y += lineHeight + 1;
    const QFont caption = Fonts::sans(TextStyle::caption);
    p.setFont(caption);
    p.setPen(secondary);
    // Docker items carry a made-up address instead of a folder, so the engine is named. Real paths
    // are cut in the middle, which keeps both their start and their last folder readable.
    const QString where = item->path.starts_with("docker://")
                              ? QStringLiteral("Docker engine")
                              : Kit::outside(HomePath::display(item->path, home));
    p.drawText(QRect(textLeft, y, width, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(caption).elidedText(where, Qt::ElideMiddle, width));
    if (third) {
        y += lineHeight;
        const QFont small = Fonts::sans(TextStyle::caption2);
        p.setFont(small);
        QString text;
        int left = textLeft;
        // A blocked item shows why it is blocked in place of its reasons; there is no room for
        // both.
        if (item->blocked) {
            const QColor amber = Kit::textColor(ColorRole::statusAmber, widget);
            p.setPen(amber);
            // The kit's hand: an emoji would need an emoji font.
            const int side = SymbolIcon::sideForPoints(pointSize(TextStyle::caption2));
            SymbolIcon::paint(p, QRectF(left, y + (lineHeight - side) / 2.0, side, side), "hand.raised",
                              amber);
            left += side + 3;
            text = qs(*item->blocked);
        } else {
            for (std::size_t i = 0; i < item->reasons.size(); ++i)
                text += (i ? QStringLiteral(" \u00b7 ") : QString()) + qs(item->reasons[i]);
        }
        // The symbol, when drawn, has already moved the left edge, and its share comes off the
        // text's width here.
        const int room = std::max(0, width - (left - textLeft));
        p.drawText(QRect(left, y, room, lineHeight), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetrics(small).elidedText(text, Qt::ElideRight, room));
    }
    p.restore();
}

// Items that cannot be ticked do not count: with two ticked items and one blocked, the group is
// ticked. A group with no actionable item gives false, where a plain "all of" test would give
// true.
bool DiskRowDelegate::allTicked(const DiskItemGroup& group, const std::set<std::string>& ticked) {
    bool any = false;
    for (const DiskItem& item : group.items) {
        if (!item.isActionable()) continue;
        any = true;
        if (!ticked.contains(item.id)) return false;
    }
    return any;
}

// Only a left release inside the tick area is acted on. Other event types keep the standard
// handling, while other releases return false without reaching it.
bool DiskRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto* rows = dynamic_cast<const RecommendationsModel*>(model);
    if (!rows || mouse->button() != Qt::LeftButton ||
        areaAt(option.rect, mouse->position().toPoint(), 0) != Area::tick)
        return false;
    if (const DiskItem* item = rows->item(index)) {
        state_.disk().toggle(*item);
        return true;
    }
    if (const DiskItemGroup* group = rows->group(index)) {
        // The group's whole item list is handed over, including items that are not actionable.
        state_.disk().toggleAll(group->items);
        return true;
    }
    return false;
}

// Only item rows have tooltips of their own; sections, groups and other help events go to the base
// class.
bool DiskRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* rows = dynamic_cast<const RecommendationsModel*>(index.model());
    const DiskItem* item = rows ? rows->item(index) : nullptr;
    if (!item || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Area area = areaAt(option.rect, event->pos(), 0);
    // The growth tip answers in a fixed band from 200 to 80 pixels before the right edge, not by
    // the badge's measured width. The badge ends 82 pixels before that edge, so the band covers
    // its end, and it applies only while the item has grown.
    QString tip;
    if (area == Area::tick)
        tip = tickTooltip(*item);
    else if (const auto& growth = state_.disk().growth();
             growth && state_.disk().result() &&
             growth->grew(*item, state_.disk().result()->home).value_or(0) > 0 &&
             event->pos().x() > option.rect.right() - 200 && event->pos().x() < option.rect.right() - 80)
        tip = QStringLiteral("Grew since the last scan");
    // Leaving the box or badge within one row must take the old tip away. Returning true marks the
    // event as handled, so no other tip is looked up.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    QToolTip::showText(event->globalPos(), tip, view);
    return true;
}

} // namespace havlorn
