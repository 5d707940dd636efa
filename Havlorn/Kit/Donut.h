// Ring charts: Donut draws slices clockwise from 12 o'clock around a centre
// figure and caption, on a faint track, as large as fits; DonutCard puts a
// 128-px donut beside a legend of the first six slices (an icon, or a dot in
// the slice's colour, in a 15-px column so names line up), or its empty text
// when there are no slices. slicePalette is the eight colours slice builders
// hand out in turn, built once: the chart colours are those of the set chosen
// when it was first used.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Model/ColorRole.h"

#include <QIcon>

#include <array>
#include <vector>

namespace havlorn {

struct DonutSlice {
    QString name;
    double value = 0;
    ColorRef color;
    QString detail;
    QIcon icon;
};

const std::array<ColorRef, 8>& slicePalette();

class Donut : public QWidget {
  public:
    Donut(std::vector<DonutSlice> slices, const QString& center, const QString& centerCaption,
          qreal lineWidth = 16, QWidget* parent = nullptr);
    void setSlices(std::vector<DonutSlice> slices);
    void setCenter(const QString& center, const QString& caption);
    QSize sizeHint() const override { return {128, 128}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<DonutSlice> slices_;
    QString center_;
    QString caption_;
    qreal lineWidth_;
};

class DonutCard : public Card {
  public:
    static constexpr int legendLimit = 6;

    DonutCard(const QString& title, std::vector<DonutSlice> slices, const QString& center,
              const QString& centerCaption, const QString& empty, QWidget* parent = nullptr);
    // Nullptr when there are no slices.
    Donut* donut() const { return donut_; }
    int legendLines() const { return legendLines_; }

  private:
    Donut* donut_ = nullptr;
    int legendLines_ = 0;
};

} // namespace havlorn
