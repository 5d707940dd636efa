#include "Havlorn/Views/Storage/TreemapView.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"
#include "Havlorn/Kit/PoolPaint.h"
#include "Havlorn/Kit/Storage/StorageKit.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "Havlorn/Kit/Theme.h"
#include "Havlorn/Model/DateTexts.h"
#include "Havlorn/Model/Storage/StoragePalette.h"
#include "Havlorn/Model/Storage/StorageTexts.h"
#include "Havlorn/Views/Storage/TreemapAccessible.h"
#include "Havlorn/Views/Storage/TreemapTilePainter.h"
#include "HavlornCore/disk/DiskSize.h"
#include "HavlornCore/disk/HomePath.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QMutex>
#include <QPainter>
#include <QStyleHints>
#include <QThreadPool>

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

QRectF qrect(const DiskTree::Rect& r) { return {r.x, r.y, r.width, r.height}; }

// A stripe texture per kind, spacing and opacity; the pattern repeats every
// spacing so a brush tiles it seamlessly.
const QBrush& stripeBrush(TileStyle::Stripes kind, double spacing, double opacity, qreal ratio) {
    // Two views may each have a lifted tile drawing on the pool at once.
    static QMutex lock;
    const QMutexLocker locked(&lock);
    static std::map<std::tuple<int, int, int, int>, QBrush> cache;
    const auto key = std::make_tuple(static_cast<int>(kind), static_cast<int>(spacing * 10),
                                     static_cast<int>(opacity * 100), static_cast<int>(ratio * 10));
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    const int side = static_cast<int>(std::lround(spacing * ratio));
    // An image, not a pixmap: the canvas is painted on a pool thread.
    QImage tile(side, side, QImage::Format_ARGB32_Premultiplied);
    tile.fill(Qt::transparent);
    {
        QPainter p(&tile);
        p.setRenderHint(QPainter::Antialiasing);
        QColor white(255, 255, 255);
        white.setAlphaF(static_cast<float>(opacity));
        p.setPen(QPen(white, 1.5 * ratio));
        if (kind == TileStyle::Stripes::vertical) {
            p.drawLine(QPointF(0.75 * ratio, 0), QPointF(0.75 * ratio, side));
        } else {
            // Up to the right, drawn across neighbours so the joins meet.
            for (int dx = -side; dx <= side; dx += side)
                p.drawLine(QPointF(dx, side), QPointF(dx + side, 0));
        }
    }
    tile.setDevicePixelRatio(ratio);
    return cache.emplace(key, QBrush(tile)).first->second;
}

} // namespace

// ---- hover card ---------------------------------------------------------------

namespace {

constexpr int cardMargin = 10;
constexpr int cardSpacing = 4;
constexpr int headerSpacing = 6;
constexpr int badgeSize = 20;

// A path on at most two lines, broken after a slash where one fits; a path
// longer than that keeps its start and its end, cut in the middle.
QString twoLines(const QString& path, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(path) <= width) return path;
    // The longest start that fits one line, ended at a slash when it has one.
    int fit = 0;
    while (fit < path.size() && metrics.horizontalAdvance(path.left(fit + 1)) <= width)
        ++fit;
    const int slash = path.left(fit).lastIndexOf(u'/');
    const int breakAt = slash > 0 ? slash + 1 : std::max(fit, 1);
    const QString rest = path.mid(breakAt);
    if (metrics.horizontalAdvance(rest) <= width) return path.left(breakAt) + u'\n' + rest;
    const QString ellipsis(QChar(0x2026));
    int tail = 0;
    while (tail < path.size() - fit && metrics.horizontalAdvance(ellipsis + path.right(tail + 1)) <= width)
        ++tail;
    return path.left(fit) + u'\n' + ellipsis + path.right(tail);
}

} // namespace

