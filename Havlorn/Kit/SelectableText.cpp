/*
 * Shows a read-only text, shortened in the middle when a line limit is set, and reports the height
 * it needs. layOut measures with QTextLayout, apart from the edit's own document: fitted counts
 * lines with it to find the longest cut, and heightForWidth takes the summed line heights from it.
 * text_ stays whole, so a resize or font change cuts afresh from it. askedWidth_ must go back to
 * -1 whenever the text, limit or font changes, or heightForWidth returns a stale answer.
 */
#include "Havlorn/Kit/SelectableText.h"

#include "Havlorn/Kit/Colors.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace havlorn {

namespace {

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Laid out as the edit's plain layout lays out its blocks: leading
// included, a cursor's width kept free at the end of each line.
qreal lineWidthFor(int width) { return std::max(1, width - 1); }

struct Laid {
    int lines = 0;
    qreal height = 0;
};

// Each newline starts a paragraph of its own, and an empty one still takes a line: "a\n\nb" counts
// at least three.
Laid layOut(const QString& text, const QFont& font, int width) {
    Laid laid;
    for (const QString& paragraph : text.split(u'\n')) {
        QTextLayout layout(paragraph, font);
        layout.setTextOption(wrapping());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Leading and width must both be set before height() is read below.
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidthFor(width));
            laid.height += line.height();
            ++laid.lines;
        }
        layout.endLayout();
    }
    return laid;
}

} // namespace

SelectableText::SelectableText(const QString& text, const QFont& font, ColorRef color, QWidget* parent)
    : QPlainTextEdit(parent), color_(color) {
    setFont(font);
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setFocusPolicy(Qt::ClickFocus);
    applyColor();
    setText(text);
}

void SelectableText::setText(const QString& text) {
    if (text == text_ && !document()->isEmpty()) return;
    text_ = text;
    if (maxLines_ > 0 && width() > 0)
        setPlainText(fitted(width()));
    else
        setPlainText(text);
    askedWidth_ = -1;
    updateGeometry();
}

void SelectableText::setMaxLines(int lines) {
    maxLines_ = std::max(0, lines);
    askedWidth_ = -1;
    showFitted();
    updateGeometry();
}

QString SelectableText::fitted(int width) const {
    if (maxLines_ <= 0 || layOut(text_, font(), width).lines <= maxLines_) return text_;
    // The most characters that still fit, half kept from the start and half from the end.
    const QString ellipsis(QChar(0x2026));
    const auto cut = [&](qsizetype kept) {
        return text_.left((kept + 1) / 2) + ellipsis + text_.right(kept / 2);
    };
    // Binary search on the characters kept. The whole text is known not to fit, so high starts one
    // below its size. With 10 characters the first middle is (0 + 9 + 1) / 2 = 5, keeping 3 from
    // the start and 2 from the end. Rounding up matters: at low 4, high 5, rounding down would try
    // 4 forever.
    qsizetype low = 0, high = text_.size() - 1;
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (layOut(cut(middle), font(), width).lines <= maxLines_)
            low = middle;
        else
            high = middle - 1;
    }
    return cut(low);
}

void SelectableText::showFitted() {
    const QString shown = maxLines_ > 0 && width() > 0 ? fitted(width()) : text_;
    // setPlainText drops the selection, hence the comparison first.
    if (shown != toPlainText()) setPlainText(shown);
}

int SelectableText::heightForWidth(int width) const {
    if (width == askedWidth_) return answer_;
    const qreal height = layOut(fitted(width), font(), width).height;
    askedWidth_ = width;
    // Rounded up with a pixel to spare: 33.2 gives 35.
    answer_ = static_cast<int>(std::ceil(height)) + 1;
    return answer_;
}

QSize SelectableText::sizeHint() const {
    // Only the first paragraph sets the preferred width, up to 480; longer ones wrap.
    const int width = fontMetrics().horizontalAdvance(text_.section(u'\n', 0, 0)) + 2;
    return {std::min(width, 480), heightForWidth(std::min(width, 480))};
}

QSize SelectableText::minimumSizeHint() const { return {40, fontMetrics().height()}; }

void SelectableText::changeEvent(QEvent* event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange ||
        event->type() == QEvent::StyleChange)
        applyColor();
    if (event->type() == QEvent::FontChange) {
        askedWidth_ = -1;
        showFitted();
        updateGeometry();
    }
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    showFitted();
    // Laid out to fit: nothing to scroll to, whatever a selection drag asks.
    verticalScrollBar()->setValue(0);
}

void SelectableText::applyColor() {
    QPalette p = palette();
    const QColor text = Kit::resolve(color_, this);
    // setPalette sends a PaletteChange, which changeEvent answers by calling this again; the early
    // return ends that loop.
    if (p.color(QPalette::Text) == text && p.color(QPalette::Base) == Qt::transparent) return;
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

} // namespace havlorn
