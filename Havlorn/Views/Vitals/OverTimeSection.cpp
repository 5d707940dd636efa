#include "Havlorn/Views/Vitals/OverTimeSection.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/Charts/ChartView.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PillView.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/ValueTexts.h"
#include "Havlorn/Model/VitalsText.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/History/SaveOnPool.h"
#include "Havlorn/Views/Vitals/OverviewSection.h"
#include "Havlorn/Views/Vitals/Segments.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QIcon>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace havlorn {

namespace {

constexpr const char* styleKey = "customize.chartStyle";
constexpr Rgba hot{232, 116, 61};

ColorRef metricColor(OverTime::Metric metric) {
    using M = OverTime::Metric;
    switch (metric) {
    case M::cpu:
        return ChartTheme::color(ChartTheme::Role::cpu);
    case M::memory:
        return ChartTheme::color(ChartTheme::Role::memory);
    case M::gpu:
        return ChartTheme::color(ChartTheme::Role::gpu);
    case M::temperature:
        return ChartTheme::color(ChartTheme::Role::heat);
    case M::network:
        return ChartTheme::color(ChartTheme::Role::network);
    case M::energy:
        return hot;
    case M::disk:
        return ChartTheme::color(ChartTheme::Role::disk);
    }
    return ColorRole::primary;
}

QString shortTime(Timestamp time) {
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(time.microsSince1970() / 1000).time(),
                              QLocale::ShortFormat);
}

QFont rowFont() { return Fonts::sans(12); }

// Figures and times that change in place keep their width.
QFont figureFont() { return Fonts::monospacedDigits(Fonts::sans(12, QFont::DemiBold)); }
QFont timeFont() { return Fonts::monospacedDigits(rowFont()); }

// A titled card of the row under the chart.
Card* smallCard(const QString& title, const char* name, QVBoxLayout*& column, QWidget* parent) {
    auto* card = new Card(16, parent);
    card->setObjectName(name);
    card->setMinimumHeight(190);
    column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* heading = Kit::plainLabel(title, Fonts::sans(13, QFont::DemiBold), ColorRole::secondary, card);
    heading->setObjectName("smallCardTitle");
    column->addWidget(heading);
    return card;
}

QWidget* peakRow(const std::string& symbol, ColorRef tint, const QString& title, const QString& value,
                 Timestamp time, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("peak-" + title);
    Kit::combineAccessibleTexts(row);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new SymbolView(symbol, 12, tint, row, QSize(16, 16)));
    line->addWidget(Kit::plainLabel(title, rowFont(), ColorRole::primary, row));
    line->addStretch(1);
    auto* figure = Kit::plainLabel(value, figureFont(), ColorRole::primary, row);
    figure->setObjectName("value");
    line->addWidget(figure);
    auto* when = Kit::plainLabel(shortTime(time), timeFont(), ColorRole::secondary, row);
    when->setObjectName("time");
    line->addWidget(when);
    return row;
}

} // namespace