TreemapHoverCard::TreemapHoverCard(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    fade_ = new QGraphicsOpacityEffect(this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);
    fadeAnimation_.setDuration(fadeMilliseconds);
    fadeAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fadeAnimation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { fade_->setOpacity(v.toDouble()); });
    connect(&fadeAnimation_, &QVariantAnimation::finished, this, [this] { endFade(); });
    // Animations turned off mid-fade: the card stands where the fade was going.
    connect(&Theme::instance(), &Theme::animationsChanged, this, [this](bool on) {
        if (on || fadeAnimation_.state() != QAbstractAnimation::Running) return;
        fadeAnimation_.stop();
        endFade();
    });
    setFixedWidth(cardWidth + shadow.left() + shadow.right());
    badge_ = new CategoryBadge("folder", ColorRole::secondary, badgeSize, this);
    QFont bold = Fonts::sans(TextStyle::callout);
    bold.setWeight(QFont::DemiBold);
    title_ = Kit::plainLabel({}, bold, ColorRole::primary, this);
    title_->setObjectName("cardTitle");
    title_->setElide(Qt::ElideRight);
    capsule_ = new SafetyCapsule(DiskSafety::review, this);
    path_ = Kit::plainLabel({}, Fonts::mono(TextStyle::caption), ColorRole::secondary, this);
    path_->setObjectName("cardPath");
    facts_ = Kit::plainLabel({}, Fonts::monospacedDigits(Fonts::sans(TextStyle::caption)), ColorRole::primary,
                             this);
    facts_->setObjectName("cardFacts");
    facts_->setWordWrap(true);
    rule_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
    rule_->setObjectName("cardRule");
    rule_->setWordWrap(true);
    blockedSymbol_ = new SymbolView("hand.raised", 10, ColorRef(ColorRole::statusAmber), this);
    blocked_ = Kit::plainLabel({}, Fonts::sans(TextStyle::caption), ColorRole::statusAmber, this);
    blocked_->setObjectName("cardBlocked");
    blocked_->setWordWrap(true);
    hide();
}

void TreemapHoverCard::show(const DiskTreeNode& node, const DiskItem* item, const std::string& home,
                            const std::optional<DiskScanResult>& result) {
    badge_->setLook(item ? StoragePalette::symbolName(*item) : StoragePalette::symbolName(node.category),
                    StoragePalette::color(node.category));
    title_->setText(item ? Kit::qs(item->label) : Kit::outside(node.name));
    capsule_->setVisible(item != nullptr);
    if (item) capsule_->setSafety(item->safety);
    const int inner = cardWidth - 2 * cardMargin;
    const std::optional<std::string> path = item ? std::optional(item->path) : node.path;
    path_->setVisible(path.has_value());
    if (path)
        path_->setText(twoLines(Kit::outside(HomePath::display(*path, home)), path_->fontMetrics(), inner));
    QStringList facts;
    QString rule;
    QString blocked;
    if (node.category == DiskCategory::notScanned && node.path) {
        // A place left out says why; the group of them reads as any category.
        const auto line = result ? NotScannedText::cardLine(*node.path, *result) : std::nullopt;
        facts << Kit::qs(line.value_or("Not scanned"));
    } else if (item) {
        facts << Kit::qs("About " + DiskSize::text(item->uniqueBytes) + " to get back");
        if (item->sharedBytes() > 0)
            facts << Kit::qs(DiskSize::text(item->sharedBytes()) + " shared with other folders");
        if (item->modified)
            facts << QStringLiteral("Last modified ") + DateTexts::abbreviatedDate(*item->modified);
        rule = Kit::qs("Rule " + item->ruleID + (item->verified ? "" : " (not verified yet)"));
        if (item->blocked) blocked = Kit::qs("Blocked: " + *item->blocked);
    } else {
        facts << Kit::qs(DiskSize::text(node.bytes) + " \u00B7 " + std::string(title(node.category)));
        if (!node.children.empty()) rule = QStringLiteral("Double click to open");
    }
    facts_->setText(facts.join(u'\n'));
    rule_->setText(rule);
    rule_->setVisible(!rule.isEmpty());
    blocked_->setText(blocked);
    blocked_->setVisible(!blocked.isEmpty());
    blockedSymbol_->setVisible(!blocked.isEmpty());

    // A column laid out by hand: a layout's pass asks each label for its size
    // hints several times over, each a fresh text layout, on every new tile.
    const int left = shadow.left() + cardMargin;
    int y = shadow.top() + cardMargin;
    {
        const int capsuleWidth = item ? capsule_->sizeHint().width() + headerSpacing : 0;
        const int titleHeight = title_->sizeHint().height();
        const int capsuleHeight = item ? capsule_->sizeHint().height() : 0;
        const int h = std::max({badgeSize, titleHeight, capsuleHeight});
        badge_->move(left, y + (h - badgeSize) / 2);
        const int titleLeft = left + badgeSize + headerSpacing;
        const int titleWidth =
            std::min(title_->sizeHint().width(), inner - badgeSize - headerSpacing - capsuleWidth);
        title_->setGeometry(titleLeft, y + (h - titleHeight) / 2, titleWidth, titleHeight);
        if (item)
            capsule_->setGeometry(titleLeft + titleWidth + headerSpacing, y + (h - capsuleHeight) / 2,
                                  capsule_->sizeHint().width(), capsuleHeight);
        y += h + cardSpacing;
    }
    for (Label* label : {path_, facts_, rule_}) {
        if (!label->isVisibleTo(this)) continue;
        const int h = label->wordWrap() ? label->heightForWidth(inner) : label->sizeHint().height();
        label->setGeometry(left, y, inner, h);
        y += h + cardSpacing;
    }
    if (blocked_->isVisibleTo(this)) {
        const int symbol = blockedSymbol_->sizeHint().width();
        const int textWidth = inner - symbol - 4;
        const int h = blocked_->heightForWidth(textWidth);
        const int lineHeight = blocked_->fontMetrics().height();
        blockedSymbol_->setGeometry(left, y + (lineHeight - blockedSymbol_->sizeHint().height()) / 2, symbol,
                                    blockedSymbol_->sizeHint().height());
        blocked_->setGeometry(left + symbol + 4, y, textWidth, h);
        y += h + cardSpacing;
    }
    const int h = y - cardSpacing + cardMargin + shadow.bottom();
    if (h != height()) resize(this->width(), h);
    const bool coming = isHidden() || leaving_;
    QWidget::show();
    raise();
    if (coming) fadeTo(1);
}

