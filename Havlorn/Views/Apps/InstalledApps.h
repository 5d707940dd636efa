// The Apps tab's Installed mode: a header ("N apps, X", a spinner while
// listing, Refresh), the apps model's message in orange, and an icon-mode
// QListView of painted tiles (icon 34, name, version or store, size,
// "Measuring" or "Not measured", last opened, a violet bar against the
// largest app), as many 230-px-or-wider columns as fit. A tile click selects
// the app, and the inspector (360 px) shows beside the grid while an app is
// selected.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Kit/OncePerTurn.h"
#include "Havlorn/Kit/ShapedTexts.h"
#include "Havlorn/Model/Apps/ListingRows.h"
#include "HavlornCore/apps/InstalledApp.h"

#include <QAbstractListModel>
#include <QImage>
#include <QStyledItemDelegate>
#include <QWidget>

#include <tuple>

class QListView;
class QPushButton;

namespace havlorn {

class AppInspector;
class AppState;
class AppsState;
class Label;
class Spinner;

class InstalledGridModel : public CountedListModel {
  public:
    // The tile's size as shown: the size, "Measuring" or "Not measured".
    static constexpr int sizeRole = Qt::UserRole + 1;

    InstalledGridModel(AppState& state, QObject* parent = nullptr);
    // Takes the apps model's order: tiles that only move are moved in place.
    void refresh();
    // None while the listing is newer than the tiles.
    const InstalledApp* app(const QModelIndex& index) const;
    int rowOf(const std::string& path) const;
    std::optional<std::uint64_t> firstSize() const { return first_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  private:
    AppState& state_;
    // Indices into the listing of generation_.
    std::vector<std::size_t> rows_;
    // Each tile's size as last announced.
    std::vector<std::optional<std::uint64_t>> shownSizes_;
    std::uint64_t generation_ = 0;
    std::optional<std::uint64_t> first_;
};

class InstalledTileDelegate : public QStyledItemDelegate {
  public:
    // A tile's size, measured as the tiles come in.
    static QFont figureFont();
    InstalledTileDelegate(AppState& state, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setTileWidth(int width) { width_ = width; }
    // Each item is its whole grid cell: the tile at its top, centred across.
    QRect tileRect(const QRect& cell) const;

    static constexpr int tileHeight = 112;
    static constexpr int minTileWidth = 230;
    static constexpr int spacing = 12;

  private:
    // The tile's card with its empty size bar, or none where it cannot be
    // copied pixel for pixel.
    const QImage* ground(const QPainter& p, const QWidget* colours) const;

    AppState& state_;
    int width_ = minTileWidth;
    // The size bar's place in a tile.
    static QRectF barRect(const QRect& tile);

    using GroundKey = std::tuple<int, qreal, QRgb, QRgb, QRgb, QRgb>;
    mutable QImage ground_;
    mutable GroundKey groundKey_{};
    // A batch of sizes repaints tiles whose other texts stay.
    mutable ShapedTexts names_;
    mutable ShapedTexts captions_;
    mutable ShapedTexts figures_;
    mutable ShapedTexts notes_;
};

class InstalledApps : public QWidget {
  public:
    explicit InstalledApps(AppState& state, QWidget* parent = nullptr);

    QListView* grid() const { return grid_; }
    InstalledGridModel* model() const { return model_; }
    Label* header() const { return header_; }
    Label* message() const { return message_; }
    Spinner* spinner() const { return spinner_; }
    QPushButton* refreshButton() const { return refresh_; }
    AppInspector* inspector() const { return inspector_; }
    int columns() const { return columns_; }

    static constexpr int inspectorWidth = 360;

  protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void queue();
    void rebuild();
    void relayout();

    AppState& state_;
    AppsState& apps_;
    Label* header_;
    Spinner* spinner_;
    QPushButton* refresh_;
    Label* message_;
    QListView* grid_;
    InstalledGridModel* model_;
    InstalledTileDelegate* delegate_;
    QWidget* divider_;
    AppInspector* inspector_;
    int columns_ = 1;
    // A change that shows on every tile (selection, icons, last use) is waiting.
    bool repaintAll_ = false;
    OncePerTurn rebuildSoon_{this, [this] { rebuild(); }};
};

} // namespace havlorn
