// The storage views' small components: the capacity bar (one stretch per
// category, the safe part hatched, then other used and free space), the
// safety capsule, the category badge and the colour legend. Colours are
// roles resolved at paint time, so they follow the theme and its contrast.
// A screen reader hears the capsule as its level's full title and the
// legend as one element of its keys; the badge says nothing.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/CapacitySegment.h"
#include "HavlornCore/disk/DiskItem.h"

#include <QWidget>

#include <string>

#include <vector>

namespace havlorn {

class CapacityBar : public QWidget {
  public:
    explicit CapacityBar(QWidget* parent = nullptr, int barHeight = 18);
    void setSegments(std::vector<CapacitySegment> segments);
    const std::vector<CapacitySegment>& segments() const { return segments_; }
    QSize sizeHint() const override { return {400, height_}; }
    // The segment under x, for its tooltip; none in a gap or past the end.
    std::optional<std::size_t> segmentAt(double x) const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    std::vector<CapacitySegment> segments_;
    int height_;
};

class SafetyCapsule : public QWidget {
  public:
    explicit SafetyCapsule(DiskSafety safety, QWidget* parent = nullptr);
    void setSafety(DiskSafety safety);
    QSize sizeHint() const override;
    // The capsule drawn into `rect` of a painted row; sizeFor gives its size.
    static QSize sizeFor(DiskSafety safety);
    // The word's font: caption 2, semibold.
    static QFont font();
    static void paint(QPainter& p, const QRectF& rect, DiskSafety safety, const QWidget* widget);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    DiskSafety safety_;
};

class CategoryBadge : public QWidget {
  public:
    CategoryBadge(std::string symbol, ColorRole color, int size, QWidget* parent = nullptr);
    void setLook(std::string symbol, ColorRole color);
    QSize sizeHint() const override { return {size_, size_}; }
    // The badge drawn into the square `rect` of a painted row.
    static void paint(QPainter& p, const QRectF& rect, const std::string& symbol, ColorRole color,
                      const QWidget* widget);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::string symbol_;
    ColorRole color_;
    int size_;
};

// Each category's symbol and title, then the hatch swatch "Safe to clear".
class CategoryLegend : public QWidget {
  public:
    explicit CategoryLegend(const std::vector<DiskCategory>& categories, QWidget* parent = nullptr);
};

} // namespace havlorn