void TreemapHoverCard::dismiss() {
    if (isHidden() || leaving_) return;
    fadeTo(0);
}

qreal TreemapHoverCard::opacity() const { return fade_->isEnabled() ? fade_->opacity() : 1.0; }

void TreemapHoverCard::fadeTo(qreal target) {
    // A fade that turns back starts from what is on screen.
    const qreal from = fade_->isEnabled() ? fade_->opacity() : 1.0 - target;
    fadeAnimation_.stop();
    leaving_ = target == 0;
    if (!Theme::instance().animationsEnabled()) {
        endFade();
        return;
    }
    fade_->setOpacity(from);
    fade_->setEnabled(true);
    fadeAnimation_.setStartValue(from);
    fadeAnimation_.setEndValue(target);
    fadeAnimation_.start();
}

void TreemapHoverCard::endFade() {
    fade_->setEnabled(false);
    fade_->setOpacity(1);
    if (!leaving_) return;
    leaving_ = false;
    QWidget::hide();
}

void TreemapHoverCard::place(QPoint at) { move(at - QPoint(shadow.left(), shadow.top())); }

void TreemapHoverCard::paintEvent(QPaintEvent*) {
    const qreal ratio = devicePixelRatioF();
    const QRgb outline = Kit::resolve(ColorRef(ColorRole::primary, 0.08), this).rgba();
    const QRgb fill = palette().color(QPalette::Window).rgba();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const auto same = [&](const QImage& g) { return g.size() == pixels && g.devicePixelRatio() == ratio; };
    if (groundFill_ != fill || groundOutline_ != outline) {
        grounds_.clear();
        groundFill_ = fill;
        groundOutline_ = outline;
    }
    auto it = std::find_if(grounds_.begin(), grounds_.end(), same);
    if (it == grounds_.end()) {
        if (grounds_.size() >= 8) grounds_.erase(grounds_.begin());
        QImage ground(pixels, QImage::Format_ARGB32_Premultiplied);
        ground.setDevicePixelRatio(ratio);
        ground.fill(Qt::transparent);
        QPainter g(&ground);
        g.setRenderHint(QPainter::Antialiasing);
        const QRectF card(cardRect());
        // A soft shadow 3 points down: rings of black, each a point wider,
        // adding up to 0.18 under the card and fading out over 8 points.
        constexpr int rings = 8;
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0, 0, 0, static_cast<int>(std::lround(255 * 0.18 / rings))));
        for (int ring = 1; ring <= rings; ++ring)
            g.drawRoundedRect(card.translated(0, 3).adjusted(-ring, -ring, ring, ring), 10 + ring, 10 + ring);
        g.setPen(QPen(QColor::fromRgba(outline), 1));
        g.setBrush(QColor::fromRgba(fill));
        g.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        g.end();
        grounds_.push_back(std::move(ground));
        it = std::prev(grounds_.end());
    }
    QPainter p(this);
    p.drawImage(0, 0, *it);
}

