#include "Havlorn/Kit/Charts/ChartView.h"

#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Model/Vitals/ChartGeometry.h"

#include <QEvent>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace havlorn {

namespace {

constexpr int legendRow = 16;
constexpr int legendGap = 6;
constexpr int timeAxis = 16;
constexpr int valueAxis = 62;

// Stacked series: each the running sum of those before it, aligned at the newest sample.
std::vector<std::vector<double>> stackedValues(const std::vector<TimeSeries>& series) {
    std::size_t longest = 0;
    for (const auto& s : series)
        longest = std::max(longest, s.values.size());
    std::vector<double> sum(longest, 0.0);
    std::vector<std::vector<double>> out;
    for (const auto& s : series) {
        const std::size_t offset = longest - s.values.size();
        for (std::size_t i = 0; i < s.values.size(); ++i)
            if (!std::isnan(s.values[i])) sum[offset + i] += s.values[i];
        out.push_back(sum);
    }
    return out;
}

// One device column's mark: rows [top, bottom) take the colour, and when
// `edge` is above 0 the row just above them takes it scaled by that
// coverage (the antialiased top of an area).
struct ColumnMark {
    int top = 0;
    int bottom = 0;
    float edge = 0;
};

QRgb scaled(QRgb c, float f) {
    const auto s = [&](int v) { return int(std::lround(float(v) * f)); };
    return qRgba(s(qRed(c)), s(qGreen(c)), s(qBlue(c)), s(qAlpha(c)));
}

// Premultiplied source-over.
QRgb over(QRgb src, QRgb dst) {
    const int keep = 255 - qAlpha(src);
    if (keep == 0 || dst == 0) return src;
    const auto o = [&](int s, int d) { return s + (d * keep + 127) / 255; };
    return qRgba(o(qRed(src), qRed(dst)), o(qGreen(src), qGreen(dst)), o(qBlue(src), qBlue(dst)),
                 o(qAlpha(src), qAlpha(dst)));
}

// Each channel of `x` times a / 255, rounded, two channels per multiply.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// One mark per device column and the premultiplied colour of each row.
struct MarkLayer {
    std::vector<ColumnMark> marks;
    std::vector<QRgb> rows;
};

// Blends `src` over the pixels of one row whose column's mark holds row r:
// top[c] <= r < bottom[c]. Branchless, four pixels at a time in 16-bit
// lanes where SSE2 is there (the 32-bit multiplies of byteMul vectorise
// poorly without SSE4.1); the same rounding either way.
void blendRow(QRgb* line, int w, const std::int32_t* top, const std::int32_t* bottom, int r,
              std::uint32_t src) {
    const std::uint32_t keep = 255 - qAlpha(src);
    int c = 0;
#if defined(__SSE2__)
    const __m128i row = _mm_set1_epi32(r);
    const __m128i rowAfter = _mm_set1_epi32(r + 1);
    const __m128i source = _mm_set1_epi32(int(src));
    const __m128i factor = _mm_set1_epi16(short(keep));
    const __m128i half = _mm_set1_epi16(0x80);
    const __m128i zero = _mm_setzero_si128();
    const auto mul = [&](__m128i x) {
        x = _mm_mullo_epi16(x, factor);
        x = _mm_add_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), half);
        return _mm_srli_epi16(x, 8);
    };
    for (; c + 4 <= w; c += 4) {
        auto* at = reinterpret_cast<__m128i*>(line + c);
        const __m128i d = _mm_loadu_si128(at);
        const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + c));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + c));
        const __m128i inside = _mm_and_si128(_mm_cmplt_epi32(t, rowAfter), _mm_cmpgt_epi32(b, row));
        const __m128i scaled =
            _mm_packus_epi16(mul(_mm_unpacklo_epi8(d, zero)), mul(_mm_unpackhi_epi8(d, zero)));
        // Premultiplied: each channel of the source plus the kept rest stays within a byte.
        const __m128i blended = _mm_add_epi8(source, scaled);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(inside, blended), _mm_andnot_si128(inside, d)));
    }
