/*
 * Draws one measure of the popover as a card and the overview's summary rows as a clickable list.
 * Monitor ticks and changes to the unit or customize preferences go through a ShownRefresh to
 * refresh(), which builds a fresh body of figures. The tab then compares that body with the one on
 * screen: a different shape remakes the card's widgets, and in either case the values are written
 * into them afterwards. Both the tab's list and the summary rows use PopoverListRows, which keeps
 * its row widgets while the symbols stay the same.
 */
#include "Havlorn/Views/Vitals/PopoverVitalsTab.h"

#include "Havlorn/Kit/CombinedAccessible.h"

#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/DesignKit.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/ShownRefresh.h"
#include "Havlorn/Model/Vitals/MachineFacts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverView.h"
#include "Havlorn/Views/ShownUnits.h"

#include <QVBoxLayout>

namespace havlorn {

namespace {

// The zero margins let nested columns line up with their parent; a caller that needs an inset sets
// it on the returned layout.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// What the widgets were made for; a change (a new colour set) makes them again.
bool sameShape(const PopoverVitalsBody& a, const PopoverVitalsBody& b) {
    // Values, captions and spark points are left out on purpose, since refresh() can write those
    // into existing widgets. The legend counts only as present or absent because its entries are
    // replaced whole. The equal sizes checked here also keep the loop below within both vectors.
    if (a.trailing != b.trailing || !(a.tint == b.tint) || a.icon != b.icon || a.sparkTop != b.sparkTop ||
        a.legend.empty() != b.legend.empty() || a.keyValues.size() != b.keyValues.size() ||
        a.list != b.list || a.listTitle != b.listTitle)
        return false;
    // Keys are given to their rows at construction and never set again, so a renamed or reordered
    // key has to count as a new shape.
    for (std::size_t i = 0; i < a.keyValues.size(); ++i)
        if (a.keyValues[i].first != b.keyValues[i].first) return false;
    return true;
}

// A click on a summary row switches the popover that holds it.
void openTab(QWidget* from, PopoverTab tab) {
    // Climbs from the clicked widget itself towards the window and stops at the first popover.
    // Outside a popover the click does nothing.
    for (auto* w = from; w; w = w->parentWidget())
        if (auto* popover = dynamic_cast<PopoverView*>(w)) {
            popover->setTab(tab);
            return;
        }
}

} // namespace

// --- rows

PopoverListRows::PopoverListRows(QWidget* parent) : QWidget(parent) { column_ = column(this, 0); }

// Symbols are fixed when a row is made, so the widgets survive only if the count and each symbol
// in order match. Going from cpu, disk to disk, cpu rebuilds both rows, while a new title or value
// only updates them.
void PopoverListRows::set(const std::vector<PopoverListRow>& rows) {
    bool same = rows.size() == rows_.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].symbol == rows_[i].symbol;
    if (!same) {
        for (auto* v : views_)
            delete v;
        views_.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            auto* view = new PopRow(rows[i].symbol, this);
            view->setObjectName("vitalsRow");
            // Captures the position, not the row's data, so a kept widget reports the newest
            // values from rows_ when clicked. The bounds check covers a position that the current
            // list no longer has.
            view->clicked = [this, i] {
                if (clicked && i < rows_.size()) clicked(rows_[i]);
            };
            // A row that opens a tab is a button for the keyboard too.
            if (rows[i].opens) Kit::makeAccessibleButton(view, [view] { view->clicked(); });
            column_->addWidget(view);
            views_.push_back(view);
        }
    }
    // Stored before the widgets are filled, so a click handler and the next symbol comparison both
    // see the list now shown.
    rows_ = rows;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        views_[i]->set(Kit::qs(r.title), Kit::qs(r.subtitle), Kit::qs(r.value), std::nullopt, r.fraction,
                       r.tint);
        views_[i]->setIcon(Kit::qs(r.icon));
        if (r.opens) views_[i]->setCursor(Qt::PointingHandCursor);
    }
}

// --- a measure tab

