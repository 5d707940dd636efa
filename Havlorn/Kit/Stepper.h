// A stepper: a value label with − and + buttons. The model clamps each
// step into its range; stepped() reports the new value and the owner
// decides what to store, then calls setValue with what it stored. It is one
// focusable control: the arrow keys step it (Up and Right up, Down and Left
// down) and it draws the focus ring; the buttons take clicks only, never the
// focus. Assistive technology reads it as one spin box named by its
// accessible name or its buddy label, whose value is the whole number and
// whose text is that number with the unit's word ("150 percent"); each step
// announces the new value from the stepper itself, the focused control.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Settings/StepperModel.h"

#include <QWidget>

#include <functional>
#include <string>

class QToolButton;

namespace havlorn {

class Label;

namespace Kit {

class Stepper : public QWidget {
    Q_OBJECT

  public:
    using Format = std::function<QString(double)>;
    Stepper(StepperModel model, Format format, QWidget* parent = nullptr);
    void setValue(double value);
    double value() const { return value_; }
    const StepperModel& model() const { return model_; }
    // The unit's word in the spoken value: "percent", "gigabytes",
    // "seconds"; none by default (the number alone).
    void setSpokenUnit(std::string unit);
    QString spokenValue() const;
    QToolButton* downButton() const { return down_; }
    QToolButton* upButton() const { return up_; }
    Label* valueLabel() const { return label_; }

  Q_SIGNALS:
    void stepped(double value);

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    friend class StepperAccessible;
    void step(int direction);
    void refresh();

    StepperModel model_;
    Format format_;
    std::string unit_;
    // The spoken value as last announced.
    QString spoken_;
    double value_ = 0;
    QToolButton* down_;
    QToolButton* up_;
    Label* label_;
};

} // namespace Kit
} // namespace havlorn
