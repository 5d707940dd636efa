#include "Havlorn/Kit/IconCache.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/SymbolIcon.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <QApplication>
#include <QBuffer>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace havlorn {

IconCache& IconCache::shared() {
    static IconCache cache;
    return cache;
}

void IconCache::useDataFolders(const QStringList& dataFolders, const QStringList& pixmapFolders) {
    const QString theme = QIcon::themeName();
    // A theme name other than the one set here came from elsewhere and is left alone. Comparing
    // with the stored name lets a later call still move the folders after this class has set the
    // theme.
    if (!theme.isEmpty() && theme != themeSetHere_) {
        configured_ = true; // the desktop's own theme stays
        return;
    }
    QStringList paths;
    for (const QString& folder : dataFolders)
        paths << folder + "/icons";
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackSearchPaths(pixmapFolders);
    themeSetHere_ = QStringLiteral("hicolor");
    QIcon::setThemeName(themeSetHere_);
    configured_ = true;
    // Earlier results, misses included, were looked up in the old folders and may differ in the
    // new ones.
    cache_.clear();
    found_.clear();
}

void IconCache::ensureSearchPaths() {
    if (configured_) return;
    QStringList folders;
    try {
        // The folders the apps list reads its entries from, Flatpak and snap exports included.
        for (const auto& dir : AppsEnvironment::live({}).desktopDataFolders())
            folders << QString::fromStdString(dir);
    } catch (const std::exception&) {
        folders << QString::fromStdString(folders::dataHome().string());
        for (const auto& dir : folders::dataDirs())
            folders << QString::fromStdString(dir.string());
    }
    // Both outcomes above end here, and this call marks the paths as configured, so the folders
    // are gathered only once.
    useDataFolders(folders);
}

QPixmap IconCache::load(const QString& value, int size, qreal dpr, bool* found) {
    // Work is done in device pixels: size 22 at ratio 1.5 gives 33. The floor of 1 prevents an
    // empty target size.
    const int pixels = std::max(1, int(std::lround(size * dpr)));
    *found = false;
    QPixmap out;
    if (value.startsWith('/')) {
        // An entry may name any file: it is read bounded and never waited on
        // (a FIFO or a device put in its place costs nothing), then decoded
        // from memory.
        const auto bytes = readBoundedFile(value.toStdString(), static_cast<std::size_t>(maxFileBytes),
                                           /*followLinks=*/true);
        if (bytes) {
            QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QSize natural = reader.size();
            // A known size is fitted into the square with its proportions kept, so 200 × 100 at 32
            // pixels decodes to 32 × 16. Without one the full square is requested.
            if (natural.isValid())
                reader.setScaledSize(natural.scaled(pixels, pixels, Qt::KeepAspectRatio));
            else
                reader.setScaledSize(QSize(pixels, pixels));
            const QImage image = reader.read();
            if (!image.isNull()) out = QPixmap::fromImage(image);
        }
    } else if (!value.isEmpty()) {
        QString name = value;
        // Theme lookups go by bare name, so "firefox.png" is looked up as "firefox".
        for (const char* ext : {".png", ".svg", ".xpm"})
            if (name.endsWith(ext)) name.chop(int(qstrlen(ext)));
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull()) out = icon.pixmap(QSize(pixels, pixels));
    }
    if (!out.isNull()) {
        *found = true;
        // An image with one side already at the target fits as it is: at 32 pixels, 32 × 16 stays,
        // while 48 × 24 becomes 32 × 16.
        if (out.width() != pixels && out.height() != pixels)
            out = out.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        out.setDevicePixelRatio(dpr);
    }
    return out;
}

QPixmap IconCache::pixmap(const QString& value, int size, qreal dpr) {
    ensureSearchPaths();
    const QString key = value + '|' + QString::number(size) + '|' + QString::number(dpr);
    auto it = cache_.constFind(key);
    if (it == cache_.constEnd()) {
        // A full cache is emptied whole, before the insert, so the iterator taken from the insert
        // stays valid.
        if (cache_.size() >= maxEntries) cache_.clear();
        bool found = false;
        it = cache_.insert(key, load(value, size, dpr, &found));
        found_.insert(key, found);
    }
    if (found_.value(key, false)) return *it;
    // The stand-in is tinted for the theme in use, so it is not kept.
    return SymbolIcon::pixmap("app", size, Kit::color(ColorRole::secondary, QApplication::palette()), dpr);
}

bool IconCache::resolves(const QString& value) {
    pixmap(value, 32, 1.0);
    // The key must match the one pixmap() builds, where QString::number(1.0) gives "1".
    return found_.value(value + "|32|1", false);
}

void showAppIcon(QLabel* label, const QString& iconValue, int size) {
    Kit::drawForAppearance(label, [label, iconValue, size] {
        // The pixel ratio is read at each drawing, so a redraw uses the label's current one.
        label->setPixmap(IconCache::shared().pixmap(iconValue, size, label->devicePixelRatioF()));
    });
}

} // namespace havlorn
