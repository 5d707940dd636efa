/*
 * Charts one metric of the saved history over a chosen range, sums the range up in three cards and
 * exports it as CSV. Changes of metric, range or clock, a timer each minute and newly saved
 * readings lead to rebuild(), which selects the readings, feeds the chart and passes them on to
 * rebuildCards(). The cards are first described as line specs, which showLines() writes into the
 * present widgets or builds anew. CPU time per app comes from buckets_, filled a little at a time
 * by a timer so the window stays responsive. Until the store is loaded, a loading text stands in
 * for the chart.
 */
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
#include "Havlorn/Views/ShownUnits.h"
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

// Holds "bars" or "line"; a missing or different value counts as line.
constexpr const char* styleKey = "customize.chartStyle";
// Shared by the energy metric, the Power peak and the memory pressure pill.
constexpr Rgba hot{232, 116, 61};

// The switch has no default, so a compiler can warn when a metric is added without a colour. The
// last return covers values outside the enum, which a cast from a button id could give.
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

// Microseconds become milliseconds, 1,500,000 giving 1,500, and the result is the local time of
// day in the locale's short form, without the date.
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
    // The column goes back through the reference, so the constructor can close it with a stretch
    // and showLines() can insert lines below the heading.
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

// Matches the titles that rebuildCards() gives its peaks, letter for letter. Network has no test
// of its own, so a title changed in one place alone would get the network symbol.
std::string peakSymbol(const QString& title) {
    if (title == QLatin1String("CPU")) return "cpu";
    if (title == QLatin1String("Memory Pressure")) return "memorychip";
    if (title == QLatin1String("Temperature")) return "thermometer.medium";
    if (title == QLatin1String("Power")) return "bolt";
    return "network";
}

// Tied to the same titles as peakSymbol(), with the same fall back to network; the two must be
// changed together.
ColorRef peakTint(const QString& title) {
    if (title == QLatin1String("CPU")) return ChartTheme::color(ChartTheme::Role::cpu);
    if (title == QLatin1String("Memory Pressure")) return ChartTheme::color(ChartTheme::Role::memory);
    if (title == QLatin1String("Temperature")) return ChartTheme::color(ChartTheme::Role::heat);
    if (title == QLatin1String("Power")) return hot;
    return ChartTheme::color(ChartTheme::Role::network);
}

} // namespace

OverTimeSection::OverTimeSection(AppState& state, FileChooser* files, QWidget* parent)
    : QWidget(parent), state_(state), files_(files) {
    setObjectName("overTime");
    // Without a chooser from the caller the section makes and owns one; a given one is borrowed
    // and must outlive the section. Either way files_ is set from here on, as exportCSV() relies
    // on.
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
        // True for the one button that fits the saved style: with bars false, id 0 gives false ==
        // false and is checked, while id 1 is not.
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
    // The range's number is stored as item data, but setRange() and the line below use it as the
    // index too, so allRanges must list the ranges in enum order from 0.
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
    // Takes turns with the chart: rebuild() shows one and hides the other. Its minimum height,
    // near the chart's 200, keeps the card from collapsing.
    caption_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::secondary, card);
    caption_->setObjectName("overTimeCaption");
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setMinimumHeight(180);
    inside->addWidget(caption_);
    column->addWidget(card);
    auto* cardsRow = new QHBoxLayout;
    cardsRow->setSpacing(12);
    column->addLayout(cardsRow);
    for (auto [lines, title, name] :
         {std::tuple{&topCard_, "Top Apps by CPU Time", "topCPUTime"},
          std::tuple{&peaksCard_, "Peaks", "peaks"}, std::tuple{&limitCard_, "At a Limit", "atALimit"}}) {
        // Fills in the card and column of the member that lines points to. The stretch must stay
        // the column's last item, because showLines() inserts just before it.
        lines->card = smallCard(QString::fromLatin1(title), name, lines->column, this);
        lines->column->addStretch(1);
        cardsRow->addWidget(lines->card, 1);
    }

    // The chart asks the section for the time, so a clock set with setClock() governs both the
    // chart and the start of the range.
    chart_->setClock([this] { return QDateTime::fromMSecsSinceEpoch(now().microsSince1970() / 1000); });
    // Read before the picker is built, since the picker offers Energy or not by this flag.
    powerMeasured_ = state_.monitor().usage().powerMeasured;
    rebuildMetricPicker();

    // idClicked comes from clicks and not from setChecked(), so checking the saved style above
    // does not write the preference back. The chart keeps its series, so no rebuild is needed.
    connect(styles_, &QButtonGroup::idClicked, this, [this](int id) {
        state_.preferences().setString(styleKey, id == 1 ? "bars" : "line");
        chart_->setStyle(id == 1 ? LiveChart::Style::bars : LiveChart::Style::area);
    });
    // activated is sent for the user's choice but not for setCurrentIndex(), so setRange() can
    // move the box without calling itself.
    connect(ranges_, &QComboBox::activated, this,
            [this](int index) { setRange(OverTime::Range(ranges_->itemData(index).toInt())); });
    connect(export_, &QPushButton::clicked, this, [this] { exportCSV(); });
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) tick();
    });
    // The start of the range moves with the clock, so old readings must drop out even while no new
    // one arrives.
    minute_ = new QTimer(this);
    minute_->setInterval(60'000);
    connect(minute_, &QTimer::timeout, this, [this] { rebuild(); });
    minute_->start();
    // An interval of 0 fires once the waiting events are handled, so each portion of work runs
    // between events. Being single shot, it must be started again for each further portion.
    bucketTurn_ = new QTimer(this);
    bucketTurn_->setSingleShot(true);
    bucketTurn_->setInterval(0);
    connect(bucketTurn_, &QTimer::timeout, this, [this] { buildBuckets(); });
    // Last, because rebuild() uses the chart, the cards and bucketTurn_ made above.
    rebuild();
}