#endif
    for (; c < w; ++c) {
        const std::uint32_t d = line[c];
        line[c] = top[c] <= r && r < bottom[c] ? src + byteMul(d, keep) : d;
    }
}

// Blends the layers into the image at `origin`, in order, row by row: each
// row of the plot is read and written once for all of them, and a rectangle
// per column would walk down the image once per column, which at 2x costs
// more than the pixels themselves. A layer's antialiased tops are set after
// every row, so only a single layer may have them.
void blendColumns(QImage& image, QPoint origin, const std::vector<MarkLayer>& layers) {
    struct Spans {
        std::vector<std::int32_t> top, bottom;
        int first = 0, last = 0;
    };
    const int rowsInImage = image.height() - origin.y();
    int w = std::max(0, image.width() - origin.x());
    for (const auto& layer : layers)
        w = std::min(w, int(layer.marks.size()));
    std::vector<Spans> spans(layers.size());
    int first = image.height(), last = 0;
    for (std::size_t k = 0; k < layers.size(); ++k) {
        Spans& s = spans[k];
        s.top.assign(std::size_t(w), 0);
        s.bottom.assign(std::size_t(w), 0);
        s.first = image.height();
        for (int c = 0; c < w; ++c) {
            const ColumnMark& m = layers[k].marks[std::size_t(c)];
            if (m.bottom <= m.top) continue;
            s.top[std::size_t(c)] = m.top;
            s.bottom[std::size_t(c)] = m.bottom;
            s.first = std::min(s.first, m.top);
            s.last = std::max(s.last, m.bottom);
        }
        s.first = std::max(s.first, 0);
        s.last = std::min({s.last, rowsInImage, int(layers[k].rows.size())});
        first = std::min(first, s.first);
        last = std::max(last, s.last);
    }
    for (int r = first; r < last; ++r) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(origin.y() + r)) + origin.x();
        for (std::size_t k = 0; k < layers.size(); ++k)
            if (r >= spans[k].first && r < spans[k].last)
                blendRow(line, w, spans[k].top.data(), spans[k].bottom.data(), r,
                         layers[k].rows[std::size_t(r)]);
    }
    // The antialiased tops: one pixel per column.
    for (const auto& layer : layers) {
        const auto& rows = layer.rows;
        for (int c = 0; c < w; ++c) {
            const ColumnMark& m = layer.marks[std::size_t(c)];
            const int r = m.top - 1;
            if (m.edge <= 0 || m.bottom <= m.top || r < 0 || r >= int(rows.size()) || r >= rowsInImage)
                continue;
            auto* pixel = reinterpret_cast<QRgb*>(image.scanLine(origin.y() + r)) + origin.x() + c;
            *pixel = over(scaled(rows[std::size_t(r)], m.edge), *pixel);
        }
    }
}

// The area under a sparse run as column marks, the top pixel weighted by how
// much of it lies under the line: a path fill with a gradient costs several
// times more.
void marksUnder(std::vector<ColumnMark>& marks, const std::vector<QPointF>& run, int top, int floorY) {
    if (run.size() < 2) return;
    const int first = std::max(0, int(std::ceil(run.front().x() - 0.5)));
    const int last = std::min(int(marks.size()) - 1, int(std::floor(run.back().x() - 0.5)));
    std::size_t j = 0;
    for (int c = first; c <= last; ++c) {
        const double cx = c + 0.5;
        while (j + 2 < run.size() && run[j + 1].x() < cx)
            ++j;
        const QPointF a = run[j], b = run[j + 1];
        const double y = b.x() > a.x() ? a.y() + (b.y() - a.y()) * (cx - a.x()) / (b.x() - a.x()) : b.y();
        const double clamped = std::clamp(y, double(top), double(floorY));
        const int r0 = int(std::floor(clamped));
        const double cover = 1 - (clamped - r0);
        ColumnMark& m = marks[std::size_t(c)];
        m.bottom = floorY;
        if (cover < 1 && r0 >= 0) {
            m.top = r0 + 1;
            m.edge = float(cover);
        } else {
            m.top = std::max(r0, 0);
            m.edge = 0;
        }
    }
}