PopoverVitalsTab::PopoverVitalsTab(TabContext context, PopoverTab tab, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)), tab_(tab) {
    outer_ = column(this, 10);
    column_ = addCard(outer_);
    card()->setObjectName("vitalsCard");
    shown_ = new ShownRefresh(this, [this] { refresh(); });
    auto* monitor = &ctx_.state.monitor();
    // A tick renews each tab, but a Bluetooth reading concerns only the Bluetooth tab, so the
    // others don't rebuild their figures for it.
    connect(monitor, &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount ||
            (field == MonitorField::bluetooth && tab_ == PopoverTab::bluetooth))
            shown_->request();
    });
    connect(&ctx_.state.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith("units.") || key.startsWith("customize.")) shown_->request();
    });
    // Fills the card at once, so it has content before the first signal arrives.
    refresh();
}

// Collects the figures without touching a widget. Units are read again on each call, which is how
// a changed unit preference reaches the text. The processor tab is the default case, so a tab not
// named here shows processor figures too.
PopoverVitalsBody PopoverVitalsTab::build() {
    const auto& m = ctx_.state.monitor();
    const Units units = shownUnits(ctx_.state.preferences());
    switch (tab_) {
    case PopoverTab::memory:
        return PopoverTabFigures::memory(m);
    case PopoverTab::disk:
        return PopoverTabFigures::disk(m, units.networkInBits);
    case PopoverTab::network:
        return PopoverTabFigures::network(m, units.networkInBits);
    case PopoverTab::gpu:
        return PopoverTabFigures::gpu(m, units.temperature);
    case PopoverTab::sound:
        return PopoverTabFigures::sound(m);
    case PopoverTab::bluetooth:
        return PopoverTabFigures::bluetooth(m);
    default: {
        return PopoverTabFigures::cpu(m, MachineFacts::processor().brand);
    }
    }
}

// Works in two steps: remake the widgets if the shape changed, then write the values. The
// comparison needs the old body_, so body_ is replaced only after it.
void PopoverVitalsTab::refresh() {
    auto next = build();
    if (!hero_ || !sameShape(next, body_)) {
        // Made again from scratch: the widgets take their colours and kinds at construction.
        // Only the body's own widgets: sections below and rows others append stay.
        for (auto* w : own_)
            delete w;
        own_.clear();
        // These pointers now refer to destroyed widgets. Clearing them matters because the new
        // shape may not create them all, and the code at the end uses null to mean that a part is
        // absent.
        spark_ = nullptr;
        bar_ = nullptr;
        legend_ = nullptr;
        keyValues_.clear();
        list_ = nullptr;
        listTitle_ = nullptr;
        empty_ = nullptr;
        rows_ = nullptr;
        int at = 0;
        QWidget* trailing = nullptr;
        switch (next.trailing) {
        case PopoverVitalsBody::Trailing::spark:
            trailing = spark_ = new MiniSpark({}, next.tint, next.sparkTop, this);
            break;
        case PopoverVitalsBody::Trailing::icon:
            trailing = new FaintIcon(next.icon, next.tint, this);
            break;
        case PopoverVitalsBody::Trailing::bar: {
            trailing = new QWidget(this);
            trailing->setFixedWidth(90);
            auto* box = column(trailing, 0);
            // The top inset lowers the bar within the hero's row, and the stretch after it keeps
            // it from being centred or pulled taller.
            box->setContentsMargins(0, 14, 0, 0);
            bar_ = new ProgressBar(0, next.tint, trailing);
            box->addWidget(bar_);
            box->addStretch(1);
            break;
        }
        case PopoverVitalsBody::Trailing::none:
            break;
        }
        hero_ = new PopHero({}, {}, std::nullopt, {}, trailing, this);
        hero_->setObjectName("vitalsHero");
        column_->insertWidget(at++, hero_);
        own_.push_back(hero_);
        if (!next.legend.empty()) {
            legend_ = new StackedBarLegend(this);
            column_->insertWidget(at++, legend_);
            own_.push_back(legend_);
        }
        // Rows start without a value; the shared step at the end fills them, for new and kept rows
        // alike.
        for (const auto& [key, value] : next.keyValues) {
            keyValues_.push_back(new KeyValueRow(Kit::qs(key), {}, this));
            column_->insertWidget(at++, keyValues_.back());
            own_.push_back(keyValues_.back());
        }
        if (next.list) {
            list_ = new QWidget(this);
            auto* box = column(list_, 6);
            box->addWidget(new Divider(list_));
            if (!next.listTitle.empty()) {
                listTitle_ = new PopListTitle(Kit::qs(next.listTitle), list_);
                box->addWidget(listTitle_);
            }
            auto* empty = Kit::plainLabel({}, Fonts::sans(12), ColorRole::secondary, list_);
            empty->setObjectName("vitalsEmpty");
            empty->setContentsMargins(4, 0, 4, 0);
            empty_ = empty;
            box->addWidget(empty_);
            rows_ = new PopoverListRows(list_);
            box->addWidget(rows_);
            column_->insertWidget(at++, list_);
            own_.push_back(list_);
        }
    }
    body_ = std::move(next);
    const auto& b = body_;
    hero_->set(Kit::qs(b.value), Kit::qs(b.unit),
               b.pill ? std::optional<Pill>(Pill{Kit::qs(*b.pill), ColorRole::warn}) : std::nullopt,
               Kit::qs(b.caption));
    if (spark_) spark_->setValues(b.spark);
    if (bar_) bar_->setFraction(b.bar);
    if (legend_) legend_->set(b.legend);
    // The index is valid for both vectors: either the rows were just made from this body, or
    // sameShape() found the same number of keys.
    for (std::size_t i = 0; i < keyValues_.size(); ++i)
        keyValues_[i]->setValue(Kit::qs(b.keyValues[i].second));
    // The cast holds because empty_ is only ever set to the label made above. Empty text hides the
    // label, so it leaves no gap over the rows.
    if (empty_) {
        static_cast<Label*>(empty_)->setText(Kit::qs(b.empty));
        empty_->setVisible(!b.empty.empty());
    }
    if (rows_) rows_->set(b.rows);
}

