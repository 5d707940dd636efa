/*
 * Turns symbol names into tinted pixmaps and paints them for widgets, labels and buttons. A
 * request goes from pixmap, which looks in the cache, to image, which renders the SVG and
 * recolours it, and to renderer, which keeps one parsed SVG per file. Both caches are made on
 * first use and deleted by a routine that runs when the application object goes. SymbolView holds
 * a symbol's look and draws through the same cached path.
 */
#include "Havlorn/Kit/SymbolIcon.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/SymbolTable.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace havlorn {

namespace SymbolIcon {

namespace {

// Renderers and pixmaps live until the application object goes (not past it:
// Qt's graphics must not outlive QGuiApplication).
struct Caches {
    // Keyed by resource path, so names that share a file, and unknown names that get the fallback,
    // share one renderer. The hash owns the pointers.
    QHash<QString, QSvgRenderer*> renderers;
    QHash<QString, QPixmap> pixmaps;
    ~Caches() { qDeleteAll(renderers); }
};

// Gives the pointer itself by reference, so that the clean-up can reset it as well as read it.
Caches*& cachesPointer() {
    static Caches* caches = nullptr;
    return caches;
}

Caches& caches() {
    Caches*& c = cachesPointer();
    if (!c) {
        c = new Caches;
        // Registered along with each new cache. Resetting the pointer after the delete means that
        // a later call builds a fresh cache instead of using a freed one.
        qAddPostRoutine([] {
            delete cachesPointer();
            cachesPointer() = nullptr;
        });
    }
    return *c;
}

// The result stays owned by the cache; callers must not delete it. The fallback name needs an
// entry in the table, because the entry found is used without another check.
QSvgRenderer* renderer(std::string_view symbol, bool* tinted) {
    const SymbolTable::Entry* entry = SymbolTable::find(symbol);
    if (!entry) entry = SymbolTable::find(SymbolTable::fallback);
    *tinted = entry->tinted;
    const QString path = *SymbolTable::resourcePath(entry->name);
    auto& renderers = caches().renderers;
    auto it = renderers.find(path);
    if (it == renderers.end()) it = renderers.insert(path, new QSvgRenderer(path));
    return *it;
}

} // namespace

QImage image(std::string_view symbol, int pixels, const QColor& tint) {
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    // An image without pixels can't be painted on, so it goes back empty before a painter is
    // opened.
    if (pixels <= 0) return out;
    bool tinted = true;
    QSvgRenderer* svg = renderer(symbol, &tinted);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    svg->render(&p, QRectF(0, 0, pixels, pixels));
    if (tinted) {
        // Keep the drawing's alpha, replace its colours.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn multiplies the tint by the alpha already there: a half-covered edge pixel
        // becomes the tint at half strength and an empty one stays empty. That is why the image
        // must start out transparent.
        p.fillRect(out.rect(), tint);
    }
    return out;
}

QPixmap appIcon(int size, qreal devicePixelRatio) {
    const QIcon icon = QGuiApplication::windowIcon();
    // The black has no effect, since the app icon's entry is untinted and keeps its own colours.
    if (icon.isNull()) return pixmap(SymbolTable::appIcon, size, Qt::black, devicePixelRatio);
    return icon.pixmap(QSize(size, size), devicePixelRatio);
}

QPixmap pixmap(std::string_view symbol, int size, const QColor& tint, qreal devicePixelRatio) {
    auto& cache = caches().pixmaps;
    // All that changes the pixels is in the key, alpha included: "cpu" at 16 in opaque red at
    // ratio 1.5 is "cpu|16|ffff0000|1.5".
    const QString key = QString::fromUtf8(symbol.data(), qsizetype(symbol.size())) + '|' +
                        QString::number(size) + '|' + QString::number(tint.rgba(), 16) + '|' +
                        QString::number(devicePixelRatio);
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    // A plain bound, checked on a miss: the whole cache is dropped and refills as symbols are
    // drawn. Pixmaps already handed out share their data and stay valid.
    if (cache.size() > 2000) cache.clear();
    // Rendered in device pixels: 16 at a ratio of 1.5 is 24. Setting the ratio afterwards makes
    // those 24 draw as 16 logical pixels again.
    QPixmap pm = QPixmap::fromImage(image(symbol, int(std::lround(size * devicePixelRatio)), tint));
    pm.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, pm);
    return pm;
}

