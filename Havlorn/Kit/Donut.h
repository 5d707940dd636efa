// Ring charts: Donut draws slices clockwise from 12 o'clock around a centre
// figure and caption, on a faint track, as large as fits (the texts shrink to
// fit the hole, to 9 px at the least); DonutCard puts a
// 128-px donut beside a legend of the first six slices (an icon, or a dot in
// the slice's colour, in a 15-px column so names line up), or its empty text
// when there are no slices. Both take new values in place, for live samples:
// the donut repaints only when its arcs, colours or texts change, from its
// ring kept as a pixmap; the card sets its legend's texts. slicePalette is the eight colours slice builders
// hand out in turn, built once: the chart colours are those of the set chosen
// when it was first used.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/ShapedTexts.h"
#include "Havlorn/Model/ColorRole.h"

#include <QIcon>
#include <QPixmap>

#include <array>
#include <utility>
#include <vector>

namespace havlorn {

class Label;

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
    // Each repaints only when what it draws changes.
    void setSlices(std::vector<DonutSlice> slices);
    void setCenter(const QString& center, const QString& caption);
    QSize sizeHint() const override { return {128, 128}; }
    // Times the ring was drawn anew (tests: a repaint of the same ring takes the pixmap).
    int ringsDrawn() const { return ringsDrawn_; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // What the ring's pixels depend on.
    struct RingKey {
        std::vector<std::pair<int, int>> arcs; // start and span, as drawn
        std::vector<QRgb> colors;              // the track's, then each slice's
        QSize size;
        qreal ratio = 0;
        bool operator==(const RingKey&) const = default;
    };
    RingKey ringKey() const;
    // The centre's font sizes, and its texts cut short only where the hole
    // holds them at no size: for a hole of `radius`, once per texts and size.
    void fitCentre(qreal radius);
    static constexpr qreal figurePoints = 22;
    static constexpr qreal captionPoints = 11;

    std::vector<DonutSlice> slices_;
    std::vector<std::pair<int, int>> arcs_; // start and span, as drawn
    QString center_;
    QString caption_;
    qreal lineWidth_;
    QPixmap ring_;
    RingKey ringKey_;
    // The faint track alone, which only size, ratio and theme change.
    QPixmap track_;
    RingKey trackKey_;
    int ringsDrawn_ = 0;
    ShapedTexts figure_;
    ShapedTexts captionText_;
    qreal fittedRadius_ = -1;
    QString fittedCenter_, fittedCaption_;
    QString shownCenter_, shownCaption_;
};

class DonutCard : public Card {
  public:
    static constexpr int legendLimit = 6;

    DonutCard(const QString& title, std::vector<DonutSlice> slices, const QString& center,
              const QString& centerCaption, const QString& empty, QWidget* parent = nullptr);
    // New values in place: the same widgets show them.
    void setContent(const QString& title, std::vector<DonutSlice> slices, const QString& center,
                    const QString& centerCaption, const QString& empty);
    // Nullptr while there are no slices.
    Donut* donut() const { return legendLines_ > 0 ? donut_ : nullptr; }
    int legendLines() const { return legendLines_; }

  private:
    struct Line {
        QWidget* row;
        QWidget* marker;
        Label* name;
        Label* detail;
    };
    Label* title_;
    Label* empty_;
    QWidget* chart_;
    Donut* donut_;
    std::vector<Line> lines_;
    int legendLines_ = 0;
};

} // namespace havlorn
