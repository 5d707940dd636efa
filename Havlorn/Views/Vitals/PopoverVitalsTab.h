// The popover's measure tabs (CPU, memory, disk, network, GPU, sound,
// Bluetooth): the headline with its spark, icon or bar, the key/value lines
// and the short list of PopoverTabFigures in one card, laid out again on each
// monitor tick, on a new Bluetooth reading and on a change of units or
// colours. The memory and disk tabs carry the agent-tool sections below the
// card (addBelow). The
// overview's summary rows (OverviewVitalsRows) each switch the popover to
// their tab.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Vitals/PopoverTabFigures.h"
#include "Havlorn/Views/TabContents.h"

#include <vector>

class QVBoxLayout;

namespace havlorn {

class FaintIcon;
class KeyValueRow;
class MiniSpark;
class PopCard;
class PopHero;
class PopListTitle;
class PopRow;
class ProgressBar;
class ShownRefresh;
class StackedBarLegend;

// Rows of the popover's lists, rebuilt only when their symbols change.
class PopoverListRows : public QWidget {
  public:
    explicit PopoverListRows(QWidget* parent = nullptr);
    void set(const std::vector<PopoverListRow>& rows);
    const std::vector<PopRow*>& rows() const { return views_; }
    std::function<void(const PopoverListRow&)> clicked;

  private:
    QVBoxLayout* column_;
    std::vector<PopoverListRow> rows_;
    std::vector<PopRow*> views_;
};

class PopoverVitalsTab : public TabContentView {
  public:
    PopoverVitalsTab(TabContext context, PopoverTab tab, QWidget* parent);
    void update(const std::optional<std::string>& selection) override;
    // A section under the body's card (the agent tools), updated with it.
    void addBelow(TabContentView* section);
    // The first section below of that type.
    template <typename T> T* below() const {
        for (auto* section : below_)
            if (auto* t = dynamic_cast<T*>(section)) return t;
        return nullptr;
    }

    void refresh();
    const PopoverVitalsBody& body() const { return body_; }
    PopoverListRows* rows() const { return rows_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    PopoverVitalsBody build();

    TabContext ctx_;
    PopoverTab tab_;
    PopoverVitalsBody body_;
    QVBoxLayout* outer_;
    QVBoxLayout* column_; // the card's
    PopHero* hero_;
    MiniSpark* spark_ = nullptr;
    ProgressBar* bar_ = nullptr;
    StackedBarLegend* legend_ = nullptr;
    std::vector<KeyValueRow*> keyValues_;
    QWidget* list_ = nullptr;
    PopListTitle* listTitle_ = nullptr;
    QWidget* empty_ = nullptr;
    PopoverListRows* rows_ = nullptr;
    std::vector<QWidget*> own_;
    std::vector<TabContentView*> below_;
    ShownRefresh* shown_;
};

// The overview's six summary rows between two dividers, put above the footer
// of an overview body.
class OverviewVitalsRows : public QWidget {
  public:
    OverviewVitalsRows(AppState& state, QWidget* parent = nullptr);
    template <typename Body> static Body* insertInto(Body* body, AppState& state) {
        insert(body, state);
        return body;
    }
    static void insert(QWidget* body, AppState& state);
    void refresh();
    PopoverListRows* rows() const { return rows_; }

  private:
    AppState& state_;
    PopoverListRows* rows_;
    ShownRefresh* shown_;
};

} // namespace havlorn
