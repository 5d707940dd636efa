#include "Havlorn/Kit/SectionCard.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QBoxLayout>
#include <QResizeEvent>

namespace havlorn {

SectionCard::SectionCard(const QString& title, QWidget* trailing, QWidget* parent) : Card(14, parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    title_ = Kit::plainLabel(title, Fonts::sans(12, QFont::DemiBold), ColorRole::secondary, this);
    header->addWidget(title_);
    header->addStretch(1);
    if (trailing) {
        trailing->setParent(this);
        header->addWidget(trailing);
    }
    column->addLayout(header);
    content_ = new QVBoxLayout;
    content_->setSpacing(2);
    column->addLayout(content_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// A fixed-height card takes its hint as its minimum: the hint's height is the one at the card's
// own width, not at the hint's width, where wrapped text takes more lines and left a band below
// the page.
QSize SectionCard::sizeHint() const {
    QSize hint = Card::sizeHint();
    if (laidWidth_ > 0 && hasHeightForWidth()) hint.setHeight(heightForWidth(laidWidth_));
    return hint;
}

void SectionCard::resizeEvent(QResizeEvent* event) {
    Card::resizeEvent(event);
    if (event->size().width() == laidWidth_) return;
    const int before = sizeHint().height();
    laidWidth_ = event->size().width();
    // Layouts above keep the hint until told.
    if (sizeHint().height() != before) updateGeometry();
}

} // namespace havlorn
