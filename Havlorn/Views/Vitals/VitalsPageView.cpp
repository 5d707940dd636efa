/*
 * Builds one page of cards, charts, tiles and a table for a tab, then keeps those widgets and
 * feeds them new values. Data takes one path: build() turns the monitor, the preferences and
 * extras_ into a page_, and refresh() hands its parts to the widgets. The constructor needs a
 * first page_ before it can lay out, since that page decides which widgets exist. Ticks and
 * preference changes ask for a refresh through shown_, while showing the disk page refreshes
 * directly.
 */
#include "Havlorn/Views/Vitals/VitalsPageView.h"

#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/CombinedAccessible.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ShownRefresh.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/TileGridLayout.h"
#include "Havlorn/Model/ChartTheme.h"
#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Main/AppFilter.h"
#include "Havlorn/Views/ShownUnits.h"
#include "Havlorn/Views/Vitals/AppTableView.h"
#include "HavlornCore/vitals/HostVitals.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace havlorn {

// The disk page's volumes: name and "free of total" over a used-share bar.
class VolumesView : public QWidget {
  public:
    explicit VolumesView(QWidget* parent) : QWidget(parent) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(10);
    }
    void set(const std::vector<Volume>& volumes) {
        // refresh() passes the volumes on every pass, so equal data returns here and keeps the row
        // widgets. While there are no rows the comparison is not trusted, which costs nothing for
        // an empty list.
        if (volumes == shown_ && !rows_.empty()) return;
        shown_ = volumes;
        // Deleting a row also takes it out of column_ and destroys its labels and bar, which are
        // its children. rows_ must be cleared right after, as it still holds the dead pointers.
        for (auto* row : rows_)
            delete row;
        rows_.clear();
        for (const auto& v : volumes) {
            auto* row = new QWidget(this);
            Kit::combineAccessibleTexts(row);
            auto* col = new QVBoxLayout(row);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(4);
            auto* line = new QHBoxLayout();
            const ColorRef tint(ChartTheme::color(ChartTheme::Role::disk));
            line->addWidget(new SymbolView("internaldrive", 12, tint, row));
            // A volume's label is whatever its file system says.
            auto* name = Kit::plainLabel(Kit::outside(v.name), Fonts::sans(12), ColorRole::primary, row);
            // The name takes the stretch, so a long one is shortened in the middle and the free
            // figure keeps its place at the right.
            name->setElide(Qt::ElideMiddle);
            line->addWidget(name, 1);
            auto* free = Kit::plainLabel(Kit::qs(ByteCountFormatter::fileString(v.free) + " free"),
                                         Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)),
                                         ColorRole::secondary, row);
            free->setObjectName("volumeFree");
            line->addWidget(free);
            col->addLayout(line);
            col->addWidget(new ProgressBar(HostVitals::usedShare(v.used, v.free), tint, row));
            col->addWidget(Kit::plainLabel(Kit::qs(ByteCountFormatter::fileString(v.used) + " of " +
                                                   ByteCountFormatter::fileString(v.total) + " used"),
                                           Fonts::sans(TextStyle::caption2), ColorRole::tertiary, row));
            column_->addWidget(row);
            rows_.push_back(row);
        }
    }

  private:
    QVBoxLayout* column_;
    std::vector<QWidget*> rows_;
    std::vector<Volume> shown_;
};

// Keep these cases in step with the switch in build(): a tab listed here but not there would be
// drawn as the CPU page.
bool isVitalsPage(MainTab tab) {
    switch (tab) {
    case MainTab::cpu:
    case MainTab::memory:
    case MainTab::gpu:
    case MainTab::neural:
    case MainTab::disk:
    case MainTab::network:
        return true;
    default:
        return false;
    }
}

