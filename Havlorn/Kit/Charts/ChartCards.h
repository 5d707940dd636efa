// The blocks the vitals pages are laid out from: a tinted symbol badge with a
// title, the hero card (a large figure beside a live chart), the side card,
// the mini chart card, the stat tile (tappable when given an action), the
// stacked bar legend and the per-core bars. Each `set` applies new values to
// the same widgets, so a tick never rebuilds a page.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Charts/ChartView.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"

#include <QImage>

#include <functional>
#include <map>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace havlorn {

class FittedLine;
class Label;
class ProgressBar;
class SymbolView;

// The title shrinks to fit beside its badge, then takes a second line.
class IconTitle : public QWidget {
  public:
    IconTitle(const std::string& symbol, ColorRef tint, const QString& title, QWidget* parent = nullptr);
    void set(const std::string& symbol, ColorRef tint, const QString& title);
    FittedLine* title() const { return title_; }
    // The badge and the title on one line at full size.
    QSize sizeHint() const override;

  private:
    class Badge;
    Badge* badge_;
    FittedLine* title_;
};

// The axis text of a page's format of one double (text::formatPrinted).
std::function<QString(double, int)> axisFormat(const std::string& format);

class HeroChartCard : public Card {
  public:
    explicit HeroChartCard(const VitalsHero& hero, QWidget* parent = nullptr);
    void set(const VitalsHero& hero);
    ChartView* chart() const { return chart_; }
    QString value() const;
    QString subtitle() const;

  private:
    IconTitle* title_;
    Label* value_;
    Label* unit_;
    Label* subtitle_;
    ChartView* chart_;
    std::string format_;
};

class SideCard : public Card {
  public:
    SideCard(const QString& title, QWidget* content, int width = 320, QWidget* parent = nullptr);
};

// Its texts fit the tile however narrow: the title as IconTitle's, the
// figure shrinking to half size before it is cut (its unit keeps its size),
// and the caption shrinking beside the bar or, once it cannot, on a line of
// its own under it.
class StatTile : public Card {
  public:
    explicit StatTile(const VitalsTile& tile, std::function<void()> action = {}, QWidget* parent = nullptr);
    void set(const VitalsTile& tile);
    const VitalsTile& tile() const { return tile_; }
    // The figure's size without an icon (24 by default; the inspector's small tiles use 15).
    void setFigureSize(qreal points);
    // As wide as its title, figure and caption beside the bar need at full size.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    class Meter;
    VitalsTile tile_;
    qreal figureSize_ = 24;
    std::function<void()> action_;
    IconTitle* title_;
    SymbolView* chevron_;
    QLabel* icon_;
    FittedLine* value_;
    Meter* meter_;
};

class MiniChartCard : public Card {
  public:
    explicit MiniChartCard(const VitalsMini& mini, QWidget* parent = nullptr);
    void set(const VitalsMini& mini);
    ChartView* chart() const { return chart_; }

  private:
    IconTitle* title_;
    QHBoxLayout* figures_;
    std::vector<std::pair<Label*, Label*>> figureLabels_;
    ChartView* chart_;
};

class StackedBarLegend : public QWidget {
  public:
    explicit StackedBarLegend(QWidget* parent = nullptr);
    void set(std::vector<LegendPart> parts);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<LegendPart> parts_;
};

class CoreBarsView : public QWidget {
  public:
    explicit CoreBarsView(ColorRef tint, QWidget* parent = nullptr);
    void set(const CoreBars& bars);
    QSize sizeHint() const override { return {288, 120 + 22}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    double barHeight() const;
    double filled(double percent) const;
    // Device rows of a bar's rounded end, its antialiased row included.
    int endRows(double barWidth, double ratio) const;
    void fitLayers(double ratio);
    QImage filledTo(int rows) const;
    const QImage& band(int rows);

    CoreBars bars_;
    ColorRef tint_;
    // Every bar empty, every bar full, and every bar filled from the middle
    // (its rounded top over the track): a bar is pieced together from the
    // three, since its shape is the same whatever its height but its ends.
    // A fill whose ends meet the track's or each other comes from the rows of
    // every bar drawn at its height that hold those ends, kept for the few
    // heights that need it.
    struct Layers {
        QImage empty, full, capped;
        std::map<int, QImage> bands;
        int middle = 0;
        int ends = 0;
        int rows = 0;
        int width = 0;
        int bars = 0;
        double ratio = 0;
        double height = 0;
        QRgb ground = 0, track = 0, fill = 0;
    };
    Layers layers_;
};

} // namespace havlorn