// The line through a sparse run, antialiased, as separate segments: the
// raster engine fills each segment of a solid pen as one quad, where a
// polyline goes through the general stroker and its outline. Square caps
// reach half the width past each point, so the segments overlap at the joins.
void strokeRun(QPainter& p, const std::vector<QPointF>& run, const QPen& pen) {
    QPen segments = pen;
    segments.setCapStyle(Qt::SquareCap);
    p.setPen(segments);
    p.setBrush(Qt::NoBrush);
    std::vector<QLineF> lines;
    lines.reserve(run.size());
    for (std::size_t i = 0; i + 1 < run.size(); ++i)
        lines.emplace_back(run[i], run[i + 1]);
    p.drawLines(lines.data(), int(lines.size()));
}

} // namespace

ChartView::ChartView(LiveChart settings, QWidget* parent) : QWidget(parent), settings_(std::move(settings)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::setSeries(std::vector<TimeSeries> series) {
    if (series == series_) return;
    series_ = std::move(series);
    invalidate();
}

void ChartView::setStyle(LiveChart::Style style) {
    if (style == settings_.style) return;
    settings_.style = style;
    invalidate();
}

void ChartView::setStep(double seconds) {
    if (seconds == settings_.step) return;
    settings_.step = seconds;
    invalidate();
}

void ChartView::setFormat(std::function<QString(double, int)> format) {
    settings_.format = std::move(format);
    backdrop_ = QImage();
    invalidate();
}

void ChartView::setYMax(std::optional<double> yMax) {
    if (yMax == settings_.yMax) return;
    settings_.yMax = yMax;
    invalidate();
}

void ChartView::setClock(std::function<QDateTime()> now) {
    now_ = std::move(now);
    invalidate();
}

void ChartView::invalidate() {
    stale_ = true;
    update();
}

int ChartView::legendHeight() const { return settings_.legend ? legendRow + legendGap : 0; }

QSize ChartView::sizeHint() const { return {400, settings_.height + legendHeight()}; }
QSize ChartView::minimumSizeHint() const { return {120, settings_.height + legendHeight()}; }

QRect ChartView::plotRect() const {
    return QRect(0, legendHeight(), std::max(1, width() - valueAxis),
                 std::max(1, settings_.height - timeAxis));
}

double ChartView::top() const {
    if (settings_.style == LiveChart::Style::stacked && !settings_.yMax) {
        const auto stacked = stackedValues(series_);
        std::vector<const std::vector<double>*> all;
        if (!stacked.empty()) all.push_back(&stacked.back());
        return ChartGeometry::axisTop(all, settings_.yMax);
    }
    std::vector<const std::vector<double>*> all;
    for (const auto& s : series_)
        all.push_back(&s.values);
    return ChartGeometry::axisTop(all, settings_.yMax);
}

void ChartView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange) {
        backdrop_ = QImage();
        invalidate();
    }
    QWidget::changeEvent(event);
}

void ChartView::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QSize device = (QSizeF(size()) * ratio).toSize();
    const std::pair colours{Kit::color(ColorRole::cardFill, this).rgba(),
                            Kit::color(ColorRole::windowBackground, this).rgba()};
    if (stale_ || cache_.size() != device || cache_.devicePixelRatio() != ratio || colours != cacheColours_)
        renderCache(ratio);
    QPainter p(this);
    p.drawImage(0, 0, cache_);
}