// ---- treemap --------------------------------------------------------------------------

TreemapView::TreemapView(QWidget* parent) : QWidget(parent), card_(new TreemapHoverCard(this)) {
    TreemapAccessibility::install();
    setMouseTracking(true);
    setMinimumSize(120, 80);
    animation_.setStartValue(0.0);
    animation_.setEndValue(1.0);
    animation_.setDuration(TreemapLayout::transitionMilliseconds);
    animation_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        progress_ = v.toDouble();
        if (progress_ >= 1) invalidate();
        update();
    });
    clickTimer_.setSingleShot(true);
    connect(&clickTimer_, &QTimer::timeout, this, [this] {
        const auto tile = std::exchange(pendingClick_, std::nullopt);
        if (tile && *tile < tiles_.size()) Q_EMIT selected(*tiles_[*tile].node);
    });
    connect(&Theme::instance(), &Theme::contrastChanged, this, [this] { invalidate(); });
    // Animations turned off mid-transition: the level shows at once.
    connect(&Theme::instance(), &Theme::animationsChanged, this, [this](bool on) {
        if (on || progress_ >= 1) return;
        animation_.stop();
        progress_ = 1;
        invalidate();
    });
}

void TreemapView::setNode(const DiskTreeNode& node) {
    if (hasNode_ && node == node_) return;
    const bool first = !hasNode_;
    hasNode_ = true;
    const std::optional<std::string> hovered = hoveredID();
    DiskTreeNode old = std::move(node_); // the old tiles point into it
    const std::vector<TreemapTile> oldTiles = std::move(tiles_);
    node_ = node;
    tiles_ = TreemapLayout::tiles(node_, width(), height());
    pendingClick_.reset();
    animation_.stop();
    if (first || !Theme::instance().animationsEnabled()) {
        starts_.clear();
        progress_ = 1;
    } else {
        starts_ = TreemapLayout::startTransition(oldTiles, starts_, progress_, old.id, node_.id, tiles_,
                                                 width(), height());
        progress_ = 0;
        animation_.start();
    }
    invalidate();
    keepHover(hovered);
}

void TreemapView::keepHover(const std::optional<std::string>& id) {
    // A rescan or a new size of the same level keeps the card of the tile
    // still under a pointer that did not move.
    hover_.reset();
    if (id && pointer_)
        for (std::size_t i = 0; i < tiles_.size(); ++i)
            if (tiles_[i].node->id == *id) {
                hover_ = i;
                break;
            }
    updateCard(pointer_.value_or(QPointF()), true);
}

void TreemapView::setResult(const std::optional<DiskScanResult>& result, std::string home) {
    result_ = result;
    home_ = std::move(home);
    items_.clear();
    if (result_)
        for (const DiskItem& item : result_->items)
            items_.emplace(item.id, &item);
    invalidate();
    if (hover_ && pointer_) updateCard(*pointer_, true);
}

void TreemapView::setTicked(std::set<std::string> ticked) {
    if (ticked == ticked_) return;
    ticked_ = std::move(ticked);
    restyle();
}

void TreemapView::setSelectedID(std::optional<std::string> id) {
    if (id == selectedID_) return;
    selectedID_ = std::move(id);
    restyle();
}

void TreemapView::setCleanupView(bool on) {
    if (on == cleanupView_) return;
    cleanupView_ = on;
    restyle();
}

std::optional<std::string> TreemapView::hoveredID() const {
    if (!hover_ || *hover_ >= tiles_.size()) return std::nullopt;
    return tiles_[*hover_].node->id;
}

