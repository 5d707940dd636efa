// One vitals page of the main window (CPU, memory, GPU, neural engine, disk,
// network): the hero card beside its side card, the mini charts, the tile
// row, the per-app table and a closing note, laid out from VitalsPages and
// applied again on each monitor tick and on a change of units or colours.
// The disk page reads its volumes each time it shows; the network page
// holds the per-app network sampler and the GPU page the GPU sampler while
// shown.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/MainTab.h"
#include "Havlorn/Model/Vitals/VitalsPages.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace havlorn {

class AppActions;
class AppFilter;
class AppState;
class AppTableView;
class CoreBarsView;
class HeroChartCard;
class Label;
class MiniChartCard;
class ShownRefresh;
class StackedBarLegend;
class StatTile;
class VolumesView;

class VitalsPageView : public QWidget {
  public:
    VitalsPageView(MainTab tab, AppState& state, AppFilter* filter, AppActions& actions,
                   QWidget* parent = nullptr);

    void refresh();
    const VitalsPage& page() const { return page_; }
    HeroChartCard* hero() const { return hero_; }
    AppTableView* table() const { return table_; }
    const std::vector<StatTile*>& tiles() const { return tiles_; }
    Label* note() const { return note_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    VitalsPage build();

    MainTab tab_;
    AppState& state_;
    AppFilter* filter_;
    VitalsExtras extras_;
    VitalsPage page_;
    HeroChartCard* hero_ = nullptr;
    CoreBarsView* cores_ = nullptr;
    StackedBarLegend* byType_ = nullptr;
    VolumesView* volumes_ = nullptr;
    std::vector<MiniChartCard*> minis_;
    std::vector<StatTile*> tiles_;
    AppTableView* table_ = nullptr;
    Label* note_ = nullptr;
    ShownRefresh* shown_ = nullptr;
};

// Whether the tab is one of these pages.
bool isVitalsPage(MainTab tab);

} // namespace havlorn
