#include "Havlorn/Views/Apps/InstalledApps.h"

#include "Havlorn/Kit/Card.h"
#include "Havlorn/Kit/CardGround.h"
#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/IconCache.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Model/Apps/AppsTexts.h"
#include "Havlorn/Model/Apps/ListingRows.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"
#include "Havlorn/Views/Apps/AppInspector.h"
#include "Havlorn/Views/PopoverControls.h"
#include "HavlornCore/apps/AppLister.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <tuple>

namespace havlorn {

InstalledGridModel::InstalledGridModel(AppState& state, QObject* parent)
    : CountedListModel(parent), state_(state) {}

void InstalledGridModel::refresh() {
    const AppsState& apps = state_.apps();
    const std::uint64_t generation = apps.listingGeneration();
    const auto& sizes = apps.listedSizes();
    std::vector<std::size_t> ordered = AppsTexts::gridOrder(sizes);
    const std::optional<std::uint64_t> first = ordered.empty() ? std::nullopt : sizes[ordered.front()];
    // Every bar is drawn against the first tile.
    const bool all = first != first_;
    first_ = first;
    if (generation != generation_ || ordered.size() != rows_.size()) {
        beginResetModel();
        rows_ = std::move(ordered);
        generation_ = generation;
        changedRows({}, rows_, shownSizes_, sizes, true);
        endResetModel();
        return;
    }
    if (ordered != rows_) {
        // The same listing in a new order (sizes arrived): tiles move in place.
        const QModelIndexList from = persistentIndexList();
        changePersistentIndexList(from, reorderedIndices(*this, from, rows_, ordered, sizes.size()));
    }
    // As many tiles of one size: the grid's layout stands, so the tiles only
    // change their contents. (A layout change would lay out every tile again
    // and repaint the scroll bar.) Only tiles that show something new are
    // announced: the grid resizes and repaints each announced tile.
    const std::vector<std::size_t> before = std::exchange(rows_, std::move(ordered));
    for (const auto& [from, to] : changedRows(before, rows_, shownSizes_, sizes, all))
        Q_EMIT dataChanged(index(from), index(to));
}

const InstalledApp* InstalledGridModel::app(const QModelIndex& index) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) return nullptr;
    const AppsState& apps = state_.apps();
    if (generation_ != apps.listingGeneration() || !apps.listing()) return nullptr;
    const std::size_t i = rows_[std::size_t(index.row())];
    return i < apps.listing()->apps.size() ? &apps.listing()->apps[i] : nullptr;
}

int InstalledGridModel::rowOf(const std::string& path) const {
    for (int row = 0; row < int(rows_.size()); ++row)
        if (const InstalledApp* a = app(index(row)); a && a->path == path) return row;
    return -1;
}

int InstalledGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant InstalledGridModel::data(const QModelIndex& index, int role) const {
    const InstalledApp* a = app(index);
    if (!a) return {};
    // An app's name comes from its desktop entry, a file of whoever installed it.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return Kit::outside(a->name);
    if (role == sizeRole) return Kit::qs(AppsTexts::appSize(*a, state_.apps().sizeOf(*a), "Measuring"));
    return {};
}

QFont InstalledTileDelegate::figureFont() { return Fonts::monospacedDigits(Fonts::figure(18)); }

InstalledTileDelegate::InstalledTileDelegate(AppState& state, QObject* parent)
    : QStyledItemDelegate(parent), state_(state), names_(Fonts::sans(13, QFont::DemiBold)),
      captions_(Fonts::sans(TextStyle::caption)), figures_(figureFont()),
      notes_(Fonts::sans(TextStyle::callout)) {}

QSize InstalledTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {width_ + spacing, tileHeight + spacing};
}

namespace {
// Where a tile's contents go, 12 px in from its card's edge.
QRect contentRect(const QRect& tile) {
    return QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5).toRect().adjusted(12, 12, -12, -12);
}
} // namespace

QRectF InstalledTileDelegate::barRect(const QRect& tile) {
    const QRect inner = contentRect(tile);
    return {qreal(inner.left()), qreal(inner.bottom() - 5), qreal(inner.width()), 5};
}

QRect InstalledTileDelegate::tileRect(const QRect& cell) const {
    return {cell.left() + spacing / 2, cell.top(), width_, tileHeight};
}

void InstalledTileDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const auto* model = static_cast<const InstalledGridModel*>(index.model());
    const InstalledApp* app = model->app(index);
    if (!app) return;
    const QWidget* w = option.widget;
    const AppsState& apps = state_.apps();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect at = tileRect(option.rect);
    const QRectF tile = QRectF(at).adjusted(0.5, 0.5, -0.5, -0.5);
    const QImage* card = ground(*p, w);
    if (card)
        p->drawImage(QPointF(at.topLeft()), *card);
    else
        Kit::paintCard(*p, tile, 14, w);
    const QColor violet = Kit::color(ColorRole::accent, w);
    if (apps.selectedPath() == app->path) {
        p->setPen(QPen(violet, 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(tile.adjusted(0.75, 0.75, -0.75, -0.75), 14, 14);
    }
    const QRect inner = contentRect(at);
    // Over the kept card the texts lie on its one middle colour and are
    // copied; over a card drawn in place they are drawn.
    const QColor ground = card ? Kit::cardGround(w) : QColor();
    const auto text = [&](ShapedTexts& texts, const QRect& rect, Qt::Alignment align, const QString& t) {
        if (card)
            texts.drawOnGround(*p, rect, align, t, ground);
        else
            texts.draw(*p, rect, align, t);
    };
    p->drawPixmap(QRect(inner.left(), inner.top(), 34, 34),
                  IconCache::shared().pixmap(Kit::qs(apps.icon(*app).value_or("")), 34,
                                             p->device()->devicePixelRatioF()));
    const int textLeft = inner.left() + 34 + 10;
    const int textWidth = inner.right() - textLeft;
    p->setPen(Kit::color(ColorRole::primary, w));
    text(names_, QRect(textLeft, inner.top() + 1, textWidth, 17), Qt::AlignLeft,
         names_.elided(Kit::outside(app->name), textWidth));
    p->setPen(Kit::color(ColorRole::secondary, w));
    text(captions_, QRect(textLeft, inner.top() + 19, textWidth, 14), Qt::AlignLeft,
         captions_.elided(Kit::qs(AppsTexts::tileDetail(*app)), textWidth));

    const bool measured = AppLister::measures(*app);
    const std::optional<std::uint64_t> size = measured ? apps.sizeOf(*app) : std::nullopt;
    const int figureTop = inner.top() + 34 + 8;
    // No figure for an app that has no size of its own: a note in its place.
    p->setPen(Kit::color(measured ? ColorRole::primary : ColorRole::secondary, w));
    text(measured ? figures_ : notes_, QRect(inner.left(), figureTop, inner.width(), 26), Qt::AlignLeft,
         index.data(InstalledGridModel::sizeRole).toString());
    std::optional<AppLastUsed> used;
    if (const auto u = apps.lastUsed().find(app->path); u != apps.lastUsed().end()) used = u->second;
    p->setPen(Kit::color(ColorRole::tertiary, w));
    text(captions_, QRect(inner.left(), figureTop, inner.width(), 26), Qt::AlignRight,
         Kit::qs(AppsTexts::openedText(used, state_.time().now(), state_.localeID())));

    const QRectF bar = barRect(at);
    // The card holds the track.
    if (!card) Kit::paintRounded(*p, bar, 2.5, Kit::color(ColorRole::track, w));
    const double fraction = std::clamp(AppsTexts::tileFraction(size, model->firstSize()), 0.0, 1.0);
    if (fraction > 0)
        Kit::paintRounded(*p,
                          QRectF(bar.left(), bar.top(), std::max(5.0, fraction * bar.width()), bar.height()),
                          2.5, violet);
    p->restore();
}

const QImage* InstalledTileDelegate::ground(const QPainter& p, const QWidget* colours) const {
    // Every tile is the same card over the window's colour: drawn once, each
    // tile is a copy of opaque pixels instead of a blended fill. Only where a
    // tile's pixels line up with the drawing (whole device pixels).
    const QTransform t = p.deviceTransform();
    const qreal s = t.m11();
    if (t.type() > QTransform::TxScale || t.m22() != s || (s != 1 && s != 2 && s != 4) ||
        t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()) || p.opacity() != 1.0 ||
        p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    const QColor window = Kit::color(ColorRole::windowBackground, colours);
    const QColor track = Kit::color(ColorRole::track, colours);
    const GroundKey key{width_,
                        s,
                        window.rgba(),
                        Kit::color(ColorRole::cardFill, colours).rgba(),
                        Kit::color(ColorRole::cardStroke, colours).rgba(),
                        track.rgba()};
    if (ground_.isNull() || key != groundKey_) {
        QImage card(QSize(width_, tileHeight) * s, QImage::Format_ARGB32_Premultiplied);
        card.setDevicePixelRatio(s);
        card.fill(window);
        {
            QPainter c(&card);
            c.setRenderHint(QPainter::Antialiasing);
            Kit::paintCard(c, QRectF(0, 0, width_, tileHeight).adjusted(0.5, 0.5, -0.5, -0.5), 14, colours);
            Kit::paintRounded(c, barRect(QRect(0, 0, width_, tileHeight)), 2.5, track);
        }
        ground_ = card.convertToFormat(QImage::Format_RGB32);
        groundKey_ = key;
    }
    return &ground_;
}

InstalledApps::InstalledApps(AppState& state, QWidget* parent)
    : QWidget(parent), state_(state), apps_(state.apps()) {
    setObjectName("installedApps");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    // The grid's outer cells hold half the spacing beside their tiles: the
    // grid reaches that far into the padding, so its tiles line up with the
    // header.
    constexpr int inset = InstalledTileDelegate::spacing / 2;
    column->setContentsMargins(16 - inset, 16, 16 - inset, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(inset, 0, inset, 0);
    header_ = Kit::plainLabel({}, Fonts::sans(15, QFont::DemiBold), ColorRole::primary, content);
    header_->setObjectName("installedHeader");
    header->addWidget(header_);
    header->addStretch(1);
    spinner_ = new Spinner(14, content);
    header->addWidget(spinner_);
    refresh_ = new QPushButton(QStringLiteral("Refresh"), content);
    refresh_->setObjectName("installedRefresh");
    connect(refresh_, &QPushButton::clicked, this, [this] { apps_.reload(); });
    header->addWidget(refresh_);
    column->addLayout(header);
    message_ = Kit::plainLabel({}, Fonts::sans(TextStyle::callout), ColorRole::portOrange, content);
    message_->setObjectName("installedMessage");
    message_->setWordWrap(true);
    message_->setContentsMargins(inset, 0, inset, 0);
    column->addWidget(message_);
    model_ = new InstalledGridModel(state_, this);
    grid_ = new QListView(content);
    grid_->setObjectName("installedGrid");
    grid_->setAccessibleName(QStringLiteral("Installed apps"));
    // List mode flowing left to right and wrapping: tiles of one size are
    // placed from their row number. Icon mode placed and indexed each of
    // thousands of tiles one by one for every new listing.
    grid_->setFlow(QListView::LeftToRight);
    grid_->setMovement(QListView::Static);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setWrapping(true);
    grid_->setUniformItemSizes(true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setSpacing(0);
    grid_->viewport()->setAutoFillBackground(false);
    grid_->viewport()->installEventFilter(this);
    grid_->setModel(model_);
    // A reset lays its items out in a later turn, often after the first paint,
    // and that layout repainted the whole view again: laid out at once, a new
    // listing paints once.
    connect(model_, &QAbstractItemModel::modelReset, grid_, [this] { grid_->doItemsLayout(); });
    delegate_ = new InstalledTileDelegate(state_, grid_);
    grid_->setItemDelegate(delegate_);
    column->addWidget(grid_, 1);
    row->addWidget(content, 1);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setEnabled(false);
    divider_ = divider;
    row->addWidget(divider_);
    inspector_ = new AppInspector(state_, this);
    inspector_->setFixedWidth(inspectorWidth);
    row->addWidget(inspector_);

    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const InstalledApp* app = model_->app(index)) apps_.setSelectedPath(app->path);
    });
    connect(&apps_, &AppsState::changed, this, [this](AppsField f) {
        switch (f) {
        case AppsField::listing:
        case AppsField::loading:
        case AppsField::sizes:
        case AppsField::lastUsed:
        case AppsField::selectedPath:
        case AppsField::message:
        case AppsField::iconNames:
            // Sizes repaint the tiles they change; the loading state and the
            // message show in the header only.
            if (f != AppsField::sizes && f != AppsField::loading && f != AppsField::message)
                repaintAll_ = true;
            queue();
            break;
        default:
            break;
        }
    });
    rebuild();
}

