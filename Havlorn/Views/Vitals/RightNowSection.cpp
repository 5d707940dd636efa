/*
 * Shows the monitor's current sample as a two-column grid of donut cards. Each tick or usage
 * change recomputes the card specs; equal specs end the refresh early, an equal number of cards is
 * updated in place, and a different number rebuilds the grid. shown_ and widgets_ run in parallel,
 * so index i means the same card in both.
 */
#include "Havlorn/Views/Vitals/RightNowSection.h"

#include "Havlorn/Kit/Donut.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/State/SystemMonitor.h"
#include "Havlorn/Views/Vitals/OverviewSection.h"

#include <QGridLayout>
#include <QHash>
#include <QVBoxLayout>

namespace havlorn {

// Returns one slice per spec, in order. A name that is empty or that the icon cache can't resolve
// leaves the icon null, and the slice is still kept.
std::vector<DonutSlice> donutSlices(const std::vector<SliceSpec>& specs, qreal ratio) {
    const auto& palette = slicePalette();
    std::vector<DonutSlice> slices;
    slices.reserve(specs.size());
    for (const auto& spec : specs) {
        QIcon icon;
        const auto name = Kit::qs(spec.icon);
        if (!name.isEmpty() && IconCache::shared().resolves(name)) {
            // One icon per drawn pixmap: a card given the same icon again
            // sees it unchanged and does not repaint its legend.
            static QHash<qint64, QIcon> icons;
            const QPixmap pixmap = IconCache::shared().pixmap(name, 15, ratio);
            auto it = icons.find(pixmap.cacheKey());
            if (it == icons.end()) {
                // Bounds the map, which lives as long as the program and is shared by all callers.
                // Clearing it doesn't harm slices already handed out, since QIcon copies share
                // their data by reference count.
                if (icons.size() >= 256) icons.clear();
                it = icons.insert(pixmap.cacheKey(), QIcon(pixmap));
            }
            icon = *it;
        }
        // The remainder wraps large palette indexes: in a palette of 8, index 9 takes entry 1.
        // Without an index the spec's own colour is used.
        slices.push_back({Kit::outside(spec.name), spec.value,
                          spec.palette ? palette[*spec.palette % palette.size()] : spec.color,
                          Kit::qs(spec.detail), icon});
    }
    return slices;
}

RightNowSection::RightNowSection(SystemMonitor& monitor, QWidget* parent)
    : QWidget(parent), monitor_(monitor) {
    setObjectName("rightNow");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(new OverviewSection(QStringLiteral("Right Now"), nullptr, this));
    grid_ = new QGridLayout;
    grid_->setHorizontalSpacing(12);
    grid_->setVerticalSpacing(12);
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    column->addLayout(grid_);
    connect(&monitor_, &SystemMonitor::changed, this, [this](MonitorField field) {
        if (field == MonitorField::tickCount || field == MonitorField::usage) refresh();
    });
    refresh();
}

// An index past the last card gives null, so callers must check, as the number of cards varies.
DonutCard* RightNowSection::card(std::size_t index) const {
    return index < widgets_.size() ? widgets_[index] : nullptr;
}

void RightNowSection::refresh() {
    auto cards = rightNowCards(monitor_.memory(), monitor_.cpu().total, monitor_.usage().apps);
    if (cards == shown_) return;
    const qreal ratio = devicePixelRatioF();
    // As many cards as shown: each takes its new values in place.
    if (cards.size() == shown_.size()) {
        shown_ = std::move(cards);
        for (std::size_t i = 0; i < shown_.size(); ++i) {
            const auto& spec = shown_[i];
            widgets_[i]->setContent(Kit::qs(spec.title), donutSlices(spec.slices, ratio),
                                    Kit::qs(spec.center), Kit::qs(spec.centerCaption), Kit::qs(spec.empty));
        }
        return;
    }
    // Deleting a widget also takes it out of the grid layout, so the cells are free for the new
    // cards.
    for (auto* widget : widgets_)
        delete widget;
    widgets_.clear();
    shown_ = std::move(cards);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const auto& spec = shown_[i];
        auto* card = new DonutCard(Kit::qs(spec.title), donutSlices(spec.slices, ratio), Kit::qs(spec.center),
                                   Kit::qs(spec.centerCaption), Kit::qs(spec.empty), this);
        card->setObjectName(QStringLiteral("rightNow-") + QString::number(i));
        // Fills row by row: cards 0 and 1 share row 0, and card 2 starts row 1.
        grid_->addWidget(card, int(i / 2), int(i % 2), Qt::AlignTop);
        widgets_.push_back(card);
    }
}

} // namespace havlorn