OverTimeSection::OverTimeSection(AppState& state, FileChooser* files, QWidget* parent)
    : QWidget(parent), state_(state), files_(files) {
    setObjectName("overTime");
    if (!files_) {
        ownFiles_ = std::make_unique<DialogFileChooser>();
        files_ = ownFiles_.get();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* controls = new QWidget;
    auto* header = new QHBoxLayout(controls);
    header->setContentsMargins(0, 0, 0, 0);
    styles_ = new QButtonGroup(this);
    const bool bars = state_.preferences().string(styleKey).value_or("line") == "bars";
    for (const auto& [id, symbol, name] :
         {std::tuple{0, "chart.xyaxis.line", "styleLine"}, std::tuple{1, "chart.bar", "styleBars"}}) {
        auto* button = new QPushButton(this);
        button->setObjectName(name);
        button->setCheckable(true);
        button->setToolTip(id == 1 ? QStringLiteral("Bars") : QStringLiteral("Lines"));
        // A symbol alone: the tooltip says what it is.
        button->setAccessibleName(button->toolTip());
        setSegmentSymbol(button, symbol, 14);
        button->setChecked((id == 1) == bars);
        button->setFixedWidth(40);
        styles_->addButton(button, id);
        header->addWidget(button);
    }
    styleSegments(styles_);
    header->addSpacing(8);
    ranges_ = new QComboBox(this);
    ranges_->setObjectName("overTimeRange");
    ranges_->setAccessibleName(QStringLiteral("Over Time range"));
    ranges_->setFixedWidth(110);
    for (const auto range : OverTime::allRanges)
        ranges_->addItem(QString::fromStdString(OverTime::title(range)), int(range));
    ranges_->setCurrentIndex(int(range_));
    header->addWidget(ranges_);
    export_ = new QPushButton(QStringLiteral("Export CSV"), this);
    export_->setObjectName("exportHistory");
    export_->setAccessibleName(QStringLiteral("Export Over Time as CSV"));
    header->addWidget(export_);
    column->addWidget(new OverviewSection(QStringLiteral("Over Time"), controls, this));

    auto* card = new Card(16, this);
    card->setObjectName("overTimeChartCard");
    auto* inside = new QVBoxLayout(card);
    inside->setContentsMargins(16, 16, 16, 16);
    inside->setSpacing(12);
    // The metric picker takes the card's width up to 420, or what its words
    // need when that is more: a cut "Temperature" would name nothing.
    auto* picker = new QWidget(card);
    picker->setObjectName("overTimeMetrics");
    metricRow_ = new QHBoxLayout(picker);
    metricRow_->setContentsMargins(0, 0, 0, 0);
    metricRow_->setSpacing(0);
    metrics_ = new QButtonGroup(this);
    // Once: the picker's buttons come and go, the group stays.
    connect(metrics_, &QButtonGroup::idClicked, this, [this](int id) { setMetric(OverTime::Metric(id)); });
    inside->addWidget(picker);
    LiveChart settings;
    settings.step = 300;
    settings.height = 200;
    settings.style = bars ? LiveChart::Style::bars : LiveChart::Style::area;
    chart_ = new ChartView(settings, card);
    chart_->setObjectName("overTimeChart");
    inside->addWidget(chart_);
    caption_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, card);
    caption_->setObjectName("overTimeCaption");
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setMinimumHeight(180);
    inside->addWidget(caption_);
    column->addWidget(card);
    cardsRow_ = new QHBoxLayout;
    cardsRow_->setSpacing(12);
    column->addLayout(cardsRow_);

    chart_->setClock([this] { return QDateTime::fromMSecsSinceEpoch(now().microsSince1970() / 1000); });
    powerMeasured_ = state_.monitor().usage().powerMeasured;
    rebuildMetricPicker();

    connect(styles_, &QButtonGroup::idClicked, this, [this](int id) {
        state_.preferences().setString(styleKey, id == 1 ? "bars" : "line");
        chart_->setStyle(id == 1 ? LiveChart::Style::bars : LiveChart::Style::area);
    });
    connect(ranges_, &QComboBox::activated, this,
            [this](int index) { setRange(OverTime::Range(ranges_->itemData(index).toInt())); });
    connect(export_, &QPushButton::clicked, this, [this] { exportCSV(); });
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) tick();
    });
    minute_ = new QTimer(this);
    minute_->setInterval(60'000);
    connect(minute_, &QTimer::timeout, this, [this] { rebuild(); });
    minute_->start();
    bucketTurn_ = new QTimer(this);
    bucketTurn_->setSingleShot(true);
    bucketTurn_->setInterval(0);
    connect(bucketTurn_, &QTimer::timeout, this, [this] { buildBuckets(); });
    rebuild();
}

void OverTimeSection::buildBuckets() {
    auto& store = state_.monitor().store();
    if (!store.loaded()) return;
    const auto& points = store.points();
    buckets_.follow(points);
    // A week per turn keeps each turn short on a year of readings.
    if (buckets_.buildSome(points, 7)) bucketTurn_->start();
}

OverTimeSection::~OverTimeSection() = default;

void OverTimeSection::setClock(std::function<Timestamp()> now) {
    clock_ = std::move(now);
    rebuild();
}

Timestamp OverTimeSection::now() const { return clock_ ? clock_() : state_.time().now(); }

void OverTimeSection::setMetric(OverTime::Metric metric) {
    if (auto* button = metrics_->button(int(metric))) button->setChecked(true);
    if (metric == metric_) return;
    metric_ = metric;
    rebuild();
}

