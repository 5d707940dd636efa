#pragma once

#include <QHeaderView>

namespace havlorn::Kit {

// A table's column titles drawn in the secondary colour on the card itself,
// with the divider under them. No style sheet: a styled header keeps the
// palette it had when polished, so it would miss a theme change.
// cellInset pads every title on both sides; edgeInset pads the first title's
// left and the last one's right, where the table meets the card's edge.
class ColumnHeader : public QHeaderView {
  public:
    ColumnHeader(QWidget* parent, int cellInset, int edgeInset);

  protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override;
    void paintEvent(QPaintEvent* event) override;

  private:
    int cellInset_;
    int edgeInset_;
};

} // namespace havlorn::Kit