void ChartView::renderCache(qreal ratio) {
    ++renders_;
    stale_ = false;
    cacheColours_ = {Kit::color(ColorRole::cardFill, this).rgba(),
                     Kit::color(ColorRole::windowBackground, this).rgba()};
    const QSize device = (QSizeF(size()) * ratio).toSize();
    const double axisTop = top();
    const QRect plot = plotRect();
    // The legend, the grid and the value labels stay while the samples move:
    // drawn once, copied under each new picture.
    Backdrop key{device,
                 ratio,
                 axisTop,
                 plot,
                 Kit::color(ColorRole::secondary, this).rgba(),
                 Kit::color(ColorRole::cardStroke, this).rgba(),
                 {}};
    if (settings_.legend)
        for (const auto& s : series_)
            key.legend.emplace_back(s.name, Kit::resolve(s.color, this).rgba());
    if (backdrop_.isNull() || !(key == backdropKey_)) {
        backdropKey_ = std::move(key);
        backdrop_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        backdrop_.setDevicePixelRatio(ratio);
        backdrop_.fill(Qt::transparent);
        QPainter b(&backdrop_);
        paintBackdrop(b, plot, axisTop);
        b.end();
        // Most of it is clear: only the pixels between each row's first and
        // last drawn one are copied.
        backdropSpans_.clear();
        for (int y = 0; y < backdrop_.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(backdrop_.constScanLine(y));
            int first = 0, last = backdrop_.width() - 1;
            while (first <= last && line[first] == 0)
                ++first;
            while (last >= first && line[last] == 0)
                --last;
            if (first <= last) backdropSpans_.push_back({y, first, last + 1 - first});
        }
    }
    if (cache_.size() != device) cache_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
    cache_.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    cache_.setDevicePixelRatio(ratio);
    cache_.fill(Qt::transparent);
    for (const auto& [y, x, w] : backdropSpans_)
        std::memcpy(reinterpret_cast<QRgb*>(cache_.scanLine(y)) + x,
                    reinterpret_cast<const QRgb*>(backdrop_.constScanLine(y)) + x,
                    std::size_t(w) * sizeof(QRgb));
    // The marks are set straight into the image's pixels, between the painter's strokes.
    QPainter p(&cache_);
    paintTimeAxis(p, plot);

    // The marks in device pixels: one column per pixel column of the screen.
    p.save();
    p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    const QRect marks(int(std::lround(plot.x() * ratio)), int(std::lround(plot.y() * ratio)),
                      int(std::lround(plot.width() * ratio)), int(std::lround(plot.height() * ratio)));
    paintMarks(p, marks, ratio, axisTop);
    p.restore();
    // Then the card's ground under it all: the same sums as the picture laid
    // over the card on screen, so the pixels are those, and the picture is
    // opaque, shown with a copy (RGB32, the same bits), and the card behind
    // is never asked to paint.
    p.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    p.setCompositionMode(QPainter::CompositionMode_DestinationOver);
    p.fillRect(QRect(QPoint(0, 0), cache_.size()), Kit::cardGround(this));
    p.end();
    cache_.reinterpretAsFormat(QImage::Format_RGB32);
}

void ChartView::paintBackdrop(QPainter& p, const QRect& plot, double axisTop) {
    if (settings_.legend) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(Fonts::sans(11));
        int x = 0;
        for (const auto& s : series_) {
            p.setPen(Qt::NoPen);
            p.setBrush(Kit::resolve(s.color, this));
            p.drawRoundedRect(QRectF(x, 3, 10, 10), 2, 2);
            x += 15;
            p.setPen(Kit::color(ColorRole::secondary, this));
            const QString name = QString::fromStdString(s.name);
            p.drawText(QRect(x, 0, 1000, legendRow), Qt::AlignLeft | Qt::AlignVCenter, name);
            x += p.fontMetrics().horizontalAdvance(name) + 14;
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Fonts::monospacedDigits(Fonts::sans(10)));
    const QColor labels = Kit::color(ColorRole::secondary, this);
    QPen grid(Kit::color(ColorRole::cardStroke, this), 0.5);
    grid.setDashPattern({4.0, 6.0}); // 2 on and 3 off, in pen widths
    const auto labelTexts = ChartGeometry::axisLabels({0, axisTop / 2, axisTop}, [&](double v, int extra) {
        return (settings_.format ? settings_.format(v, extra) : QString::number(v, 'g', 3 + extra))
            .toStdString();
    });
    for (int k = 0; k <= 2; ++k) {
        const double value = axisTop * k / 2;
        const double y = plot.bottom() + 1 - ChartGeometry::yOf(value, axisTop, plot.height());
        p.setPen(grid);
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right() + 1, y));
        p.setPen(labels);
        // The top label stays inside the widget rather than centring on a line at its edge.
        p.drawText(QRectF(plot.right() + 6, std::max(0.0, y - 8), valueAxis - 6, 16),
                   Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(labelTexts[std::size_t(k)]));
    }
    p.restore();
}

