#include "Havlorn/Kit/SectionCard.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QBoxLayout>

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

} // namespace havlorn
