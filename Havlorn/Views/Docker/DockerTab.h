// The main window's Docker tab. While the engine runs (or before the first
// check) it shows the summary (memory chart by container, the legend, three
// figure tiles, the published ports) and the container table grouped by
// compose project, and keeps the Docker monitor polling while on screen;
// when no engine answers it shows the Docker section in a card, which asks
// for a fresh check each time it appears.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Docker/DockerViews.h"

#include <QAbstractButton>
#include <QWidget>

#include <set>
#include <string>
#include <vector>

class QHBoxLayout;
class QKeyEvent;
class QMenu;
class QStackedLayout;
class QTableView;

namespace havlorn {

class AppFilter;
class AppState;
class DockerSection;
class DockerTableModel;
class HeroChartCard;
class Label;
class StackedBarLegend;
class StatTile;

// A published port: a teal chip that opens http://localhost:PORT.
class DockerPortChip : public QAbstractButton {
  public:
    explicit DockerPortChip(std::uint16_t port, QWidget* parent = nullptr);
    std::uint16_t port() const { return port_; }
    void open() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The chip as the table's delegate draws it.
    static QSize sizeFor(std::uint16_t port);
    static void paint(QPainter& p, const QRect& rect, std::uint16_t port);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::uint16_t port_;
};

// The container table: group header and container rows in a QTableView.
class DockerTableView : public QWidget {
  public:
    DockerTableView(AppState& state, AppFilter* filter, QWidget* parent = nullptr);
    DockerTableModel& model() const { return *model_; }
    QTableView* table() const { return table_; }
    const std::set<std::string>& collapsed() const { return collapsed_; }
    void toggle(const std::string& groupKey);
    // The row's menu with its one stop item (tests open it themselves).
    QMenu* menuFor(int row);
    void refresh();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Delegate;
    void clicked(const QPoint& at);
    // The table's keys; true when one was taken.
    bool keyPressed(const QKeyEvent* key);
    void fitHeight();

    AppState& state_;
    AppFilter* filter_;
    std::set<std::string> collapsed_;
    DockerTableModel* model_;
    QTableView* table_;
};

class DockerTab : public QWidget {
  public:
    DockerTab(AppState& state, AppFilter* filter, QWidget* parent = nullptr);

    bool showsContent() const;
    QWidget* content() const { return content_; }
    DockerSection* section() const { return section_; }
    DockerTableView* tableView() const { return table_; }
    const DockerSummary& summary() const { return summary_; }
    // Applies the monitor's and the state's figures now.
    void refresh();

  private:
    void chooseFace();

    AppState& state_;
    QStackedLayout* faces_;
    QWidget* content_;
    QWidget* sectionFace_;
    DockerSection* section_;
    HeroChartCard* hero_;
    StackedBarLegend* legend_;
    StatTile* cpu_;
    StatTile* largest_;
    StatTile* network_;
    Label* portCount_;
    QHBoxLayout* chipRow_;
    std::vector<DockerPortChip*> chips_;
    DockerTableView* table_;
    DockerSummary summary_;
    bool built_ = false;
};

} // namespace havlorn
