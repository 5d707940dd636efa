/*
 * Shows three figures as label-over-value columns with an identity line beneath, all refilled from
 * a RowDetailModel. The constructor builds the labels, then applies a placeholder model, so there
 * is text before the owner first calls set(). set() drops a model equal to the one shown and
 * passes the figures to setFigure(), which picks text and colour. Painting adds only the rounded
 * background behind the labels.
 */
#include "Havlorn/Views/RowDetailView.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace havlorn {

RowDetailView::RowDetailView(QWidget* parent) : QWidget(parent) {
    setObjectName("rowDetail");
    // One element named by its label; its figures are in it.
    Kit::combineAccessibleTexts(this);
    auto* outer = new QVBoxLayout(this);
    // 6 px in from the row on each side, then 10 px inside the panel.
    outer->setContentsMargins(16, 10, 16, 10);
    outer->setSpacing(6);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(14);
    // Pointers, so the labels made here are stored in the members that set() writes to later.
    for (auto* view : {&cpu_, &memory_, &energy_}) {
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        view->label = Kit::plainLabel({}, Fonts::sans(TextStyle::caption2), ColorRole::secondary, this);
        // Live figures: digits of one width, so the line holds still as they change.
        QFont valueFont = Fonts::monospacedDigits(Fonts::sans(TextStyle::callout));
        valueFont.setWeight(QFont::Medium);
        view->value = Kit::plainLabel({}, valueFont, ColorRole::primary, this);
        column->addWidget(view->label);
        column->addWidget(view->value);
        figures->addLayout(column);
    }
    figures->addStretch(1);
    outer->addLayout(figures);
    identity_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    identity_->setWordWrap(true);
    identity_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(identity_);
    set(RowDetailModel::make({}, std::nullopt, false, Timestamp::now()));
}

void RowDetailView::setFigure(FigureView& view, const RowDetailModel::Figure& figure) {
    view.label->setText(Kit::qs(figure.label));
    // A figure without a value shows the model's measuring text, in the secondary colour to set it
    // apart from a real reading.
    view.value->setText(Kit::qs(figure.value.value_or(std::string(RowDetailModel::measuring))));
    view.value->setColor(figure.value ? ColorRole::primary : ColorRole::secondary);
}

void RowDetailView::set(const RowDetailModel& model) {
    // The empty-text test is for the constructor's call: model_ is still default-made there and
    // could equal the argument before any label was filled.
    if (model == model_ && !identity_->text().isEmpty()) return;
    model_ = model;
    setFigure(cpu_, model.cpu);
    setFigure(memory_, model.memory);
    setFigure(energy_, model.energy);
    identity_->setText(Kit::qs(model.identity));
    setAccessibleName(Kit::qs(model.accessibleLabel));
}

void RowDetailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // In a panel 300 px wide the fill runs from x = 6 to 294, and the text starts at 16.
    Kit::paintRounded(p, QRectF(rect()).adjusted(6, 0, -6, 0), 8,
                      Kit::resolve(ColorRef(ColorRole::quaternary, 0.45), this));
}

} // namespace havlorn