VitalsPageView::VitalsPageView(MainTab tab, AppState& state, AppFilter* filter, AppActions& actions,
                               QWidget* parent)
    : QWidget(parent), tab_(tab), state_(state), filter_(filter) {
    setObjectName(QString::fromUtf8(toString(tab).data(), qsizetype(toString(tab).size())) + "Page");
    // The processor's facts are read once here and kept in extras_ for the page's life; build()
    // renews only the battery, the units and the week's bytes.
    const Processor processor = MachineFacts::processor();
    extras_.cpuBrand = processor.brand;
    extras_.efficiencyCores = processor.efficiencyCores;
    extras_.performanceCores = processor.performanceCores;
    extras_.coreKinds = processor.coreKinds;
    if (tab_ == MainTab::disk) extras_.volumes = MachineFacts::volumes();
    // The hero, side card, minis and tiles below are created from this page, so it has to be built
    // first, and after the extras it reads.
    page_ = build();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    hero_ = new HeroChartCard(page_.hero, this);
    hero_->setObjectName("heroCard");
    top->addWidget(hero_, 1);
    if (!page_.sideTitle.empty()) {
        // Each branch also stores the view in its typed member. The other two stay null, which is
        // how refresh() knows what this page has.
        QWidget* content = nullptr;
        if (tab_ == MainTab::cpu) {
            content = cores_ = new CoreBarsView(page_.tint, this);
        } else if (tab_ == MainTab::memory) {
            content = byType_ = new StackedBarLegend(this);
        } else {
            content = volumes_ = new VolumesView(this);
        }
        auto* side = new SideCard(Kit::qs(page_.sideTitle), content, 320, this);
        side->setObjectName("sideCard");
        top->addWidget(side);
    }
    column->addLayout(top);
    if (!page_.minis.empty()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(12);
        for (const auto& mini : page_.minis) {
            minis_.push_back(new MiniChartCard(mini, this));
            row->addWidget(minis_.back());
        }
        column->addLayout(row);
    }
    auto* tiles = new TileGridLayout();
    tiles->setSpacing(10);
    for (std::size_t i = 0; i < page_.tiles.size(); ++i) {
        // Left empty for a tile that is not leading. The action captures the position, not the
        // tile, because refresh() replaces page_: a click reads the filter of the current page,
        // and does nothing if that tile has none or the view was given no filter.
        std::function<void()> action;
        if (page_.tiles[i].leading)
            action = [this, i] {
                if (i < page_.tiles.size() && page_.tiles[i].filter && filter_)
                    filter_->setText(Kit::qs(*page_.tiles[i].filter));
            };
        tiles_.push_back(new StatTile(page_.tiles[i], action, this));
        tiles->addWidget(tiles_.back());
    }
    column->addLayout(tiles);
    table_ = new AppTableView(state_, filter_, actions, page_.primary, page_.others, page_.tint, this);
    column->addWidget(table_);
    note_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    note_->setObjectName("pageNote");
    note_->setWordWrap(true);
    column->addWidget(note_);
    column->addStretch(1);

    auto* monitor = &state_.monitor();
    // Charts end at the monitor's now, so a fixed clock (tests, pictures) gives fixed times.
    const auto now = [monitor] {
        // Seconds become whole milliseconds: 12.5 s gives 12500.
        return QDateTime::fromMSecsSinceEpoch(
            qint64(monitor->options().clock.now().secondsSince1970() * 1000));
    };
    hero_->chart()->setClock(now);
    for (auto* mini : minis_)
        mini->chart()->setClock(now);
    if (tab_ == MainTab::network)
        new ShownWatch(
            note_, [monitor] { monitor->startNet(); }, [monitor] { monitor->stopNet(); });
    if (tab_ == MainTab::gpu)
        new ShownWatch(
            note_, [monitor] { monitor->startGPU(); }, [monitor] { monitor->stopGPU(); });
    shown_ = new ShownRefresh(this, [this] { refresh(); });
    connect(monitor, &SystemMonitor::changed, this, [this](MonitorField field) {
        // Only the tick counter asks for a pass; changes of the monitor's other fields are ignored
        // here.
        if (field == MonitorField::tickCount) shown_->request();
    });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith("units.") || key.startsWith("customize.")) shown_->request();
    });
    // The side views and the note were created without data and get their first values here.
    refresh();
}

// Not a plain read: it renews parts of extras_ before handing them to the page's builder, so
// battery and unit changes show on the next pass.
VitalsPage VitalsPageView::build() {
    auto& m = state_.monitor();
    extras_.hasBattery = state_.hasBattery();
    extras_.units = shownUnits(state_.preferences());
    switch (tab_) {
    case MainTab::memory:
        return VitalsPages::memory(m, extras_);
    case MainTab::gpu:
        return VitalsPages::gpu(m, extras_);
    case MainTab::neural:
        return VitalsPages::neural(m, extras_);
    case MainTab::disk:
        return VitalsPages::disk(m, extras_);
    case MainTab::network:
        // The saved readings by reference: points(since) would copy every per-app map.
        extras_.weekBytes =
            VitalsPages::weekBytes(m.store().points(), m.options().clock.now(), m.dayTotals());
        return VitalsPages::network(m, extras_);
    default:
        return VitalsPages::cpu(m, extras_);
    }
}

// Volumes are read again here and not on ticks; passes in between reuse the list in extras_. It
// must be replaced before refresh(), which builds the page from it.
void VitalsPageView::showEvent(QShowEvent* event) {
    if (tab_ == MainTab::disk) {
        extras_.volumes = MachineFacts::volumes();
        refresh();
    }
    QWidget::showEvent(event);
}

void VitalsPageView::refresh() {
    page_ = build();
    hero_->set(page_.hero);
    if (cores_) cores_->set(page_.cores);
    if (byType_) byType_->set(page_.byType);
    if (volumes_) volumes_->set(page_.volumes);
    // The widgets made by the constructor are never added to or removed, so both loops stop at the
    // shorter list. With four tiles made and a page of five, the fifth is not drawn; a page of
    // three leaves the fourth tile as it was.
    for (std::size_t i = 0; i < minis_.size() && i < page_.minis.size(); ++i)
        minis_[i]->set(page_.minis[i]);
    for (std::size_t i = 0; i < tiles_.size() && i < page_.tiles.size(); ++i)
        tiles_[i]->set(page_.tiles[i]);
    table_->setPrimary(page_.primary, page_.others);
    note_->setText(Kit::qs(page_.note));
    // The network page keeps its note shown even when empty, because the watch that starts and
    // stops the per-app sampler is attached to this label.
    note_->setVisible(!page_.note.empty() || tab_ == MainTab::network);
}

} // namespace havlorn
