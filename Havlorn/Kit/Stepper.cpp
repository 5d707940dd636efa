#include "Havlorn/Kit/Stepper.h"

#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/FocusRing.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ReadOnlyAccessibleText.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>

namespace havlorn::Kit {

// A spin box to assistive technology: its value spoken with its unit, and
// the number with its range for tools that read values. Qt's AT-SPI bridge
// passes only the number as the value; the spoken value goes out as the
// spin box's text, which is what Orca reads of a spin button.
class StepperAccessible final : public QAccessibleWidget,
                                public QAccessibleValueInterface,
                                public ReadOnlyAccessibleText {
  public:
    explicit StepperAccessible(Stepper* stepper) : QAccessibleWidget(stepper, QAccessible::SpinBox) {}

    // One control: its buttons and label are parts of it, not children.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QStringList actionNames() const override {
        return {QAccessibleActionInterface::increaseAction(), QAccessibleActionInterface::decreaseAction()};
    }
    void doAction(const QString& action) override {
        if (action == QAccessibleActionInterface::increaseAction()) stepper()->step(+1);
        if (action == QAccessibleActionInterface::decreaseAction()) stepper()->step(-1);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return stepper()->spokenValue();
        const QString own = QAccessibleWidget::text(t);
        // Neither a name nor a label naming it: the line it shows says what it steps.
        if (t == QAccessible::Name && own.isEmpty()) return stepper()->valueLabel()->text();
        return own;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return stepper()->value(); }
    // Values change only through the buttons, one step at a time.
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return stepper()->model().maximum; }
    QVariant minimumValue() const override { return stepper()->model().minimum; }
    QVariant minimumStepSize() const override { return stepper()->model().step; }

    // What Orca reads of a spin button: the spoken value.
    QString shownText() const override { return stepper()->spokenValue(); }

  private:
    Stepper* stepper() const { return static_cast<Stepper*>(widget()); }
};

namespace {

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* stepper = qobject_cast<Stepper*>(object)) return new StepperAccessible(stepper);
    return nullptr;
}

} // namespace

Stepper::Stepper(StepperModel model, Format format, QWidget* parent)
    : QWidget(parent), model_(model), format_(std::move(format)), value_(model.minimum) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    setFocusPolicy(Qt::StrongFocus);
    // Round its buttons, clear of the line it shows.
    addFocusRing(this, 6,
                 [this] { return down_->geometry().united(up_->geometry()).adjusted(-3, -3, 3, 3); });
    label_ = plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::body)), ColorRole::primary, this);
    label_->setObjectName("stepperValue");
    // The spin box says the value, with its unit.
    hideFromAccessibility(label_);
    const auto button = [this](const QString& text, const char* name) {
        auto* b = new QToolButton(this);
        b->setText(text);
        b->setObjectName(name);
        // The stepper keeps the focus and says each step; the keys step it.
        b->setFocusPolicy(Qt::NoFocus);
        hideFromAccessibility(b);
        return b;
    };
    down_ = button(QStringLiteral("−"), "stepDown");
    up_ = button(QStringLiteral("+"), "stepUp");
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

void Stepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Plus:
        step(+1);
        break;
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Minus:
        step(-1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void Stepper::setSpokenUnit(std::string unit) { unit_ = std::move(unit); }

QString Stepper::spokenValue() const {
    return QString::fromStdString(StepperModel::spokenText(value_, unit_));
}

void Stepper::refresh() {
    label_->setText(format_ ? format_(value_) : QString::fromStdString(StepperModel::wholeText(value_)));
    down_->setEnabled(model_.canStep(value_, -1));
    up_->setEnabled(model_.canStep(value_, +1));
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent changed(this, value_);
        QAccessible::updateAccessibility(&changed);
        const QString spoken = spokenValue();
        if (spoken != spoken_) {
            QAccessibleTextUpdateEvent text(this, 0, spoken_, spoken);
            QAccessible::updateAccessibility(&text);
        }
    }
    spoken_ = spokenValue();
}

} // namespace havlorn::Kit
