// Tiles in rows of equal columns, as many to a row as leave every tile the
// width its size hint asks (the room its texts need at full size), the rows
// balanced (five tiles that cannot share a row go three and two) and each as
// tall as its tallest tile at that width. So a narrow window gives the tiles
// more rows instead of smaller text. One row when all fit; one column at the
// least. Hidden tiles take no place.
// Thread-safety: GUI thread.
#pragma once

#include <QLayout>

#include <vector>

namespace havlorn {

class TileGridLayout : public QLayout {
  public:
    explicit TileGridLayout(QWidget* parent = nullptr);
    ~TileGridLayout() override;

    // Tiles to a row in a width of `width`.
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QLayoutItem*> shown() const;
    // Lays the tiles out in `rect` (or only measures); returns the height used.
    int place(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
};

} // namespace havlorn