void InstalledApps::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!apps_.listing() && !apps_.loading()) apps_.reload();
    relayout();
}

bool InstalledApps::eventFilter(QObject* watched, QEvent* event) {
    if (watched != grid_->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        relayout();
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // A cell is its tile and the spacing around it: a click in the
        // spacing is on no tile.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = grid_->indexAt(at);
        if (index.isValid() && !delegate_->tileRect(grid_->visualRect(index)).contains(at)) return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void InstalledApps::queue() { rebuildSoon_.ask(); }

void InstalledApps::rebuild() {
    model_->refresh();
    static const std::vector<InstalledApp> none;
    const std::vector<InstalledApp>& listed = apps_.listing() ? apps_.listing()->apps : none;
    // Apps that are never measured count, but add no size.
    header_->setText(
        Kit::qs(AppsTexts::gridHeader(listed.size(), AppsTexts::measuredTotal(listed, apps_.listedSizes()))));
    spinner_->setVisible(apps_.loading());
    message_->setText(Kit::qs(apps_.message().value_or("")));
    message_->setVisible(apps_.message().has_value());
    const bool selected = apps_.selectedPath().has_value();
    divider_->setVisible(selected);
    inspector_->setVisible(selected);
    if (std::exchange(repaintAll_, false)) grid_->viewport()->update();
}

void InstalledApps::relayout() {
    // As many columns of 230 px or more as fit, 12 px apart, filling the width.
    // The list wraps a row before a grid cell that would reach the last pixel
    // column, and centres each tile in its cell: a cell is a column's share
    // of the width less that pixel, the spacing split on both sides of its
    // tile.
    const int room = std::max(1, grid_->viewport()->width() - 1);
    const int spacing = InstalledTileDelegate::spacing;
    columns_ = std::max(1, room / (InstalledTileDelegate::minTileWidth + spacing));
    const int cell = std::max(InstalledTileDelegate::minTileWidth + spacing, room / columns_);
    delegate_->setTileWidth(cell - spacing);
    grid_->setGridSize(QSize(cell, InstalledTileDelegate::tileHeight + spacing));
}

} // namespace havlorn