const DiskItem* TreemapView::itemOf(const DiskTreeNode& node) const {
    if (!node.itemID) return nullptr;
    const auto it = items_.find(*node.itemID);
    return it == items_.end() ? nullptr : it->second;
}

QString TreemapView::accessibleLabel(const TreemapTile& tile) const {
    const DiskTreeNode& n = *tile.node;
    if (const DiskItem* item = itemOf(n))
        return Kit::qs(item->accessibilityLabel(ticked_.contains(item->id)));
    if (n.category == DiskCategory::notScanned) return Kit::outside(n.name) + QStringLiteral(", not scanned");
    // Only the category's title is lowercased: the name is shown as it is.
    return Kit::outside(n.name) + Kit::qs(", " + DiskSize::spoken(n.bytes) + ", ") +
           Kit::qs(title(n.category)).toLower();
}

void TreemapView::press(std::size_t tile) {
    if (tile >= tiles_.size()) return;
    if (tiles_[tile].node->children.empty())
        Q_EMIT selected(*tiles_[tile].node);
    else
        Q_EMIT opened(*tiles_[tile].node);
}

void TreemapView::relayout() {
    const std::optional<std::string> hovered = hoveredID();
    tiles_ = TreemapLayout::tiles(node_, width(), height());
    starts_.clear();
    animation_.stop();
    progress_ = 1;
    invalidate();
    keepHover(hovered);
}

void TreemapView::invalidate() {
    // The lift being drawn uses the labels cleared here.
    dropLift();
    canvasValid_ = false;
    labels_.clear();
    update();
}

void TreemapView::restyle() {
    restyled_ = true;
    update();
}

void TreemapView::resizeEvent(QResizeEvent*) {
    if (hasNode_) relayout();
}

void TreemapView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        invalidate();
    QWidget::changeEvent(event);
}

TileStyle TreemapView::styleOf(const TreemapTile& tile, const DiskTree::Rect& rect, bool hovered) const {
    const DiskTreeNode& n = *tile.node;
    TileStyle::State s;
    s.ticked = n.itemID && ticked_.contains(*n.itemID);
    s.selected = n.itemID && selectedID_ && *n.itemID == *selectedID_;
    s.hovered = hovered;
    s.cleanupView = cleanupView_;
    s.strongStrokes = Theme::instance().increasedContrast();
    return TileStyle::of(n, rect, itemOf(n), s);
}

QString TreemapView::elided(const std::string& name, const QFontMetrics& metrics, int width) const {
    // Eliding lays the text out: once per name and width, not per frame.
    if (labels_.size() > 8192) labels_.clear();
    QString key = Kit::qs(name);
    key += QChar(0) + QString::number(width);
    auto it = labels_.find(key);
    if (it == labels_.end())
        it = labels_.insert(key, metrics.elidedText(Kit::qs(name), Qt::ElideRight, width));
    return *it;
}

void TreemapView::paintTile(QPainter& p, const TileStyle& style, const DiskTree::Rect& rect, double opacity,
                            const QImage& tick, const QPalette& palette) const {
    if (!style.visible) return;
    const QRectF r = qrect(rect);
    p.setOpacity(opacity);
    const QColor base = Kit::color(style.fill, palette);
    if (style.flat) {
        QColor c = base;
        c.setAlphaF(static_cast<float>(style.fillBottom));
        p.fillRect(r, c);
        p.setOpacity(1);
        return;
    }
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    QColor top = base, bottom = base;
    top.setAlphaF(static_cast<float>(style.fillTop));
    bottom.setAlphaF(static_cast<float>(style.fillBottom));
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    RoundedTile shape;
    shape.rect = r;
    shape.radius = style.cornerRadius;
    shape.fill = gradient;
    // The shape filled with the texture: a clip path per tile costs more than the tile.
    if (style.stripes != TileStyle::Stripes::none)
        shape.stripes = stripeBrush(style.stripes, style.stripeSpacing, style.stripeOpacity,
                                    p.device()->devicePixelRatioF());
    shape.outline = Kit::resolve(style.outline, palette);
    shape.outlineWidth = style.outlineWidth;
    paintRoundedTile(p, shape);
    if (style.tick) {
        // Centred in its square, as the icon painter would place it.
        const QRectF at = qrect(*style.tick);
        const qreal side = tick.deviceIndependentSize().width();
        p.drawImage(QPointF(at.center().x() - side / 2, at.center().y() - side / 2), tick);
    }
    if (!style.name.empty()) {
        static const QFont nameFont = Fonts::sans(11, QFont::DemiBold);
        static const QFont sizeFont = Fonts::monospacedDigits(Fonts::sans(10.5));
        static const QFontMetrics nameMetrics(nameFont);
        p.setFont(nameFont);
        p.setPen(Kit::resolve(style.nameInk, palette));
        const QRectF nameRect = qrect(style.nameRect);
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                   elided(style.name, nameMetrics, static_cast<int>(nameRect.width())));
        if (!style.size.empty()) {
            p.setFont(sizeFont);
            p.setPen(Kit::resolve(style.sizeInk, palette));
            p.drawText(qrect(style.sizeRect), Qt::AlignLeft | Qt::AlignVCenter, Kit::qs(style.size));
        }
    }
    p.setOpacity(1);
}