void paint(QPainter& painter, const QRectF& rect, std::string_view symbol, const QColor& tint) {
    const qreal side = std::min(rect.width(), rect.height());
    if (side <= 0) return;
    // Whole sizes keep the cache small: a side of 8.8 is drawn at 9. The position below uses the
    // rounded size, so the symbol stays centred.
    const int size = int(std::lround(side));
    const QPixmap pm =
        pixmap(symbol, size, tint, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    const QPointF at(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0);
    painter.drawPixmap(at, pm);
}

// 10 points give 11 pixels, 13 give 14.3 and so 14.
int sideForPoints(qreal points) { return int(std::lround(points * 1.1)); }

void setPixmap(QLabel* label, std::string_view symbol, int size, ColorRef color) {
    // The drawing code runs again on a theme change, so it keeps its own copy of the name, where
    // the caller's view may be gone by then, and resolves the colour and reads the pixel ratio on
    // each run.
    Kit::drawForAppearance(label, [label, name = std::string(symbol), size, color] {
        label->setPixmap(pixmap(name, size, Kit::resolve(color, label), label->devicePixelRatioF()));
    });
}

void setIcon(QAbstractButton* button, std::string_view symbol, int size, ColorRef color) {
    Kit::drawForAppearance(button, [button, name = std::string(symbol), size, color] {
        button->setIcon(QIcon(pixmap(name, size, Kit::resolve(color, button), button->devicePixelRatioF())));
    });
}

} // namespace SymbolIcon

SymbolView::SymbolView(std::string symbol, qreal points, ColorRef color, QWidget* parent, QSize frame)
    : QWidget(parent), symbol_(std::move(symbol)), points_(points), color_(color), frame_(frame) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The hint depends on the points and the frame alone, so a new symbol, colour, opacity or scale
// repaints without moving the layout.
void SymbolView::setSymbol(std::string symbol) {
    if (symbol == symbol_) return;
    symbol_ = std::move(symbol);
    update();
}

void SymbolView::setColor(ColorRef color) {
    if (color == color_) return;
    color_ = color;
    update();
}

void SymbolView::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

QSize SymbolView::sizeHint() const {
    const int side = SymbolIcon::sideForPoints(points_);
    // A default QSize is invalid and means no frame. A frame can enlarge the hint but not shrink
    // it below the symbol: 10 points in a frame of 16 by 8 give 16 by 11.
    return frame_.isValid() ? frame_.expandedTo(QSize(side, side)) : QSize(side, side);
}

void SymbolView::setScale(qreal scale) {
    if (scale == scale_) return;
    scale_ = scale;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    if (scale_ <= 0 || opacity_ <= 0) return;
    QPainter p(this);
    p.setOpacity(opacity_);
    const int side = SymbolIcon::sideForPoints(points_);
    const QRectF box(QPointF(0, 0), QSizeF(side, side));
    // QRect::center() gives whole pixels, hence the half added. In a widget 21 wide an 11-pixel
    // symbol starts at 10 - 5.5 + 0.5 = 5, with 5 pixels left on each side.
    const QRectF at = box.translated(rect().center() - box.center() + QPointF(0.5, 0.5));
    if (scale_ != 1) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Moving the centre to the origin and back makes the symbol grow about its middle. Scaling
        // the painter rather than the requested size lets every step of an animation reuse one
        // cached pixmap.
        p.translate(at.center());
        p.scale(scale_, scale_);
        p.translate(-at.center());
    }
    SymbolIcon::paint(p, at, symbol_, Kit::resolve(color_, this));
}

} // namespace havlorn
