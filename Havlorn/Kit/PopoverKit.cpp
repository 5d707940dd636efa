/*
 * Builds and paints the pieces a popover is stacked from: a card column, a large figure with pill
 * and caption, a faint icon, a small line chart, key and value rows, and text links. Setters store
 * new content and ask for a repaint, and for a new layout where the size may change; the paint
 * methods read the stored content and resolve colours then. Size hints and painting use the same
 * paddings and gaps, so a change to one needs the same change in the other. TextButton tracks the
 * hover state that its two subclasses paint from.
 */
#include "Havlorn/Kit/PopoverKit.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/KitGeometry.h"
#include "Havlorn/Model/KitTexts.h"

#include <QBoxLayout>
#include <QEnterEvent>
#include <QPainter>
#include <QPainterPath>

namespace havlorn {

// --- PopCard

PopCard::PopCard(QWidget* parent) : Card(14, parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(14, 14, 14, 14);
    column_->setSpacing(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Widgets stack from top to bottom in the order they are added, and the layout makes them children
// of the card.
void PopCard::addWidget(QWidget* child) { column_->addWidget(child); }

// --- PopHero

class PopHero::FigureLine : public QWidget {
  public:
    explicit FigureLine(QWidget* parent) : QWidget(parent) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Painted: its name is what it shows.
        Kit::setAccessibleRole(this, QAccessible::StaticText);
    }
    void set(const QString& value, const QString& unit) {
        if (value == value_ && unit == unit_) return;
        // Both hints are computed from value_ and unit_, so they must be taken before these are
        // overwritten, or the comparison below would find no difference.
        const QSize hint = sizeHint(), least = minimumSizeHint();
        value_ = value;
        unit_ = unit;
        setAccessibleName(unit.isEmpty() ? value : value + QLatin1Char(' ') + unit);
        // A tick's new figure mostly keeps its width: lay the popover out again only when it does not.
        if (sizeHint() != hint || minimumSizeHint() != least) updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        return {QFontMetrics(figureFont(26)).horizontalAdvance(value_) + unitWidth(), height26()};
    }
    // The value's width is left out because painting can shrink and cut it: the unit keeps its
    // full width and the figure at least 20 px.
    QSize minimumSizeHint() const override { return {unitWidth() + 20, height26()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The unit is served first and the figure gets the rest: 100 px wide with a unit of 24 px,
        // gap included, leaves 76.
        const int room = width() - unitWidth();
        // Shrink to fit down to 60 % of 26 px, then cut short.
        qreal size = 26;
        QFont figure = figureFont(size);
        // Tries 26, 25 and so on down to 16, then 15.6, where the max stops the last step from
        // going below the limit and the loop ends even if the text is still too wide.
        while (size > 26 * 0.6 && QFontMetrics(figure).horizontalAdvance(value_) > room) {
            size = std::max(26 * 0.6, size - 1);
            figure = figureFont(size);
        }
        const QFontMetrics fm(figure);
        const QString shown = fm.elidedText(value_, Qt::ElideRight, room);
        // Taken from the full-size font whatever the figure shrank to, so the figure and its unit
        // stand on the same line and do not move up or down as the value changes.
        const int baseline = QFontMetrics(figureFont(26)).ascent();
        p.setFont(figure);
        p.setPen(Kit::color(ColorRole::primary, this));
        p.drawText(QPointF(0, baseline), shown);
        if (!unit_.isEmpty()) {
            p.setFont(unitFont());
            p.setPen(Kit::color(ColorRole::secondary, this));
            // Follows the text as drawn, shrunk or cut, with the 4 px gap that unitWidth() counts.
            p.drawText(QPointF(fm.horizontalAdvance(shown) + 4, baseline), unit_);
        }
    }

  private:
    static QFont figureFont(qreal points) { return Fonts::monospacedDigits(Fonts::figure(points)); }
    static QFont unitFont() { return Fonts::sans(15, QFont::DemiBold); }
    static int height26() { return QFontMetrics(figureFont(26)).height(); }
    int unitWidth() const {
        return unit_.isEmpty() ? 0 : QFontMetrics(unitFont()).horizontalAdvance(unit_) + 4;
    }
    QString value_, unit_;
};

class PopHero::PillView : public QWidget {
  public:
    explicit PillView(QWidget* parent) : QWidget(parent) {
        setFont(Fonts::sans(10.5, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        Kit::setAccessibleRole(this, QAccessible::StaticText);
    }
    void set(std::optional<Pill> pill) {
        // shown_ lets the first call through even without a pill: pill_ starts empty, so the
        // comparison alone would find nothing new and the widget would not be hidden.
        if (shown_ && pill.has_value() == pill_.has_value() &&
            (!pill || (pill->text == pill_->text && pill->color == pill_->color)))
            return;
        shown_ = true;
        pill_ = std::move(pill);
        setAccessibleName(pill_ ? pill_->text : QString());
        setVisible(pill_.has_value());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        if (!pill_) return {0, 0};
        const QFontMetrics fm(font());
        // The 12 is 6 px of padding on each side and the 4 is the gap between icon and text, the
        // same numbers paintEvent places them by.
        return {12 + iconSide() + 4 + fm.horizontalAdvance(pill_->text), fm.height() + 4};
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (!pill_) return;
        QPainter p(this);
        ColorRef back = pill_->color;
        // Multiplies the colour's own opacity, so a pill colour that is already translucent gets a
        // fainter ground.
        back.opacity *= 0.18;
        Kit::paintRounded(p, QRectF(rect()), 5, Kit::resolve(back, this));
        const QColor fore = Kit::resolve(pill_->color, this);
        const int side = iconSide();
        SymbolIcon::paint(p, QRectF(6, (height() - side) / 2.0, side, side), "exclamationmark.triangle.fill",
                          fore);
        p.setPen(fore);
        p.drawText(rect().adjusted(6 + side + 4, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft, pill_->text);
    }

  private:
    static int iconSide() { return SymbolIcon::sideForPoints(10.5); }
    bool shown_ = false; // set at least once
    std::optional<Pill> pill_;
};

PopHero::PopHero(const QString& value, const QString& unit, std::optional<Pill> pill, const QString& caption,
                 QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    figure_ = new FigureLine(this);
    pill_ = new PillView(this);
    // Made without a parent; adding it to the layout gives it one.
    caption_ = Kit::plainLabel(QString(), Fonts::sans(11), ColorRole::secondary);
    caption_->setMaxLines(2);
    column->addWidget(figure_);
    column->addWidget(pill_, 0, Qt::AlignLeft);
    column->addWidget(caption_);
    row->addLayout(column, 1);
    // The caller may pass null for no trailing widget; otherwise the hero becomes its parent and
    // so deletes it.
    if (trailing) row->addWidget(trailing, 0, Qt::AlignTop);
    set(value, unit, std::move(pill), caption);
}

void PopHero::set(const QString& value, const QString& unit, std::optional<Pill> pill,
                  const QString& caption) {
    // The figure and the pill compare with what they hold and return early, so calling this on
    // each tick with unchanged values is cheap.
    figure_->set(value, unit);
    pill_->set(std::move(pill));
    caption_->setText(caption);
    caption_->setVisible(!caption.isEmpty());
}

// --- FaintIcon

FaintIcon::FaintIcon(std::string symbol, ColorRef tint, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint) {
    setFixedSize(40, 40);
}

void FaintIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ColorRef back = tint_, fore = tint_;
    // Both start from the tint and scale its opacity: an opaque tint gives a ground at 0.12 and a
    // symbol at 0.55, a tint at 0.5 gives 0.06 and 0.275.
    back.opacity *= 0.12;
    fore.opacity *= 0.55;
    Kit::paintRounded(p, QRectF(rect()), 10, Kit::resolve(back, this));
    // The symbol is centred by halving what its side leaves of the fixed 40 px.
    const int side = SymbolIcon::sideForPoints(22);
    SymbolIcon::paint(p, QRectF((40 - side) / 2.0, (40 - side) / 2.0, side, side), symbol_,
                      Kit::resolve(fore, this));
}

// --- MiniSpark

MiniSpark::MiniSpark(std::vector<double> values, ColorRef tint, std::optional<double> top, QWidget* parent)
    : QWidget(parent), values_(std::move(values)), tint_(tint), top_(top) {
    setFixedSize(120, 34);
}

void MiniSpark::setValues(std::vector<double> values) {
    // The widget has a fixed size, so new values need a repaint at most, and equal ones not even
    // that.
    if (values == values_) return;
    values_ = std::move(values);
    update();
}

void MiniSpark::paintEvent(QPaintEvent*) {
    const auto path = MiniSparkGeometry::path(values_, top_, width(), height());
    // A line needs two points; returning here also keeps front() below from being called on an
    // empty list.
    if (path.points.size() < 2) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath line;
    line.moveTo(path.points.front().x, path.points.front().y);
    for (std::size_t i = 1; i < path.points.size(); ++i)
        line.lineTo(path.points[i].x, path.points[i].y);
    QPen pen(Kit::resolve(tint_, this), 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt's default limit is 2; the higher one lets steep peaks keep a longer point.
    pen.setMiterLimit(10);
    p.strokePath(line, pen);
}

// --- PopListTitle

PopListTitle::PopListTitle(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 0);
    row->addWidget(Kit::plainLabel(title, Fonts::sans(11.5, QFont::DemiBold), ColorRole::secondary));
}

// --- TextButton

TextButton::TextButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    // A link the keyboard reaches too, with the ring that shows it has the focus.
    setFocusPolicy(Qt::TabFocus);
    // Has Qt repaint the button as the pointer enters and leaves.
    setAttribute(Qt::WA_Hover);
    Kit::addFocusRing(this, 6);
}

void TextButton::enterEvent(QEnterEvent* event) {
    // Kept for the subclasses' paintEvent, which picks its colours by it.
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TextButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// --- MoreLink

MoreLink::MoreLink(std::int64_t count, std::function<void()> action, QWidget* parent) : TextButton(parent) {
    setFont(Fonts::sans(11));
    // An empty function would throw when called, so it is not connected. The lambda holds its own
    // copy, which lives as long as the connection.
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    setCount(count);
}

void MoreLink::setCount(std::int64_t count) {
    // No text for a count means there is nothing to link to: the link is emptied and hidden, and a
    // later count with a text shows it again.
    const auto text = moreLinkText(count);
    setText(text ? QString::fromStdString(*text) : QString());
    setVisible(text.has_value());
    updateGeometry();
}

QSize MoreLink::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 2, fm.height()};
}

void MoreLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Kit::color(hovered_ ? ColorRole::primary : ColorRole::secondary, this));
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// --- KeyValueRow

KeyValueRow::KeyValueRow(const QString& key, const QString& value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(Kit::plainLabel(key, Fonts::sans(12), ColorRole::secondary));
    // Takes the spare width, so the key stays at the left edge and the value at the right.
    row->addStretch(1);
    value_ =
        Kit::plainLabel(value, Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)), ColorRole::primary);
    row->addWidget(value_);
}