void TreemapView::paintTiles(QPainter& p, const QImage& tick) const {
    const QPalette colours = palette();
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        const TreemapStart* start = i < starts_.size() ? &starts_[i] : nullptr;
        const DiskTree::Rect rect = TreemapLayout::onScreen(tiles_[i], start, progress_);
        const double opacity = start && start->fadeIn && progress_ < 1 ? std::max(progress_, 0.0) : 1.0;
        paintTile(p, styleOf(tiles_[i], rect, false), rect, opacity, tick, colours);
    }
}

QImage TreemapView::tickImage() const {
    // The icon cache's pixmap stays on this thread; its image may be drawn on any.
    return SymbolIcon::pixmap("checkmark.circle.fill", static_cast<int>(TileStyle::tickSide), Qt::white,
                              devicePixelRatioF())
        .toImage();
}

// The image kept for frames of `size` at `ratio`: a new one only when those
// change, since a fresh image of the whole view costs its page faults.
static void prepare(QImage& image, QSize size, qreal ratio) {
    const QSize pixels = (QSizeF(size) * ratio).toSize();
    if (image.size() == pixels && image.devicePixelRatio() == ratio) return;
    image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
}

// Where a tile's marks may reach: its outline's half width and the
// antialiased pixel beyond it.
static QRectF reach(const DiskTree::Rect& r) { return qrect(r).adjusted(-3, -3, 3, 3); }

// The pixels a change of outline alone can touch: a band along the edge.
// Inward it covers the widest stroke's half, its antialiased pixel and the
// rounded corners' bow (under a third of their 6-pt radius).
static QRegion outlineBand(const DiskTree::Rect& r) {
    const QRect outer = reach(r).toAlignedRect();
    constexpr double inset = 5;
    const QRect inner(
        QPoint(static_cast<int>(std::ceil(r.x + inset)), static_cast<int>(std::ceil(r.y + inset))),
        QPoint(static_cast<int>(std::floor(r.x + r.width - inset)) - 1,
               static_cast<int>(std::floor(r.y + r.height - inset)) - 1));
    if (!inner.isValid()) return outer;
    return QRegion(outer).subtracted(inner);
}

static bool outlineAloneDiffers(TileStyle a, const TileStyle& b) {
    if (!a.visible || a.flat || !b.visible || b.flat) return false;
    a.outline = b.outline;
    a.outlineWidth = b.outlineWidth;
    return a == b;
}

