#include "Havlorn/Kit/Stepper.h"

#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace havlorn::Kit {

Stepper::Stepper(StepperModel model, Format format, QWidget* parent)
    : QWidget(parent), model_(model), format_(std::move(format)), value_(model.minimum) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = plainLabel({}, Fonts::sans(TextStyle::body), ColorRole::primary, this);
    label_->setObjectName("stepperValue");
    down_ = new QToolButton(this);
    down_->setText(QStringLiteral("−"));
    down_->setObjectName("stepDown");
    down_->setAccessibleName(QStringLiteral("Decrease"));
    up_ = new QToolButton(this);
    up_->setText(QStringLiteral("+"));
    up_->setObjectName("stepUp");
    up_->setAccessibleName(QStringLiteral("Increase"));
    row->addWidget(label_, 1);
    row->addWidget(down_);
    row->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    refresh();
}

void Stepper::setValue(double value) {
    value_ = value;
    refresh();
}

void Stepper::step(int direction) {
    if (!model_.canStep(value_, direction)) return;
    value_ = model_.stepped(value_, direction);
    refresh();
    Q_EMIT stepped(value_);
}

void Stepper::refresh() {
    label_->setText(format_ ? format_(value_) : QString::fromStdString(StepperModel::wholeText(value_)));
    down_->setEnabled(model_.canStep(value_, -1));
    up_->setEnabled(model_.canStep(value_, +1));
}

} // namespace havlorn::Kit