void OverTimeSection::setRange(OverTime::Range range) {
    ranges_->setCurrentIndex(int(range));
    if (range == range_) return;
    range_ = range;
    rebuild();
}

void OverTimeSection::rebuildMetricPicker() {
    for (auto* button : metrics_->buttons()) {
        metrics_->removeButton(button);
        delete button;
    }
    // Every saved power is 0 where power is not measured: no Energy then.
    if (!powerMeasured_ && metric_ == OverTime::Metric::energy) metric_ = OverTime::Metric::cpu;
    for (const auto metric : OverTime::allMetrics) {
        if (metric == OverTime::Metric::energy && !powerMeasured_) continue;
        auto* button = new QPushButton(QString::fromUtf8(OverTime::rawValue(metric)), this);
        button->setObjectName(QStringLiteral("metric") + QString::fromUtf8(OverTime::rawValue(metric)));
        button->setCheckable(true);
        button->setChecked(metric == metric_);
        metrics_->addButton(button, int(metric));
        metricRow_->addWidget(button);
    }
    styleSegments(metrics_);
    metricRow_->parentWidget()->setMaximumWidth(std::max(420, metricRow_->sizeHint().width()));
}

void OverTimeSection::tick() {
    auto& store = state_.monitor().store();
    const bool measured = state_.monitor().usage().powerMeasured;
    if (measured != powerMeasured_) {
        powerMeasured_ = measured;
        rebuildMetricPicker();
        rebuild();
        return;
    }
    if (!store.loaded()) return;
    const auto& points = store.points();
    const std::optional<Timestamp> newest = points.empty() ? std::nullopt : std::optional(points.back().time);
    if (newest != newest_) rebuild();
}

void OverTimeSection::rebuild() {
    auto& store = state_.monitor().store();
    if (!store.loaded()) {
        chart_->hide();
        caption_->setText(QStringLiteral("Loading history…"));
        caption_->show();
        readingCount_ = 0;
        rebuildCards(Readings{}, {});
        return;
    }
    const auto& points = store.points();
    newest_ = points.empty() ? std::nullopt : std::optional(points.back().time);
    const auto since = OverTime::start(range_, now());
    const auto readings = readingsSince(points, since);
    readingCount_ = readings.size();
    if (readings.size() > 1) {
        TimeSeries series{std::string(OverTime::rawValue(metric_)), metricColor(metric_), {}};
        series.values.reserve(readings.size());
        for (const auto& point : readings)
            series.values.push_back(OverTime::value(metric_, point));
        chart_->setSeries({std::move(series)});
        caption_->hide();
        chart_->show();
    } else {
        chart_->hide();
        caption_->setText(
            QStringLiteral("Havlorn saves a reading every 5 minutes. The chart fills in as they arrive."));
        caption_->show();
    }
    buckets_.follow(points);
    if (!buckets_.complete() && !bucketTurn_->isActive()) bucketTurn_->start();
    rebuildCards(readings, buckets_.totals(points, since));
}

