/*
 * Switches the popover's Docker tab between two cards, one for a running engine and one for
 * anything else. State changes and the monitor's updated signal both lead to update(), which picks
 * the card, builds a fresh model from the groups and readings, and touches the widgets only if
 * that model differs. Showing the running card also starts the monitor through ShownWatch, so card
 * visibility drives polling, and polling in turn refreshes the card.
 */
#include "Havlorn/Views/Docker/DockerPopoverTab.h"

#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PopoverKit.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/DockerMonitor.h"
#include "Havlorn/Views/Agents/SessionRows.h"
#include "Havlorn/Views/Docker/DockerReadings.h"
#include "Havlorn/Views/Docker/DockerSection.h"
#include "Havlorn/Views/KeyedRows.h"
#include "Havlorn/Views/PopoverControls.h"
#include "Havlorn/Views/PopoverOps.h"

#include <QVBoxLayout>

namespace havlorn {

DockerPopoverTab::DockerPopoverTab(TabContext context, QWidget* parent)
    : TabContentView(parent), ctx_(std::move(context)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    running_ = new PopCard(this);
    running_->setObjectName("dockerRunningCard");
    hero_ = new PopHero("0", "containers", std::nullopt, {},
                        new FaintIcon("shippingbox.fill", DockerText::dockerGreen), running_);
    running_->addWidget(hero_);
    running_->addWidget(new Divider(running_));
    // The rows get a column of their own, which keeps them between the divider and the link with
    // tighter spacing than the tab's.
    auto* list = new QWidget(running_);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(2);
    rows_ = std::make_unique<KeyedRows<PopRow>>(listColumn);
    running_->addWidget(list);
    more_ = new MoreLink(
        0, [this] { ctx_.ops.openMain("docker"); }, running_);
    more_->setObjectName("dockerMore");
    running_->addWidget(more_);
    layout->addWidget(running_);

    stopped_ = new PopCard(this);
    stopped_->setObjectName("dockerSectionCard");
    section_ = new DockerSection(ctx_.state, false, stopped_);
    stopped_->addWidget(section_);
    layout->addWidget(stopped_);

    // Polls only while the running card is on screen.
    auto& monitor = ctx_.state.dockerMonitor();
    new ShownWatch(
        running_, [&monitor] { monitor.start(); }, [&monitor] { monitor.stop(); });

    watch(ctx_.state, {StateField::dockerRunning, StateField::dockerGroups}, this,
          [this] { update(std::nullopt); });
    connect(&monitor, &DockerMonitor::updated, this, [this] { update(std::nullopt); });
    // Neither card has been hidden yet, so this first call leaves just one of them showing.
    update(std::nullopt);
}

// Defined here because the header only forward-declares KeyedRows, and unique_ptr needs the
// complete type to delete it.
DockerPopoverTab::~DockerPopoverTab() = default;

// Tests the card's own hidden flag rather than isVisible(), so the answer holds even while the
// popover is closed.
bool DockerPopoverTab::showsRunning() const { return !running_->isHidden(); }

QWidget* DockerPopoverTab::runningCard() const { return running_; }

PopRow* DockerPopoverTab::row(const std::string& id) const { return rows_->row(id); }

// The selection is ignored: what shows depends on the engine and its containers alone.
void DockerPopoverTab::update(const std::optional<std::string>&) {
    const bool running = ctx_.state.dockerRunning() == true;
    // Hide first, so the monitor's watch lets go before anything else shows.
    if (running) {
        stopped_->setVisible(false);
        running_->setVisible(true);
    } else {
        running_->setVisible(false);
        stopped_->setVisible(true);
    }
    // The last model and its rows are kept while stopped, so an engine that returns with equal
    // data needs no refill.
    if (!running) return;
    auto next =
        DockerPopoverModel::make(ctx_.state.dockerGroups(), dockerReadings(ctx_.state.dockerMonitor()));
    // Without built_, a first model equal to the default-constructed one would return here and
    // leave the widgets unfilled.
    if (built_ && next == model_) return;
    model_ = std::move(next);
    built_ = true;
    hero_->set(Kit::qs(model_.value), Kit::qs(model_.unit), std::nullopt, Kit::qs(model_.caption));
    const auto fill = [](PopRow* row, const DockerPopoverModel::Row& r) {
        row->set(Kit::qs(r.title), Kit::qs(r.subtitle), Kit::qs(r.value), std::nullopt, r.fraction,
                 DockerText::dockerGreen);
        row->setObjectName(Kit::qs("dockerRow-" + r.key));
    };
    rows_->apply<DockerPopoverModel::Row>(
        model_.rows, [](const DockerPopoverModel::Row& r) { return r.key; },
        [this, &fill](const DockerPopoverModel::Row& r) {
            auto* row = new PopRow("shippingbox", running_);
            // A new row is filled at once by the same code used for existing rows, so both get
            // identical text and object names.
            fill(row, r);
            return row;
        },
        fill);
    more_->setCount(model_.more);
}

} // namespace havlorn
