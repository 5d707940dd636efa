// The saved vitals history as one chart: a metric, a range from an hour to a
// year, lines or bars ("customize.chartStyle"), a CSV export, and under the
// chart the Top CPU time, Peaks and At a limit cards over the same readings.
// Readings are taken by reference from the store's ordered points. Rebuilt on
// a pick, when the newest reading changes and once a minute (the window
// slides); the cards keep their lines and change their texts in place while
// the lines stay of the same kinds, so a screen reader hears only what
// changed. "Loading history…" until the store has loaded. Top CPU time adds
// per-day sums, built a few days per event-loop turn after the load.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/CPUTimeBuckets.h"
#include "Havlorn/Model/Vitals/OverviewVitals.h"

#include <QWidget>

#include <functional>

class QButtonGroup;
class QComboBox;
class QHBoxLayout;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace havlorn {

class AppState;
class ChartView;
class FileChooser;
class Label;
class ProgressBar;

class OverTimeSection : public QWidget {
  public:
    // `files` may be null: a file dialog of its own then.
    OverTimeSection(AppState& state, FileChooser* files, QWidget* parent = nullptr);
    ~OverTimeSection() override;

    void setMetric(OverTime::Metric metric);
    void setRange(OverTime::Range range);
    OverTime::Metric metric() const { return metric_; }
    OverTime::Range range() const { return range_; }
    // The state's clock when empty.
    void setClock(std::function<Timestamp()> now);
    void rebuild();
    void exportCSV();

    ChartView* chart() const { return chart_; }
    Label* caption() const { return caption_; }
    // The number of readings the chart was last given.
    std::size_t readingCount() const { return readingCount_; }
    // What Top CPU time last listed.
    const std::vector<std::pair<std::string, double>>& topCPU() const { return topCPU_; }
    // Whether every day of the history has its CPU-time sum.
    bool bucketsComplete() const { return buckets_.complete(); }

  private:
    // What a card line is made of: its kind (a CPU-time row, a peak, a
    // message ...), its object name, its texts in the order shown and, for
    // a CPU-time row, its bar.
    struct LineSpec {
        QString kind;
        QString name;
        std::vector<QString> texts;
        double fraction = 0;
        std::size_t colour = 0;
    };
    struct Line {
        QWidget* widget = nullptr;
        std::vector<Label*> texts;
        ProgressBar* bar = nullptr;
    };
    struct CardLines {
        QWidget* card = nullptr;
        QVBoxLayout* column = nullptr;
        std::vector<Line> lines;
        std::vector<QString> kinds;
    };
    Timestamp now() const;
    void tick();
    void rebuildCards(Readings readings, std::map<std::string, double> cpuTime);
    void showLines(CardLines& card, const std::vector<LineSpec>& specs);
    Line makeLine(const LineSpec& spec, QWidget* card) const;
    void buildBuckets();
    void rebuildMetricPicker();

    AppState& state_;
    std::unique_ptr<FileChooser> ownFiles_;
    FileChooser* files_;
    std::function<Timestamp()> clock_;
    OverTime::Metric metric_ = OverTime::Metric::cpu;
    OverTime::Range range_ = OverTime::Range::twelve;
    QButtonGroup* styles_;
    QComboBox* ranges_;
    QPushButton* export_;
    QButtonGroup* metrics_;
    QHBoxLayout* metricRow_;
    ChartView* chart_;
    Label* caption_;
    CardLines topCard_, peaksCard_, limitCard_;
    QTimer* minute_;
    QTimer* bucketTurn_;
    CPUTimeBuckets buckets_;
    std::vector<std::pair<std::string, double>> topCPU_;
    std::optional<Timestamp> newest_;
    bool powerMeasured_ = false;
    std::size_t readingCount_ = 0;
};

} // namespace havlorn
