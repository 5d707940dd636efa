#include "Havlorn/Kit/Label.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/ShapedTexts.h"
#include "HavlornLogic/foundation/Text.h"

#include <QBoxLayout>
#include <QEvent>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace havlorn {

namespace {

// Labels in one font share their shaped texts: figures come back again and again.
ShapedTexts& shapedIn(const QFont& font) {
    // Unlocked: GUI thread only.
    static QHash<QFont, ShapedTexts> all;
    auto it = all.find(font);
    if (it == all.end()) {
        if (all.size() >= 64) all.clear();
        it = all.insert(font, ShapedTexts(font));
    }
    return *it;
}

} // namespace

Label::Label(const QString& text, QWidget* parent) : QLabel(parent) {
    QLabel::setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    QLabel::setText(text);
    // Its colour is WindowText; inside a button the inherited role would be ButtonText.
    setForegroundRole(QPalette::WindowText);
    applyColor();
}

void Label::setText(const QString& text) {
    if (text == QLabel::text()) return;
    // QLabel asks its layouts to run again for every new text, and a layout
    // pass climbs to the window. A figure whose new text takes the same room
    // needs none: the label hides from that request (a hidden widget's asks
    // nothing of its parent's layout) and asks itself when its size changes.
    const bool wrapped = wordWrap();
    // A figure on its card has its texts shaped for painting anyway: a new
    // one whose box is the old one's takes the same room, unmeasured (QLabel
    // lays a text out three times to measure it).
    bool sameBox = false;
    if (onCardGround_ && !wrapped && !text.contains(u'\n') && !QLabel::text().contains(u'\n')) {
        ShapedTexts& texts = shapedIn(font());
        const QSizeF was = texts.laidOut(QLabel::text()).size();
        sameBox = texts.laidOut(text).size() == was;
    }
    const bool measure = !wrapped && !sameBox;
    const QSize hint = measure ? sizeHint() : QSize(), least = measure ? minimumSizeHint() : QSize();
    const bool hidden = testAttribute(Qt::WA_WState_Hidden);
    if (!wrapped) setAttribute(Qt::WA_WState_Hidden, true);
    QLabel::setText(text);
    if (!wrapped) setAttribute(Qt::WA_WState_Hidden, hidden);
    if (elide_ != Qt::ElideNone) setToolTip(QString());
    if (wrapped || (measure && (sizeHint() != hint || minimumSizeHint() != least))) updateGeometry();
}

void Label::setColor(ColorRef color) {
    if (color == color_) return;
    color_ = color;
    applyColor();
    update();
}

void Label::setElide(Qt::TextElideMode mode) {
    elide_ = mode;
    if (mode != Qt::ElideNone) setWordWrap(false);
    updateGeometry();
    update();
}

void Label::setMaxLines(int lines) {
    maxLines_ = lines;
    if (lines > 0) {
        setWordWrap(true);
        setMaximumHeight(fontMetrics().lineSpacing() * lines + contentsMargins().top() +
                         contentsMargins().bottom());
    } else {
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void Label::setOnCardGround(bool on) {
    onCardGround_ = on;
    setAttribute(Qt::WA_OpaquePaintEvent, on);
    update();
}

QSize Label::minimumSizeHint() const {
    QSize s = QLabel::minimumSizeHint();
    // Cut to an ellipsis at the least, but never wider than the whole text: a
    // short figure ("1") keeps its unit beside it.
    if (elide_ != Qt::ElideNone)
        s.setWidth(std::min(fontMetrics().horizontalAdvance(QChar(0x2026)) + 2, QLabel::sizeHint().width()));
    return s;
}

QSize Label::sizeHint() const {
    QSize s = QLabel::sizeHint();
    if (elide_ != Qt::ElideNone)
        s.setHeight(fontMetrics().height() + contentsMargins().top() + contentsMargins().bottom());
    return s;
}

int Label::heightForWidth(int width) const {
    if (!wordWrap()) return QLabel::heightForWidth(width);
    const auto same = [&](const Wrapped& w) {
        return w.width == width && w.margin == margin() && w.indent == indent() && w.frame == frameWidth() &&
               w.alignment == alignment() && w.margins == contentsMargins() && w.text == text() &&
               w.font == font();
    };
    for (const auto& w : wrapped_)
        if (same(w)) return w.height;
    auto& w = wrapped_[nextWrapped_];
    nextWrapped_ = (nextWrapped_ + 1) % wrapped_.size();
    w = {width,
         QLabel::heightForWidth(width),
         text(),
         font(),
         contentsMargins(),
         margin(),
         indent(),
         frameWidth(),
         alignment()};
    return w.height;
}

void Label::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColor();
    if (event->type() == QEvent::FontChange && maxLines_ > 0) setMaxLines(maxLines_);
}

void Label::applyColor() {
    // The widget's own WindowText follows the appearance its inherited window colour gives.
    const QColor wanted = Kit::textColor(color_, palette());
    if (palette().color(QPalette::WindowText) == wanted) return;
    // Only WindowText is set here, so the window colour keeps following the parent and the application.
    QPalette p;
    p.setColor(QPalette::WindowText, wanted);
    setPalette(p);
}

void Label::paintEvent(QPaintEvent* event) {
    if (onCardGround_) {
        QPainter p(this);
        const QColor ground = Kit::cardGround(this);
        for (const QRect& part : event->region())
            p.fillRect(part, ground);
        if (elide_ != Qt::ElideNone && alignment() == (Qt::AlignLeft | Qt::AlignVCenter)) {
            ShapedTexts& texts = shapedIn(font());
            const QRect r = contentsRect();
            // Well inside the width the text stands as it is, as eliding would leave it.
            const QString& shown =
                texts.width(text()) < r.width() - 1 ? text() : texts.elided(text(), r.width(), elide_);
            p.setPen(palette().color(QPalette::WindowText));
            // Centred on the line's own height, as drawText centres it.
            texts.drawOnGround(p,
                               QPointF(r.left(), r.top() + (r.height() - QFontMetricsF(font()).height()) / 2),
                               shown, ground);
            return;
        }
    }
    // On its ground or not, as a label draws.
    if (elide_ == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    const QRect r = contentsRect();
    p.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), elide_, r.width());
    p.drawText(r, int(alignment()) | Qt::TextSingleLine, shown);
}

namespace Kit {

void alignOnBaseline(QBoxLayout* row, std::initializer_list<QLabel*> labels) {
    int deepest = 0;
    for (const QLabel* label : labels)
        deepest = std::max(deepest, QFontMetrics(label->font()).descent());
    for (QLabel* label : labels) {
        QMargins margins = label->contentsMargins();
        margins.setBottom(deepest - QFontMetrics(label->font()).descent());
        label->setContentsMargins(margins);
        row->setAlignment(label, Qt::AlignBottom);
    }
}

Label* captionLabel(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, Fonts::sans(TextStyle::caption), ColorRole::secondary, parent);
    label->setWordWrap(true);
    return label;
}

Label* plainLabel(const QString& text, QWidget* parent) { return new Label(text, parent); }

Label* plainLabel(const QString& text, const QFont& font, ColorRef color, QWidget* parent) {
    auto* label = new Label(text, parent);
    label->setFont(font);
    label->setColor(color);
    return label;
}

QString outside(std::string_view text) { return qs(text::terminalSafe(text)); }

QString outsideLines(std::string_view text) {
    QStringList lines;
    for (const std::string_view line : text::Lines(text))
        lines << outside(line);
    return lines.join(u'\n');
}

} // namespace Kit

} // namespace havlorn