// The selection goes only to the sections below the card; the card's own figures don't depend on
// it.
void PopoverVitalsTab::update(const std::optional<std::string>& selection) {
    for (auto* section : below_)
        section->update(selection);
}

// Goes into the outer column, not the card, and not into own_, so remaking the card's widgets
// leaves the section alone.
void PopoverVitalsTab::addBelow(TabContentView* section) {
    section->setParent(this);
    below_.push_back(section);
    outer_->addWidget(section);
}

// Showing the Bluetooth tab asks the monitor for a reading, whose change signal then leads back to
// refresh().
void PopoverVitalsTab::showEvent(QShowEvent* event) {
    if (tab_ == PopoverTab::bluetooth) ctx_.state.monitor().refreshBluetooth(false);
    TabContentView::showEvent(event);
}

// --- overview rows

OverviewVitalsRows::OverviewVitalsRows(AppState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* box = column(this, 10);
    rows_ = new PopoverListRows(this);
    rows_->setObjectName("overviewRows");
    // A row without a target tab ignores the click.
    rows_->clicked = [this](const PopoverListRow& row) {
        if (row.opens) openTab(this, *row.opens);
    };
    box->addWidget(rows_);
    box->addWidget(new Divider(this));
    shown_ = new ShownRefresh(this, [this] { refresh(); });
    connect(&state_.monitor(), &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) shown_->request();
    });
    connect(&state_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key.startsWith("units.") || key.startsWith("customize.")) shown_->request();
    });
    // The rows also show how many projects and sessions there are, and those can change between
    // ticks.
    watch(state_, {StateField::projects, StateField::sessions}, this, [this] { shown_->request(); });
    refresh();
}

// Uses the card's layout if the body is a tab with a card, otherwise the body's own, and adds
// nothing if that isn't a box layout. With five items the rows go in at index 4, before the last;
// an empty layout gives 0.
void OverviewVitalsRows::insert(QWidget* body, AppState& state) {
    const auto* tab = dynamic_cast<TabContentView*>(body);
    auto* layout = qobject_cast<QBoxLayout*>(tab && tab->card() ? tab->card()->layout() : body->layout());
    if (!layout) return;
    // Above the footer, the body's last item, under the divider before it.
    layout->insertWidget(std::max(0, layout->count() - 1), new OverviewVitalsRows(state, body));
}

void OverviewVitalsRows::refresh() {
    rows_->set(PopoverTabFigures::overviewRows(state_.monitor(), state_.projects().size(),
                                               state_.sessions().size(),
                                               shownUnits(state_.preferences()).networkInBits));
}

} // namespace havlorn