void KeyValueRow::setValue(const QString& value) { value_->setText(value); }

// --- PopSectionHeader

PopSectionHeader::PopSectionHeader(const QString& title, std::function<void()> action, QWidget* parent)
    : TextButton(parent) {
    setFont(Fonts::sans(13, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (action) connect(this, &QAbstractButton::clicked, this, [action] { action(); });
    setTitle(title);
}

void PopSectionHeader::setTitle(const QString& title) {
    setText(title);
    // The tooltip is derived from the title, so changing the text without this method would leave
    // the old one behind.
    setToolTip(QString::fromStdString(sectionHeaderHelp(title.toStdString())));
    updateGeometry();
}

QSize PopSectionHeader::sizeHint() const {
    const QFontMetrics fm(font());
    // Padding, text, gap, chevron, padding: a text of 60 px and a chevron of 12 give 4 + 60 + 4 +
    // 12 + 4 = 84.
    return {4 + fm.horizontalAdvance(text()) + 4 + SymbolIcon::sideForPoints(10) + 4, fm.height() + 4};
}

void PopSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    // The hover fill covers the label, not the row's flexible space.
    const int labelWidth = std::min(width(), sizeHint().width());
    if (hovered_)
        Kit::paintRounded(p, QRectF(0, 0, labelWidth, height()), 6, Kit::color(ColorRole::hoverFill, this));
    const QColor fore = Kit::color(hovered_ ? ColorRole::primary : ColorRole::secondary, this);
    p.setPen(fore);
    p.drawText(QRect(4, 0, width() - 4, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    const int side = SymbolIcon::sideForPoints(10);
    // Set after the text is drawn, so it dims just the chevron while the pointer is elsewhere.
    p.setOpacity(hovered_ ? 1.0 : 0.5);
    SymbolIcon::paint(p, QRectF(4 + fm.horizontalAdvance(text()) + 4, (height() - side) / 2.0, side, side),
                      "chevron.right", fore);
}

} // namespace havlorn
