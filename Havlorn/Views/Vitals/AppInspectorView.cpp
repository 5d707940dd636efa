#include "Havlorn/Views/Vitals/AppInspectorView.h"

#include "Havlorn/Kit/Charts/ChartCards.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/ShownWatch.h"
#include "Havlorn/Model/Vitals/AppInspectorModel.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Vitals/AppActions.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace havlorn {

AppInspectorView::AppInspectorView(AppState& state, AppActions& actions, QWidget* parent)
    : QWidget(parent), state_(state), actions_(actions) {
    setObjectName("appInspector");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    kind_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, body_);
    kind_->setObjectName("inspectorKind");
    body->addWidget(kind_);
    auto* grid = new QGridLayout();
    grid->setSpacing(8);
    for (int i = 0; i < 6; ++i) {
        tiles_.push_back(new StatTile(VitalsTile{}, {}, body_));
        if (i >= 2) tiles_.back()->setFigureSize(15);
        if (i < 2)
            grid->addWidget(tiles_.back(), 0, i);
        else
            grid->addWidget(tiles_.back(), 1 + (i - 2) / 2, (i - 2) % 2);
    }
    body->addLayout(grid);
    note_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, body_);
    note_->setWordWrap(true);
    body->addWidget(note_);
    auto* buttons = new QHBoxLayout();
    quit_ = new QPushButton("Quit", body_);
    force_ = new QPushButton("Force Quit\u2026", body_);
    reveal_ = new QPushButton("Show in File Manager", body_);
    buttons->addWidget(quit_);
    buttons->addWidget(force_);
    body->addLayout(buttons);
    body->addWidget(reveal_);
    column->addWidget(body_);
    gone_ = Kit::plainLabel("This app is no longer running.", Fonts::sans(TextStyle::callout),
                            ColorRole::secondary, this);
    gone_->setObjectName("inspectorGone");
    column->addWidget(gone_);
    column->addStretch(1);

    const auto withApp = [this](auto fn) {
        return [this, fn] {
            if (!name_) return;
            if (const auto* app = AppInspectorModel::find(state_.monitor().usage(), *name_)) fn(*app);
        };
    };
    connect(quit_, &QPushButton::clicked, this, withApp([this](const AppUsage& a) { actions_.quit(a); }));
    connect(force_, &QPushButton::clicked, this,
            withApp([this](const AppUsage& a) { actions_.forceQuit(a, this); }));
    connect(reveal_, &QPushButton::clicked, this, withApp([this](const AppUsage& a) { actions_.reveal(a); }));

    auto* monitor = &state_.monitor();
    new ShownWatch(
        this,
        [monitor] {
            monitor->startNet();
            monitor->startGPU();
        },
        [monitor] {
            monitor->stopNet();
            monitor->stopGPU();
        });
    connect(monitor, &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount) refresh();
    });
    refresh();
}

void AppInspectorView::setApp(const std::optional<std::string>& name) {
    if (name == name_) return;
    name_ = name;
    refresh();
}

void AppInspectorView::refresh() {
    auto& m = state_.monitor();
    const AppUsage* app = name_ ? AppInspectorModel::find(m.usage(), *name_) : nullptr;
    body_->setVisible(app != nullptr);
    gone_->setVisible(app == nullptr);
    if (!app) return;
    const auto f = AppInspectorModel::figures(*app, m.memory().total, m.cpu().cores, m.netWatchers() > 0,
                                              m.usage().gpuMeasured);
    kind_->setText(Kit::qs(f.kind));
    tiles_[0]->set(f.memory);
    tiles_[1]->set(f.cpu);
    for (std::size_t i = 0; i < f.small.size(); ++i)
        tiles_[2 + i]->set(f.small[i]);
    note_->setText(Kit::qs(f.gpuNote));
    const bool quittable = actions_.canQuit(*app);
    quit_->setEnabled(quittable);
    force_->setEnabled(quittable);
    reveal_->setEnabled(actions_.revealPath(*app).has_value());
}

} // namespace havlorn
