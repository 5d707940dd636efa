// The two button styles the storage, apps and main-window views share: the
// prominent one (white text on a filled tint, deepened until the text reads, or
// dark text on a light tint) for the main action, and the
// secondary one (text in its tint, the primary colour by default, on the
// card look) beside it. Either may lead with a symbol. Both are
// QPushButtons, so Return, focus and accessibility behave as usual.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QPushButton>
#include <QRectF>

#include <string>

class QPainter;

namespace havlorn {

class KitButton : public QPushButton {
  public:
    enum class Style { prominent, secondary };
    KitButton(const QString& text, Style style, ColorRef tint, QWidget* parent = nullptr);
    Style style() const { return style_; }
    // The fill of a prominent button, the text of a secondary one.
    void setTint(ColorRef tint);
    // A symbol before the text.
    void setSymbol(std::string symbol);
    // The space left and right of the text and the corners' radius (12 and 6
    // unless a view asks for its own look).
    void setShape(int sidePadding, qreal radius);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Style style_;
    ColorRef tint_;
    std::string symbol_;
    int sidePadding_ = 12;
    qreal radius_ = 6;
};

namespace Kit {
KitButton* prominentButton(const QString& text, ColorRef tint = ColorRole::accent, QWidget* parent = nullptr);
KitButton* secondaryButton(const QString& text, QWidget* parent = nullptr);
// An on/off switch's track and knob in `track` (a knob `inset` from the
// track's edge), drawn for `button`: lavender when checked, dimmed when
// disabled, with the focus ring around the track when it has the keyboard focus.
void paintSwitch(QPainter& p, const QRectF& track, qreal inset, const QAbstractButton* button);
} // namespace Kit

} // namespace havlorn