// One portion of the work on the per-app totals. It starts its own timer again while some is left
// and does not redraw the cards; the next rebuild() reads what has been built.
void OverTimeSection::buildBuckets() {
    auto& store = state_.monitor().store();
    if (!store.loaded()) return;
    const auto& points = store.points();
    // Repeated on each turn, since other events run in between and the store may have gained
    // readings.
    buckets_.follow(points);
    // A week per turn keeps each turn short on a year of readings.
    if (buckets_.buildSome(points, 7)) bucketTurn_->start();
}

// Defined here, where the type of the owned chooser is complete, as unique_ptr needs to delete it.
OverTimeSection::~OverTimeSection() = default;

// Rebuilds at once, because the start of the range depends on the clock. An empty function brings
// back the state's own time, as now() tests for it.
void OverTimeSection::setClock(std::function<Timestamp()> now) {
    clock_ = std::move(now);
    rebuild();
}

Timestamp OverTimeSection::now() const { return clock_ ? clock_() : state_.time().now(); }

// The button is checked before the early return, so the picker agrees even when the metric is
// unchanged. The lookup gives null for a metric without a button, such as Energy where power is
// not measured.
void OverTimeSection::setMetric(OverTime::Metric metric) {
    if (auto* button = metrics_->button(int(metric))) button->setChecked(true);
    if (metric == metric_) return;
    metric_ = metric;
    rebuild();
}

// Moves the box first, for callers other than the box itself; the early return then spares a
// rebuild for the range already shown.
void OverTimeSection::setRange(OverTime::Range range) {
    ranges_->setCurrentIndex(int(range));
    if (range == range_) return;
    range_ = range;
    rebuild();
}

void OverTimeSection::rebuildMetricPicker() {
    // buttons() returns a list of its own, so removing from the group does not disturb the loop.
    // Deleting a button also takes it out of the row's layout.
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
        // The id is the metric's enum value, which the click handler casts back, so leaving Energy
        // out does not shift the ids of the others.
        metrics_->addButton(button, int(metric));
        metricRow_->addWidget(button);
    }
    styleSegments(metrics_);
    // A row that needs 460 may grow to 460, one that needs 380 to 420. It is worked out on each
    // call because the Energy button changes the need.
    metricRow_->parentWidget()->setMaximumWidth(std::max(420, metricRow_->sizeHint().width()));
}