void ChartView::paintTimeAxis(QPainter& p, const QRect& plot) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(Fonts::monospacedDigits(Fonts::sans(10)));
    p.setPen(Kit::color(ColorRole::secondary, this));
    std::size_t longest = 0;
    for (const auto& s : series_)
        longest = std::max(longest, s.values.size());
    if (longest > 0) {
        const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
        const QLocale locale;
        const double span = double(longest - 1) * settings_.step;
        const int marks = longest > 1 ? 4 : 1;
        // Evenly across the span, the last at the right edge; a short span
        // shows one clock time once, at its newest mark.
        const auto backOf = [&](int k) { return marks > 1 ? span * (marks - 1 - k) / (marks - 1) : 0; };
        std::vector<std::string> newestFirst;
        for (int k = marks - 1; k >= 0; --k)
            newestFirst.push_back(
                timeAxisLabel(now.addMSecs(-qint64(backOf(k) * 1000)), span, locale).toStdString());
        newestFirst = ChartGeometry::withoutRepeats(std::move(newestFirst));
        std::vector<double> centres, widths;
        std::vector<QString> texts;
        for (int k = 0; k < marks; ++k) {
            const QString text = QString::fromStdString(newestFirst[std::size_t(marks - 1 - k)]);
            if (text.isEmpty()) continue;
            const double back = backOf(k);
            centres.push_back(plot.left() + (span > 0 ? (span - back) / span * plot.width() : plot.width()));
            widths.push_back(p.fontMetrics().horizontalAdvance(text));
            texts.push_back(text);
        }
        const auto lefts = ChartGeometry::timeLabelLefts(centres, widths, plot.left(), plot.right() + 1, 6);
        for (std::size_t i = 0; i < texts.size(); ++i)
            if (lefts[i])
                p.drawText(QRectF(*lefts[i], plot.bottom() + 2, widths[i] + 2, timeAxis - 2),
                           Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
    }
    p.restore();
}

