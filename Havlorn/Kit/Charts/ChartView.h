// The live chart of the vitals views: named, coloured series of samples taken
// one step apart, each ending at the present moment at the right edge, drawn
// as an area under a line, as bars or as stacked areas over a value axis from
// 0 to a fixed or rounded-up top, with clock times below and an optional
// legend row above. Series as long as the plot is wide or longer are drawn
// per device column (its minimum to maximum, without antialiasing), so
// spikes and dips both survive and a year costs what a screenful does; short
// series are drawn as antialiased paths. The whole picture is cached until
// the data, the size, the pixel ratio or the theme change. A chart stands in
// a card: its picture is opaque, on the card's ground, so a repaint of the
// chart does not repaint the card behind it.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Vitals/TimeSeries.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

struct LiveChart {
    enum class Style { area, bars, stacked };
    double step = 2.0;          // seconds between samples
    std::optional<double> yMax; // none: rounded up from the largest sample
    // Value-axis labels: a value and the digits to add to the usual
    // precision (labels that read alike get one more); "%g" when empty.
    std::function<QString(double value, int extraDigits)> format;
    int height = 150; // the plot, axis labels included; the legend sits above
    bool legend = false;
    Style style = Style::area;
};

class ChartView : public QWidget {
  public:
    explicit ChartView(LiveChart settings, QWidget* parent = nullptr);

    // Repaints only when the series differ from the last ones.
    void setSeries(std::vector<TimeSeries> series);
    const std::vector<TimeSeries>& series() const { return series_; }
    void setStyle(LiveChart::Style style);
    void setYMax(std::optional<double> yMax);
    void setStep(double seconds);
    void setFormat(std::function<QString(double, int)> format);
    // The moment the newest samples are drawn at (tests and pictures); the
    // wall clock when empty.
    void setClock(std::function<QDateTime()> now);

    // The axis top in use, and how often the cached picture was drawn anew.
    double top() const;
    int renders() const { return renders_; }
    // Where the marks lie, in logical pixels.
    QRect plotRect() const;
    // A time-axis label for a moment on a chart spanning `span` seconds: the
    // clock time, or the day and month once the span passes two days.
    static QString timeAxisLabel(const QDateTime& at, double span, const QLocale& locale = {});

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void invalidate();
    void renderCache(qreal ratio);
    void paintMarks(QPainter& p, const QRect& device, qreal ratio, double top);
    void paintBackdrop(QPainter& p, const QRect& plot, double top);
    void paintTimeAxis(QPainter& p, const QRect& plot);
    int legendHeight() const;

    LiveChart settings_;
    std::vector<TimeSeries> series_;
    std::function<QDateTime()> now_;
    QImage cache_;
    // What the backdrop (legend, grid, value labels) was drawn for.
    struct Backdrop {
        QSize device;
        qreal ratio = 0;
        double top = 0;
        QRect plot;
        QRgb labels = 0, grid = 0;
        std::vector<std::pair<std::string, QRgb>> legend;
        bool operator==(const Backdrop&) const = default;
    };
    Backdrop backdropKey_;
    QImage backdrop_;
    struct Span {
        int y, x, width;
    };
    std::vector<Span> backdropSpans_; // where the backdrop has pixels, row by row
    bool stale_ = true;
    std::pair<QRgb, QRgb> cacheColours_{}; // the card's fill and the window's, the ground made from them
    int renders_ = 0;
};

} // namespace havlorn