void TreemapView::renderCanvas() {
    // The lift being drawn reads the canvas this changes.
    dropLift();
    const qreal ratio = devicePixelRatioF();
    std::vector<TileStyle> styles;
    styles.reserve(tiles_.size());
    for (const TreemapTile& tile : tiles_)
        styles.push_back(styleOf(tile, tile.rect, false));
    const bool whole = !canvasValid_ || canvas_.size() != size() * ratio ||
                       canvas_.devicePixelRatio() != ratio || styles.size() != canvasStyles_.size();
    QRegion changed;
    if (!whole)
        for (std::size_t i = 0; i < styles.size(); ++i) {
            if (styles[i] == canvasStyles_[i]) continue;
            // A selection moves only outlines: the inside of a large tile stays as it is.
            changed += outlineAloneDiffers(styles[i], canvasStyles_[i])
                           ? outlineBand(tiles_[i].rect)
                           : reach(tiles_[i].rect).toAlignedRect();
        }
    canvasStyles_ = std::move(styles);
    canvasValid_ = true;
    lifted_.clear();
    restyled_ = false;
    if (!whole && changed.isEmpty()) return;
    const QRect bounds = changed.boundingRect();
    std::vector<std::size_t> drawn;
    for (std::size_t i = 0; i < tiles_.size(); ++i) {
        if (!whole) {
            const QRect near = reach(tiles_[i].rect).toAlignedRect();
            if (!near.intersects(bounds) || !changed.intersects(near)) continue;
        }
        drawn.push_back(i);
    }
    const QImage tick = tickImage();
    const QPalette colours = palette();
    Kit::paintInPool([&] {
        if (whole) {
            prepare(canvas_, size(), ratio);
            canvas_.fill(Qt::transparent);
        }
        QPainter c(&canvas_);
        c.setRenderHint(QPainter::Antialiasing);
        if (!whole) {
            // Only the tiles whose look changed (a selection, a tick), with
            // whatever of their neighbours reaches into the same pixels.
            c.setClipRegion(changed);
            c.setCompositionMode(QPainter::CompositionMode_Clear);
            for (const QRect& r : changed)
                c.fillRect(r, Qt::transparent);
            c.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        for (const std::size_t i : drawn)
            paintTile(c, canvasStyles_[i], tiles_[i].rect, 1.0, tick, colours);
    });
}

QRect TreemapView::liftedArea(std::size_t tile) const {
    // The grown tile, its shadow rings and the shadow's drop.
    return reach(tiles_[tile].rect).adjusted(-7, -7, 7, 9).toAlignedRect();
}

void TreemapView::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    // Large fills painted on this thread would be cut up for Qt's pool and
    // waited for; each layer is painted on a pool thread and blitted here.
    if (progress_ < 1) {
        const QImage tick = tickImage();
        Kit::paintInPool([&] {
            prepare(frame_, size(), ratio);
            frame_.fill(Qt::transparent);
            QPainter f(&frame_);
            f.setRenderHint(QPainter::Antialiasing);
            paintTiles(f, tick);
        });
        p.drawImage(0, 0, frame_);
        return;
    }
    if (!canvasValid_ || restyled_ || canvas_.size() != size() * ratio) renderCanvas();
    const bool lifting = hover_ && *hover_ < tiles_.size();
    const QRect area = lifting ? liftedArea(*hover_) & rect() : QRect();
    // Rectangle by rectangle, each its own clip: an image drawn under a clip
    // of several rectangles (the paint event's region) takes Qt's general
    // path, many times slower at ratio 2. Each pixel is blended once, from
    // the canvas or from the lifted tile's image.
    const auto blit = [&](const QRect& to, const QImage& from, QPoint origin) {
        p.setClipRect(to);
        p.drawImage(QRectF(to), from,
                    QRectF(QPointF(to.topLeft() - origin) * ratio, QSizeF(to.size()) * ratio));
    };
    // The canvas first: meanwhile a lift started by the move may still be drawing.
    for (const QRect& r : event->region().subtracted(area))
        blit(r, canvas_, {});
    if (!lifting) return;
    const Lifted& up = lifted(*hover_);
    for (const QRect& r : event->region().intersected(area))
        blit(r, up.image, area.topLeft());
}

TreemapView::~TreemapView() { dropLift(); }

void TreemapView::startLift(std::size_t tile) {
    dropLift();
    if (progress_ < 1 || !canvasValid_ || restyled_ || tile >= tiles_.size() ||
        canvas_.size() != size() * devicePixelRatioF())
        return;
    for (const Lifted& l : lifted_)
        if (l.tile == tile) return;
    auto job = std::make_unique<Lift>();
    job->lifted = {tile, liftedArea(tile) & rect(), {}};
    job->job = liftJob(tile, job->lifted);
    Lift* at = job.get();
    QThreadPool::globalInstance()->start([at] {
        at->job();
        at->done.release();
    });
    lift_ = std::move(job);
}

