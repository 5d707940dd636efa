// Application icons from desktop entries: an `Icon=` value (a theme name or an
// absolute path), a logical size and a pixel ratio give a cached pixmap. An
// absolute path is read bounded (a regular file of at most 4 MiB, never
// waited on) and decoded by its content; a name goes through the icon theme;
// a miss draws the generic app symbol. While no icon
// theme is set (offscreen Qt finds nothing then), the theme search paths are
// the `icons` folders of the desktop entries' data folders (XDG, Flatpak and
// snap exports), theme "hicolor", with
// /usr/share/pixmaps as the fallback; useDataFolders() points them elsewhere
// (the desktop index's folders, fixtures).
// Thread-safety: GUI thread.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QLabel;

namespace havlorn {

class IconCache {
  public:
    static constexpr qint64 maxFileBytes = 4 * 1024 * 1024;
    static constexpr int maxEntries = 1024;

    static IconCache& shared();

    // Data folders whose icons/ hold the themes (the XDG data home and dirs by
    // default). Applies only while the theme is unset or is the one set here.
    void useDataFolders(const QStringList& dataFolders,
                        const QStringList& pixmapFolders = {"/usr/share/pixmaps"});

    QPixmap pixmap(const QString& iconValue, int size, qreal devicePixelRatio);
    // Whether the value names an icon that is found (not the generic symbol).
    bool resolves(const QString& iconValue);
    void clear() { cache_.clear(); }

  private:
    IconCache() = default;
    void ensureSearchPaths();
    QPixmap load(const QString& iconValue, int size, qreal devicePixelRatio, bool* found);

    QHash<QString, QPixmap> cache_;
    QHash<QString, bool> found_;
    bool configured_ = false;
    QString themeSetHere_;
};

// Shows the icon of `iconValue` at `size` in `label`, and shows it again when
// the appearance changes, so the stand-in symbol of a miss takes the new
// theme's tint. A later call on the same label replaces the value kept.
void showAppIcon(QLabel* label, const QString& iconValue, int size);

} // namespace havlorn
