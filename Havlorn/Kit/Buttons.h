// The two button styles the storage, apps and main-window views share: the
// prominent one (white text on a filled tint) for the main action, and the
// secondary one (text on the card look) beside it. Both are QPushButtons, so
// Return, focus and accessibility behave as usual.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QPushButton>

namespace havlorn {

class KitButton : public QPushButton {
  public:
    enum class Style { prominent, secondary };
    KitButton(const QString& text, Style style, ColorRef tint, QWidget* parent = nullptr);
    Style style() const { return style_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Style style_;
    ColorRef tint_;
};

namespace Kit {
KitButton* prominentButton(const QString& text, ColorRef tint = ColorRole::accent, QWidget* parent = nullptr);
KitButton* secondaryButton(const QString& text, QWidget* parent = nullptr);
} // namespace Kit

} // namespace havlorn