// Runs on each monitor tick but rebuilds just when power measuring has come or gone or a new
// reading has been saved; otherwise the tick costs a comparison.
void OverTimeSection::tick() {
    auto& store = state_.monitor().store();
    const bool measured = state_.monitor().usage().powerMeasured;
    if (measured != powerMeasured_) {
        powerMeasured_ = measured;
        // The picker goes first: it may move metric_ from Energy to CPU, and rebuild() then draws
        // the metric that is left.
        rebuildMetricPicker();
        rebuild();
        return;
    }
    if (!store.loaded()) return;
    const auto& points = store.points();
    // Relies on the readings being in time order, the newest last. An empty store gives no time,
    // which differs from every real one, so the first reading is noticed too.
    const std::optional<Timestamp> newest = points.empty() ? std::nullopt : std::optional(points.back().time);
    if (newest != newest_) rebuild();
}

// Brings the chart, the caption and the cards in line with the store, the range and the metric. It
// can be called at each stage, also before the store is loaded.
void OverTimeSection::rebuild() {
    auto& store = state_.monitor().store();
    if (!store.loaded()) {
        chart_->hide();
        caption_->setText(QStringLiteral("Loading history…"));
        caption_->show();
        // newest_ is left alone here, so it does not claim readings that have not been drawn.
        readingCount_ = 0;
        rebuildCards(Readings{}, {});
        return;
    }
    const auto& points = store.points();
    // Remembered for tick(), which compares against it to tell whether a reading was added.
    newest_ = points.empty() ? std::nullopt : std::optional(points.back().time);
    const auto since = OverTime::start(range_, now());
    const auto readings = readingsSince(points, since);
    readingCount_ = readings.size();
    // One reading makes no line, so the chart needs two. The cards below still get a single
    // reading and can show its peaks.
    if (readings.size() > 1) {
        TimeSeries series{std::string(OverTime::rawValue(metric_)), metricColor(metric_), {}};
        series.values.reserve(readings.size());
        for (const auto& point : readings)
            series.values.push_back(OverTime::value(metric_, point));
        // The series holds one value per reading, in the store's order, and is handed over whole
        // in place of the one before.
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
    // The timer is left alone while it is waiting, since start() would set it going afresh and put
    // off the portion already due.
    if (!buckets_.complete() && !bucketTurn_->isActive()) bucketTurn_->start();
    rebuildCards(readings, buckets_.totals(points, since));
}

// Describes the lines of each card in turn and leaves the widgets to showLines(). Called with no
// readings and no totals, it still gives each card something to show.
void OverTimeSection::rebuildCards(Readings readings, std::map<std::string, double> totals) {
    const Units units = shownUnits(state_.preferences());
    const bool loading = !state_.monitor().store().loaded();
    // A wrapped text is of another kind, "note", because wrapping is set when the label is made;
    // under one kind a label could be reused with the wrong setting. The name stays empty, so no
    // object name is set.
    const auto message = [](const QString& text, bool wrapped = false) {
        return LineSpec{wrapped ? QStringLiteral("note") : QStringLiteral("message"), {}, {text}};
    };

    // Top CPU time.
    if (totals.empty()) totals = state_.monitor().cpuTimeByApp();
    // With no totals from the history, it is the monitor's own CPU times per app that are ranked
    // here.
    topCPU_ = rankedCPUTime(totals);
    std::vector<LineSpec> lines;
    if (topCPU_.empty())
        lines.push_back(message(loading ? QStringLiteral("Loading history…") : QStringLiteral("Measuring")));
    // The first app is the longest bar and the measure for the rest: with 50 s and 20 s the bars
    // are 1 and 0.4. The floor of 0.001 keeps the division sound when the times are all 0.
    const double largest = topCPU_.empty() ? 1 : std::max(topCPU_.front().second, 0.001);
    for (std::size_t i = 0; i < topCPU_.size(); ++i) {
        const auto& [app, seconds] = topCPU_[i];
        // The object name carries the app, but the colour goes by rank. That lets showLines()
        // reuse a line for another app without touching the bar's colour.
        lines.push_back({QStringLiteral("cpuTime"),
                         QString::fromStdString("cpuTime-" + app),
                         {QString::fromStdString(app), QString::fromStdString(cpuTimeText(seconds))},
                         seconds / largest,
                         i});
    }
    showLines(topCard_, lines);

    // Peaks.
    lines.clear();
    const auto found = peaks(readings);
    // The title is part of the kind, so when the Temperature or Power line comes or goes the kinds
    // differ and the lines are built anew. Their symbol and tint are chosen at creation and would
    // otherwise stay with the wrong peak.
    const auto peak = [&](const QString& title, const std::string& value, Timestamp time) {
        lines.push_back({QStringLiteral("peak-") + title,
                         QStringLiteral("peak-") + title,
                         {title, QString::fromStdString(value), shortTime(time)}});
    };
    // The CPU peak stands for there being readings at all. The branch below reads memory and
    // network without a test, so peaks() must set both whenever it sets cpu; temperature and power
    // may be missing.
    if (!found.cpu) {
        lines.push_back(message(loading ? QStringLiteral("Loading history…") : QStringLiteral("Building")));
    } else {
        peak(QStringLiteral("CPU"), percentText(found.cpu->value), found.cpu->time);
        peak(QStringLiteral("Memory Pressure"), percentText(found.memory->value), found.memory->time);
        if (found.temperature)
            peak(QStringLiteral("Temperature"), temperatureText(found.temperature->value, units.temperature),
                 found.temperature->time);
        if (found.power) peak(QStringLiteral("Power"), powerText(found.power->value), found.power->time);
        peak(QStringLiteral("Network"), networkRateText(found.network->value, units.networkInBits),
             found.network->time);
    }
    showLines(peaksCard_, lines);

    // At a limit.
    lines.clear();
    const auto spans = pressureSpans(readings, 0.85);
    if (spans.empty()) {
        lines.push_back(message(QStringLiteral("Memory has not been under pressure in this range."), true));
    } else {
        // The total counts all spans, also those too old to be listed below.
        lines.push_back({QStringLiteral("total"),
                         QStringLiteral("limitTotal"),
                         {QStringLiteral("%1m in total").arg(pressureMinutes(spans))}});
        // Lists the last four: six spans start at index 2, three at 0. The size is unsigned, so
        // the comparison must come before the subtraction, which would wrap round.
        const std::size_t first = spans.size() > 4 ? spans.size() - 4 : 0;
        for (std::size_t i = first; i < spans.size(); ++i)
            lines.push_back({QStringLiteral("span"),
                             QStringLiteral("limitSpan"),
                             {shortTime(spans[i].start) + QStringLiteral(" to ") + shortTime(spans[i].end)}});
    }
    showLines(limitCard_, lines);
}

// Compares the kinds of the new lines with those on the card. If they are the same, in number and
// order, the widgets stay and just their contents change; otherwise the card's lines are replaced.
void OverTimeSection::showLines(CardLines& card, const std::vector<LineSpec>& specs) {
    std::vector<QString> kinds;
    kinds.reserve(specs.size());
    for (const auto& spec : specs)
        kinds.push_back(spec.kind);
    if (kinds == card.kinds) {
        for (std::size_t i = 0; i < specs.size(); ++i) {
            Line& line = card.lines[i];
            if (!specs[i].name.isEmpty()) line.widget->setObjectName(specs[i].name);
            for (std::size_t t = 0; t < line.texts.size() && t < specs[i].texts.size(); ++t)
                line.texts[t]->setText(specs[i].texts[t]);
            // Lines other than CPU time have no bar, and their pointer is null.
            if (line.bar) line.bar->setFraction(specs[i].fraction);
        }
        return;
    }
    // Deleting a line's widget takes its children along and removes it from the column, which
    // leaves the heading and the stretch.
    for (const Line& line : card.lines)
        delete line.widget;
    card.lines.clear();
    for (const auto& spec : specs) {
        // With heading and stretch alone the count is 2 and the first line goes in at 1, the next
        // at 2, so the lines keep the order of the specs.
        card.lines.push_back(makeLine(spec, card.card));
        // Before the stretch that closes the card.
        card.column->insertWidget(card.column->count() - 1, card.lines.back().widget);
    }
    card.kinds = std::move(kinds);
}

// Builds the widgets of one line by its kind. A spec needs at least one text, a CPU time line two
// and a peak three. line.texts must list the labels in the order of the spec's texts, because
// showLines() later writes them by index.
OverTimeSection::Line OverTimeSection::makeLine(const LineSpec& spec, QWidget* card) const {
    Line line;
    const QString& first = spec.texts.front();
    if (spec.kind == QLatin1String("message") || spec.kind == QLatin1String("note")) {
        auto* label = Kit::plainLabel(first, rowFont(), ColorRole::secondary, card);
        label->setWordWrap(spec.kind == QLatin1String("note"));
        line.widget = label;
        line.texts = {label};
    } else if (spec.kind == QLatin1String("total")) {
        auto* total = Kit::plainLabel(first, Fonts::figure(22), ColorRole::primary, card);
        line.widget = total;
        line.texts = {total};
    } else {
        auto* row = new QWidget(card);
        Kit::combineAccessibleTexts(row);
        line.widget = row;
        if (spec.kind == QLatin1String("cpuTime")) {
            auto* lines = new QVBoxLayout(row);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(3);
            auto* top = new QHBoxLayout;
            auto* name = Kit::plainLabel(first, rowFont(), ColorRole::primary, row);
            name->setElide(Qt::ElideRight);
            top->addWidget(name, 1);
            auto* time = Kit::plainLabel(spec.texts[1], timeFont(), ColorRole::secondary, row);
            time->setObjectName("value");
            top->addWidget(time);
            lines->addLayout(top);
            const auto& palette = slicePalette();
            // The remainder keeps the index inside the palette; a rank equal to the palette's size
            // takes the first colour again.
            line.bar = new ProgressBar(spec.fraction, palette[spec.colour % palette.size()], row);
            lines->addWidget(line.bar);
            line.texts = {name, time};
        } else if (spec.kind == QLatin1String("span")) {
            auto* inside = new QHBoxLayout(row);
            inside->setContentsMargins(0, 0, 0, 0);
            auto* when = Kit::plainLabel(first, timeFont(), ColorRole::primary, row);
            inside->addWidget(when);
            inside->addStretch(1);
            // The pill's words are fixed, so it is not listed in line.texts.
            inside->addWidget(new PillView(QStringLiteral("Memory under pressure"), hot, row));
            line.texts = {when};
        } else { // a peak: its title, figure and time
            // Kinds not tested above end up here, which is how "peak-CPU" and its like arrive; a
            // new kind with fewer than three texts needs its own branch before this one.
            auto* inside = new QHBoxLayout(row);
            inside->setContentsMargins(0, 0, 0, 0);
            inside->addWidget(new SymbolView(peakSymbol(first), 12, peakTint(first), row, QSize(16, 16)));
            auto* title = Kit::plainLabel(first, rowFont(), ColorRole::primary, row);
            inside->addWidget(title);
            inside->addStretch(1);
            auto* figure = Kit::plainLabel(spec.texts[1], figureFont(), ColorRole::primary, row);
            figure->setObjectName("value");
            inside->addWidget(figure);
            auto* when = Kit::plainLabel(spec.texts[2], timeFont(), ColorRole::secondary, row);
            when->setObjectName("time");
            inside->addWidget(when);
            line.texts = {title, figure, when};
        }
    }
    // Comes after the branches, so it names the outer widget of each kind of line; labels inside
    // keep names such as "value".
    if (!spec.name.isEmpty()) line.widget->setObjectName(spec.name);
    return line;
}

// Exports from the start of the range now chosen, and does nothing while the history is still
// loading.
void OverTimeSection::exportCSV() {
    auto& store = state_.monitor().store();
    if (!store.loaded()) return;
    // The rows are read here, by reference; the text and the write run on the pool.
    auto rows = store.csvRows(OverTime::start(range_, now()));
    // The callback owns the row list and captures nothing of the section or the store, since it
    // runs off the GUI thread while both may go on changing.
    saveOnPool(this, *files_, state_.ioPool(),
               {QStringLiteral("Export the vitals history"),
                QStringLiteral("Havlorn history.csv"),
                [rows = std::move(rows)] { return QByteArray::fromStdString(MetricStore::csvText(rows)); },
                {}});
}

} // namespace havlorn
