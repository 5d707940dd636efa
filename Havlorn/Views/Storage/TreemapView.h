// One level of the disk tree as a treemap: one painting widget. At rest the
// tiles are painted once into a canvas image (again only when the data,
// size, pixel ratio, theme, ticks or selection change); a hover move blits
// it and the lifted tile, drawn over the canvas once per hovered tile, and
// moves the card. A new level animates from where
// the old tiles were (450 ms, none with animations off). A single click
// selects once the double-click interval has passed without a second click;
// a double click only opens. The card is a child that never takes the mouse.
// Thread-safety: GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/Model/Storage/TileStyle.h"
#include "Havlorn/Model/Storage/TreemapLayout.h"
#include "HavlornCore/disk/DiskItem.h"
#include "HavlornCore/disk/DiskScanResult.h"
#endif

#include <QHash>
#include <QImage>
#include <QSemaphore>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class QGraphicsOpacityEffect;

namespace havlorn {

class CategoryBadge;
class Label;
class SafetyCapsule;
class SymbolView;

// What the tile under the pointer is: its badge, name and safety, where it
// lies, and what clearing it gives back or why it is blocked. The widget
// leaves room around the card for its shadow. It fades in when it comes and
// out when it goes (at once with animations off); from tile to tile it is
// only filled again.
class TreemapHoverCard : public QWidget {
  public:
    static constexpr int cardWidth = 280;
    static constexpr QMargins shadow{8, 5, 8, 11};
    static constexpr int fadeMilliseconds = 150;

    explicit TreemapHoverCard(QWidget* parent);
    void show(const DiskTreeNode& node, const DiskItem* item, const std::string& home,
              const std::optional<DiskScanResult>& result);
    // Fades out, then hides.
    void dismiss();
    // 1 at rest; on the way while it comes or goes.
    qreal opacity() const;
    bool leaving() const { return leaving_; }
    // Puts the card's own top-left corner (not its shadow's) at `at`.
    void place(QPoint at);
    // The card within the widget.
    QRect cardRect() const { return rect() - shadow; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void fadeTo(qreal target);
    void endFade();

    // Only on while fading: at rest the card draws straight, so a move stays cheap.
    QGraphicsOpacityEffect* fade_;
    QVariantAnimation fadeAnimation_;
    bool leaving_ = false;
    CategoryBadge* badge_;
    Label* title_;
    SafetyCapsule* capsule_;
    Label* path_;
    Label* facts_;
    Label* rule_;
    SymbolView* blockedSymbol_;
    Label* blocked_;
    // The rounded ground and its shadow per size in the colours below: an
    // antialiased path this large costs more than the rest of a move, and
    // the card takes only a few heights as the pointer goes from tile to tile.
    std::vector<QImage> grounds_;
    QRgb groundFill_ = 0, groundOutline_ = 0;
};

class TreemapView : public QWidget {
    Q_OBJECT

  public:
    explicit TreemapView(QWidget* parent = nullptr);
    ~TreemapView() override;

    // A level different from the one shown starts the transition.
    void setNode(const DiskTreeNode& node);
    // The scan's items, its not-scanned places and the home for the card.
    void setResult(const std::optional<DiskScanResult>& result, std::string home);
    void setTicked(std::set<std::string> ticked);
    void setSelectedID(std::optional<std::string> id);
    void setCleanupView(bool on);

    const std::vector<TreemapTile>& tiles() const { return tiles_; }
    double progress() const { return progress_; }
    std::optional<std::string> hoveredID() const;
    TreemapHoverCard* card() const { return card_; }
    const DiskTreeNode& node() const { return node_; }
    // The tile's item, or null.
    const DiskItem* itemOf(const DiskTreeNode& node) const;
    // Label and hint for assistive technology, and its press action.
    QString accessibleLabel(const TreemapTile& tile) const;
    void press(std::size_t tile);

  Q_SIGNALS:
    void selected(const havlorn::DiskTreeNode& node);
    void opened(const havlorn::DiskTreeNode& node);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    void relayout();
    // The canvas drawn anew; restyle() redraws only the tiles whose look changed.
    void invalidate();
    void restyle();
    void renderCanvas();
    // `tick` is the tick mark at the painter's ratio (tickImage()): these
    // run on a pool thread, where the icon cache's pixmaps may not be used.
    void paintTile(QPainter& painter, const TileStyle& style, const DiskTree::Rect& rect, double opacity,
                   const QImage& tick, const QPalette& palette) const;
    void paintTiles(QPainter& painter, const QImage& tick) const;
    QImage tickImage() const;
    QString elided(const std::string& name, const QFontMetrics& metrics, int width) const;
    QRect liftedArea(std::size_t tile) const;
    struct Lifted {
        std::size_t tile;
        QRect area;
        // The canvas beneath the area with the shadow and the grown tile over it.
        QImage image;
    };
    const Lifted& lifted(std::size_t tile);
    // A lifted tile being drawn on a pool thread, started by a move onto it.
    struct Lift {
        Lifted lifted;
        std::function<void()> job;
        QSemaphore done;
    };
    // Draws `out`'s image from the canvas; reads no state the GUI thread may
    // change before dropLift().
    std::function<void()> liftJob(std::size_t tile, Lifted& out) const;
    void startLift(std::size_t tile);
    // Waits for the lift being drawn and forgets it: before the canvas or the labels change.
    void dropLift();
    void setHover(std::optional<std::size_t> tile);
    // Hovers the tile of this id among the new tiles, if the pointer is still on the view.
    void keepHover(const std::optional<std::string>& id);
    void updateCard(QPointF point, bool refill);
    TileStyle styleOf(const TreemapTile& tile, const DiskTree::Rect& rect, bool hovered) const;

    DiskTreeNode node_;
    bool hasNode_ = false;
    std::vector<TreemapTile> tiles_;
    std::vector<TreemapStart> starts_;
    double progress_ = 1;
    std::optional<std::size_t> hover_;
    // Where the pointer is on the view; none once it left.
    std::optional<QPointF> pointer_;
    std::optional<DiskScanResult> result_;
    std::unordered_map<std::string, const DiskItem*> items_;
    std::string home_;
    std::set<std::string> ticked_;
    std::optional<std::string> selectedID_;
    bool cleanupView_ = false;
    QImage canvas_;
    // A frame of the transition.
    QImage frame_;
    // The hovered tile's and the one before it, so a pointer going back and
    // forth paints no shadow; dropped with the canvas.
    std::vector<Lifted> lifted_;
    std::unique_ptr<Lift> lift_;
    bool canvasValid_ = false;
    bool restyled_ = false;
    // Each tile's look as the canvas holds it.
    std::vector<TileStyle> canvasStyles_;
    mutable QHash<QString, QString> labels_;
    QVariantAnimation animation_;
    QTimer clickTimer_;
    std::optional<std::size_t> pendingClick_;
    TreemapHoverCard* card_;
};

} // namespace havlorn
Q_DECLARE_METATYPE(havlorn::DiskTreeNode)
