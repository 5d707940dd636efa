// The Storage tab's one-page summary: the disk tile with the strip of what
// fills the disk, the usage donut, the scanning line, Worth a Look (each
// "Free" button ticks its items and asks for a plan) and Largest Folders.
// Figures come from StorageOverviewModel. Progress and the scanning state
// only rewrite the scanning line; a new result rebuilds the figures and
// Worth a Look, a disk reading or volume the figures, a tree the folders.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Storage/StorageOverviewModel.h"

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class BigTile;
class DonutCard;
class Label;
class OverviewSection;

// One horizontal bar of rounded segments, each as wide as its part's share;
// 22 px high at the bottom of whatever height it gets.
class CategoryBar : public QWidget {
  public:
    using Parts = std::vector<std::pair<ColorRef, double>>;
    explicit CategoryBar(Parts parts = {}, QWidget* parent = nullptr);
    void setParts(Parts parts);
    const Parts& parts() const { return parts_; }
    // The segments as laid out now, in the widget's coordinates.
    std::vector<QRectF> segments() const;
    QSize sizeHint() const override { return {200, 22}; }
    QSize minimumSizeHint() const override { return {20, 22}; }

    static constexpr int barHeight = 22;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    Parts parts_;
};

class StorageOverview : public QWidget {
  public:
    explicit StorageOverview(AppState& state, QWidget* parent = nullptr);

    BigTile* diskTile() const { return tile_; }
    CategoryBar* categoryBar() const { return bar_; }
    DonutCard* donutCard() const { return donut_; }
    Label* scanningLine() const { return scanning_; }
    OverviewSection* worthHeader() const { return worthHeader_; }
    QWidget* worthCard() const { return worthCard_; }
    QWidget* largestCard() const { return largestCard_; }
    // Whole-page rebuilds so far (a progress report is not one).
    int rebuilds() const { return rebuilds_; }

  private:
    // The tile and donut; Worth a Look too when the result changed.
    void rebuild(bool withWorth);
    void makeTile(const std::string& title);
    void refreshScanningLine();
    void rebuildWorth(const StorageOverviewModel& model);
    void rebuildLargest();
    void freeSafe();
    void freeOne(const std::string& id);

    AppState& state_;
    QVBoxLayout* tileSlot_;
    QVBoxLayout* tilesSlot_;
    BigTile* tile_ = nullptr;
    CategoryBar* bar_ = nullptr;
    std::string tileTitle_;
    DonutCard* donut_ = nullptr;
    Label* scanning_;
    QWidget* worth_;
    OverviewSection* worthHeader_ = nullptr;
    QWidget* worthCard_ = nullptr;
    QWidget* largestCard_;
    QVBoxLayout* largestRows_;
    std::vector<StorageOverviewModel::Slice> slices_;
    std::string center_;
    int rebuilds_ = 0;
};

} // namespace havlorn
