// The newest samples of one series as thin bars, newest at the right, older
// slots fading towards the left; slots without a value show faint 2-px stubs.
// Takes whatever size its container gives it.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace havlorn {

class BarStrip : public QWidget {
  public:
    BarStrip(std::vector<double> values, ColorRef tint, std::optional<double> maxValue = std::nullopt,
             int bars = 60, QWidget* parent = nullptr);
    void setValues(std::vector<double> values);
    void setMaxValue(std::optional<double> maxValue);
    void setBars(int bars);
    QSize sizeHint() const override { return {240, 44}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<double> values_;
    ColorRef tint_;
    std::optional<double> maxValue_;
    int bars_;
};

} // namespace havlorn