void OverTimeSection::rebuildCards(Readings readings, std::map<std::string, double> totals) {
    while (auto* item = cardsRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool loading = !state_.monitor().store().loaded();

    // Top CPU time.
    QVBoxLayout* column = nullptr;
    auto* top = smallCard(QStringLiteral("Top Apps by CPU Time"), "topCPUTime", column, this);
    if (totals.empty()) totals = state_.monitor().cpuTimeByApp();
    topCPU_ = rankedCPUTime(totals);
    const auto& ranked = topCPU_;
    if (ranked.empty()) {
        column->addWidget(
            Kit::plainLabel(loading ? QStringLiteral("Loading history…") : QStringLiteral("Measuring"),
                            rowFont(), ColorRole::secondary, top));
    } else {
        const double largest = std::max(ranked.front().second, 0.001);
        const auto& palette = slicePalette();
        for (std::size_t i = 0; i < ranked.size(); ++i) {
            auto* row = new QWidget(top);
            row->setObjectName(QString::fromStdString("cpuTime-" + ranked[i].first));
            Kit::combineAccessibleTexts(row);
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(3);
            auto* line = new QHBoxLayout;
            auto* name =
                Kit::plainLabel(QString::fromStdString(ranked[i].first), rowFont(), ColorRole::primary, row);
            name->setElide(Qt::ElideRight);
            line->addWidget(name, 1);
            auto* time = Kit::plainLabel(QString::fromStdString(cpuTimeText(ranked[i].second)), timeFont(),
                                         ColorRole::secondary, row);
            time->setObjectName("value");
            line->addWidget(time);
            lines->addLayout(line);
            lines->addWidget(new ProgressBar(ranked[i].second / largest, palette[i % palette.size()], row));
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    cardsRow_->addWidget(top, 1);

    // Peaks.
    auto* peaksCard = smallCard(QStringLiteral("Peaks"), "peaks", column, this);
    const auto found = peaks(readings);
    if (!found.cpu) {
        column->addWidget(
            Kit::plainLabel(loading ? QStringLiteral("Loading history…") : QStringLiteral("Building"),
                            rowFont(), ColorRole::secondary, peaksCard));
    } else {
        column->addWidget(peakRow("cpu", ChartTheme::color(ChartTheme::Role::cpu), QStringLiteral("CPU"),
                                  QString::fromStdString(percentText(found.cpu->value)), found.cpu->time,
                                  peaksCard));
        column->addWidget(peakRow(
            "memorychip", ChartTheme::color(ChartTheme::Role::memory), QStringLiteral("Memory Pressure"),
            QString::fromStdString(percentText(found.memory->value)), found.memory->time, peaksCard));
        if (found.temperature)
            column->addWidget(peakRow("thermometer.medium", ChartTheme::color(ChartTheme::Role::heat),
                                      QStringLiteral("Temperature"),
                                      QString::fromStdString(temperatureText(found.temperature->value)),
                                      found.temperature->time, peaksCard));
        if (found.power)
            column->addWidget(peakRow("bolt", hot, QStringLiteral("Power"),
                                      QString::fromStdString(powerText(found.power->value)),
                                      found.power->time, peaksCard));
        column->addWidget(peakRow(
            "network", ChartTheme::color(ChartTheme::Role::network), QStringLiteral("Network"),
            QString::fromStdString(networkRateText(found.network->value)), found.network->time, peaksCard));
    }
    column->addStretch(1);
    cardsRow_->addWidget(peaksCard, 1);

    // At a limit.
    auto* limit = smallCard(QStringLiteral("At a Limit"), "atALimit", column, this);
    const auto spans = pressureSpans(readings, 0.85);
    if (spans.empty()) {
        auto* none = Kit::plainLabel(QStringLiteral("Memory has not been under pressure in this range."),
                                     rowFont(), ColorRole::secondary, limit);
        none->setWordWrap(true);
        column->addWidget(none);
    } else {
        auto* total = Kit::plainLabel(QStringLiteral("%1m in total").arg(pressureMinutes(spans)),
                                      Fonts::figure(22), ColorRole::primary, limit);
        total->setObjectName("limitTotal");
        column->addWidget(total);
        const std::size_t first = spans.size() > 4 ? spans.size() - 4 : 0;
        for (std::size_t i = first; i < spans.size(); ++i) {
            auto* row = new QWidget(limit);
            row->setObjectName("limitSpan");
            Kit::combineAccessibleTexts(row);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(
                Kit::plainLabel(shortTime(spans[i].start) + QStringLiteral(" to ") + shortTime(spans[i].end),
                                timeFont(), ColorRole::primary, row));
            line->addStretch(1);
            line->addWidget(new PillView(QStringLiteral("Memory under pressure"), hot, row));
            column->addWidget(row);
        }
    }
    column->addStretch(1);
    cardsRow_->addWidget(limit, 1);
}

void OverTimeSection::exportCSV() {
    auto& store = state_.monitor().store();
    if (!store.loaded()) return;
    // The rows are read here, by reference; the text and the write run on the pool.
    auto rows = store.csvRows(OverTime::start(range_, now()));
    saveOnPool(this, *files_, state_.ioPool(),
               {QStringLiteral("Export the vitals history"),
                QStringLiteral("Havlorn history.csv"),
                [rows = std::move(rows)] { return QByteArray::fromStdString(MetricStore::csvText(rows)); },
                {}});
}

} // namespace havlorn
