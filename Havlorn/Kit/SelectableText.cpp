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
    setPlainText(text);
    askedWidth_ = -1;
    updateGeometry();
}

int SelectableText::heightForWidth(int width) const {
    if (width == askedWidth_) return answer_;
    // Laid out as the edit's plain layout lays out its blocks: leading
    // included, a cursor's width kept free at the end of each line.
    const qreal lineWidth = std::max(1, width - 1);
    qreal height = 0;
    for (const QString& paragraph : text_.split(u'\n')) {
        QTextLayout layout(paragraph, font());
        layout.setTextOption(wrapping());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLeadingIncluded(true);
            line.setLineWidth(lineWidth);
            height += line.height();
        }
        layout.endLayout();
    }
    askedWidth_ = width;
    answer_ = static_cast<int>(std::ceil(height)) + 1;
    return answer_;
}

QSize SelectableText::sizeHint() const {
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
        updateGeometry();
    }
}

void SelectableText::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // Laid out to fit: nothing to scroll to, whatever a selection drag asks.
    verticalScrollBar()->setValue(0);
}

void SelectableText::applyColor() {
    QPalette p = palette();
    const QColor text = Kit::resolve(color_, this);
    if (p.color(QPalette::Text) == text && p.color(QPalette::Base) == Qt::transparent) return;
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

} // namespace havlorn