void TreemapView::dropLift() {
    if (!lift_) return;
    lift_->done.acquire();
    lift_.reset();
}

std::function<void()> TreemapView::liftJob(std::size_t tile, Lifted& out) const {
    const qreal ratio = devicePixelRatioF();
    out.image = QImage((QSizeF(out.area.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    out.image.setDevicePixelRatio(ratio);
    // What the drawing reads of this view, taken here: it may run while the GUI thread goes on.
    const DiskTree::Rect& r = tiles_[tile].rect;
    const DiskTree::Rect grown{r.x - 1, r.y - 1, r.width + 2, r.height + 2};
    return [this, &out, grown, ratio, style = styleOf(tiles_[tile], grown, true), tick = tickImage(),
            colours = palette()] {
        const QRect area = out.area;
        QPainter f(&out.image);
        f.setCompositionMode(QPainter::CompositionMode_Source);
        f.drawImage(QPointF(0, 0), canvas_,
                    QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
        f.setCompositionMode(QPainter::CompositionMode_SourceOver);
        f.setRenderHint(QPainter::Antialiasing);
        f.translate(-area.topLeft());
        // A soft shadow, then the tile a point larger.
        paintTileShadow(f, qrect(grown), area);
        paintTile(f, style, grown, 1.0, tick, colours);
    };
}

const TreemapView::Lifted& TreemapView::lifted(std::size_t tile) {
    for (const Lifted& l : lifted_)
        if (l.tile == tile) return l;
    if (lift_ && lift_->lifted.tile != tile) dropLift();
    if (!lift_) {
        auto job = std::make_unique<Lift>();
        job->lifted = {tile, liftedArea(tile) & rect(), {}};
        Kit::paintInPool(liftJob(tile, job->lifted));
        job->done.release();
        lift_ = std::move(job);
    }
    lift_->done.acquire();
    if (lifted_.size() >= 2) lifted_.erase(lifted_.begin());
    lifted_.push_back(std::move(lift_->lifted));
    lift_.reset();
    return lifted_.back();
}

void TreemapView::updateCard(QPointF point, bool refill) {
    if (!hover_) {
        card_->dismiss();
        return;
    }
    // Filling the card lays out its labels: only when another tile is under the pointer.
    if (refill || card_->isHidden()) {
        const DiskTreeNode& n = *tiles_[*hover_].node;
        card_->show(n, itemOf(n), home_, result_);
    }
    const auto [x, y] = TreemapLayout::cardOffset(point.x(), point.y(), width(), height());
    card_->place(QPoint(static_cast<int>(x), static_cast<int>(y)));
}

void TreemapView::setHover(std::optional<std::size_t> tile) {
    if (tile == hover_) return;
    // At rest only the lifted tiles' areas are painted again.
    for (const auto& t : {hover_, tile})
        if (t && *t < tiles_.size() && progress_ >= 1) update(liftedArea(*t));
    if (progress_ < 1) update();
    hover_ = tile;
}

void TreemapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    pointer_ = at;
    const auto hit = TreemapLayout::hit(tiles_, at.x(), at.y());
    const bool changed = hit != hover_;
    setHover(hit);
    // The lifted tile is drawn on a pool thread while the card is filled here.
    if (changed && hit) startLift(*hit);
    updateCard(at, changed);
}

void TreemapView::leaveEvent(QEvent*) {
    pointer_.reset();
    setHover(std::nullopt);
    card_->dismiss();
}

void TreemapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // The release that ends a double click starts nothing.
    if (clickTimer_.isActive() && !pendingClick_) return;
    const QPointF at = event->position();
    pendingClick_ = TreemapLayout::hit(tiles_, at.x(), at.y());
    if (!pendingClick_) return;
    clickTimer_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pendingClick_.reset();
    // Keeps the second release from counting as a new click.
    clickTimer_.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const QPointF at = event->position();
    if (const auto hit = TreemapLayout::hit(tiles_, at.x(), at.y())) Q_EMIT opened(*tiles_[*hit].node);
}

} // namespace havlorn