QString ChartView::timeAxisLabel(const QDateTime& at, double span, const QLocale& locale) {
    if (span <= 2 * 86'400.0) return locale.toString(at.time(), QLocale::ShortFormat);
    // The locale's short date without its year.
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression trailingYear(QStringLiteral("[^dMy]*y+[^dMy]*$"));
    static const QRegularExpression leadingYear(QStringLiteral("^y+[^dMy]*"));
    format.remove(trailingYear);
    format.remove(leadingYear);
    return locale.toString(at.date(), format);
}

void ChartView::paintMarks(QPainter& p, const QRect& device, qreal ratio, double axisTop) {
    using ChartGeometry::yOf;
    if (device.width() <= 0 || device.height() <= 0) return;
    const bool stacked = settings_.style == LiveChart::Style::stacked;
    const bool bars = settings_.style == LiveChart::Style::bars;
    std::vector<std::vector<double>> sums;
    std::vector<const std::vector<double>*> values;
    if (stacked) sums = stackedValues(series_);
    for (std::size_t k = 0; k < series_.size(); ++k)
        values.push_back(stacked ? &sums[k] : &series_[k].values);
    std::size_t longest = 0;
    for (const auto* v : values)
        longest = std::max(longest, v->size());
    const int w = device.width();
    const double h = device.height();
    // Column marks in plot coordinates, set into the picture: the sparse lines go over them.
    const int floorY = device.height();
    const auto yTop = [&](double v) { return floorY - int(std::lround(yOf(v, axisTop, h))); };

    // Stacked: the top band first, so each lower band paints over the sum above it.
    std::vector<std::size_t> order(values.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = stacked ? order.size() - 1 - k : k;

    const auto layer = [&](const QColor& c) {
        return MarkLayer{std::vector<ColumnMark>(std::size_t(w)),
                         std::vector<QRgb>(std::size_t(floorY), qPremultiply(c.rgba()))};
    };

    if (ChartGeometry::dense(longest, w)) {
        std::vector<std::vector<ChartGeometry::Column>> columns;
        for (const auto* v : values)
            columns.push_back(ChartGeometry::columns(*v, longest, w));
        // Every area, then every line over them, blended in one pass.
        std::vector<MarkLayer> layers;
        for (const std::size_t k : order) {
            QColor fill = Kit::resolve(series_[k].color, this);
            if (!bars && !stacked) fill.setAlphaF(0.18f);
            MarkLayer& area = layers.emplace_back(layer(fill));
            for (const auto& c : columns[k])
                area.marks[std::size_t(c.x)] = {yTop(c.high), floorY, 0};
        }
        if (!bars && !stacked) {
            for (const std::size_t k : order) {
                MarkLayer& line = layers.emplace_back(layer(Kit::resolve(series_[k].color, this)));
                for (const auto& s : ChartGeometry::joinedSpans(columns[k])) {
                    const int top = yTop(s.high);
                    const int bottom = std::min(yTop(s.low), floorY - 1);
                    const int from = std::min(top, bottom);
                    line.marks[std::size_t(s.x)] = {from, from + std::max(1, bottom - top + 1), 0};
                }
            }
        }
        blendColumns(cache_, device.topLeft(), layers);
        return;
    }

    // Sparse: every sample drawn, antialiased.
    p.setRenderHint(QPainter::Antialiasing, true);
    const auto xAt = [&](std::size_t i, std::size_t n) {
        return device.left() + ChartGeometry::xOf(i, n, longest, double(w));
    };
    const auto yAt = [&](double v) { return device.top() + floorY - yOf(v, axisTop, h); };
    if (bars) {
        const double slot = double(w) / double(std::max<std::size_t>(longest, 1));
        const double barWidth = std::max(1.0, slot * 0.7);
        const int bottom = device.bottom() + 1;
        for (const std::size_t k : order) {
            const QColor color = Kit::resolve(series_[k].color, this);
            const auto& v = *values[k];
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (std::isnan(v[i])) continue;
                const double right = device.left() + slot * double(longest - v.size() + i + 1);
                const double y = yAt(v[i]);
                p.fillRect(QRectF(right - (slot + barWidth) / 2, y, barWidth, bottom - y), color);
            }
        }
        return;
    }
    std::vector<std::vector<std::vector<QPointF>>> lines;
    for (const std::size_t k : order) {
        const QColor color = Kit::resolve(series_[k].color, this);
        const auto& v = *values[k];
        // NaN samples break the line into runs.
        std::vector<std::vector<QPointF>> runs(1);
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (std::isnan(v[i])) {
                if (!runs.back().empty()) runs.emplace_back();
                continue;
            }
            runs.back().push_back({xAt(i, v.size()), yAt(v[i])});
        }
        // Premultiplied, row by row: the gradient from 0.32 at the top to
        // 0.02 at the floor, or the band's own colour when stacked.
        std::vector<MarkLayer> area{layer(color)};
        auto& rows = area.front().rows;
        auto& marks = area.front().marks;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            QColor c = color;
            if (!stacked) {
                const double t = (double(r) + 0.5) / double(rows.size());
                c.setAlphaF(float(0.32 + (0.02 - 0.32) * t));
            }
            rows[r] = qPremultiply(c.rgba());
        }
        for (const auto& run : runs) {
            std::vector<QPointF> local(run.size());
            for (std::size_t i = 0; i < run.size(); ++i)
                local[i] = run[i] - QPointF(device.topLeft());
            marksUnder(marks, local, 0, floorY);
        }
        blendColumns(cache_, device.topLeft(), area);
        if (!stacked) lines.push_back(std::move(runs));
    }
    // The lines over every area.
    std::size_t next = 0;
    for (const std::size_t k : order) {
        if (stacked) break;
        const QColor color = Kit::resolve(series_[k].color, this);
        const QPen pen(color, 1.6 * ratio, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        for (const auto& run : lines[next]) {
            if (run.empty()) continue;
            strokeRun(p, run, pen);
            if (run.size() == 1)
                p.fillRect(QRectF(run.front().x() - ratio, run.front().y() - ratio, 2 * ratio, 2 * ratio),
                           color);
        }
        ++next;
    }
}

} // namespace havlorn
