// A small borderless button that is only a symbol (13-pt glyph in a 20-px
// square) with a tooltip: the rows' stop, quit and open buttons. Disabled,
// the glyph dims, unless the button is a mere mark that lets clicks through.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"

#include <QAbstractButton>

#include <string>

namespace havlorn {

class IconButton : public QAbstractButton {
  public:
    IconButton(std::string symbol, const QString& help, QWidget* parent = nullptr,
               ColorRef tint = ColorRole::secondary);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    ColorRef tint_;
};

} // namespace havlorn
