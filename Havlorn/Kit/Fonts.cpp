/*
 * Each font here comes from one helper that takes a family, a design size, a weight and a
 * fixed-pitch flag. The shipped families are used if they registered, and an empty family name
 * means the system's own face. The first request that needs a shipped family triggers the
 * registration, and its result is kept for the rest of the process.
 */
#include "Havlorn/Kit/Fonts.h"

#include "Havlorn/Kit/FontRegistrar.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>

namespace havlorn::Fonts {

namespace {

bool registerBundledFonts() {
    // Stops at the first folder that holds at least one bundled file, so faces from two folders
    // are not mixed.
    for (const QString& folder : FontRegistrar::searchFolders()) {
        const QStringList files = FontRegistrar::urls(folder);
        if (files.isEmpty()) continue;
        FontRegistrar::registerFonts(files);
        break;
    }
    // Sans and mono must both be there, so the two fall back to the system together.
    return FontRegistrar::isAvailable("Geist-Regular") && FontRegistrar::isAvailable("GeistMono-Regular");
}

QFont make(const QString& family, qreal points, QFont::Weight weight, bool fixedPitch) {
    QFont f = family.isEmpty() ? QFontDatabase::systemFont(fixedPitch ? QFontDatabase::FixedFont
                                                                      : QFontDatabase::GeneralFont)
                               : QFont(family);
    f.setPointSizeF(pointSizeF(points));
    f.setWeight(weight);
    f.setStyleHint(fixedPitch ? QFont::Monospace : QFont::SansSerif);
    return f;
}

// Empty when the shipped faces are unavailable, which make() takes as a request for the system
// font.
QString sansFamily() { return customFontsAvailable() ? QString(FontRegistrar::sansFamily) : QString(); }
QString monoFamily() { return customFontsAvailable() ? QString(FontRegistrar::monoFamily) : QString(); }

} // namespace

bool customFontsAvailable() {
    // The static runs the registration once and remembers a failure as well, so a later call does
    // not search the folders again.
    static const bool available = registerBundledFonts();
    return available;
}

qreal pointSizeF(qreal specPoints) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with one that reports no usable density, 96 keeps the division defined:
    // 13 × 72 / 96 gives 9.75 points.
    const qreal dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    return specPoints * 72.0 / dpi;
}

QFont sans(TextStyle style) {
    return make(sansFamily(), pointSize(style),
                style == TextStyle::headline ? QFont::DemiBold : QFont::Normal, false);
}

QFont sans(qreal points, QFont::Weight weight) { return make(sansFamily(), points, weight, false); }

QFont mono(TextStyle style) { return make(monoFamily(), pointSize(style), QFont::Normal, true); }

QFont mono(qreal points, QFont::Weight weight) { return make(monoFamily(), points, weight, true); }

QFont figure(qreal points) { return figure(points, figureDesign()); }

QFont figure(qreal points, FigureDesign design) {
    switch (design) {
    case FigureDesign::rounded:
        return make(QString(), points, QFont::Bold, false); // no rounded face is shipped
    case FigureDesign::monospaced:
        return make(monoFamily(), points, QFont::DemiBold, true);
    case FigureDesign::standard:
        break;
    }
    return make(sansFamily(), points, QFont::Bold, false);
}

QFont monospacedDigits(QFont font) {
    static const bool tabular = customFontsAvailable() && FontRegistrar::isAvailable("GeistTabular-Regular");
    // Only the family is swapped, so the size and weight already set on the font carry over.
    if (tabular && font.family() == QLatin1String(FontRegistrar::sansFamily))
        font.setFamily(QString(FontRegistrar::tabularFamily));
    return font;
}

// QFontInfo reports the family Qt matched, not the one requested, so the empty family of the
// rounded design still gives a name.
QString figureFace(FigureDesign design) { return QFontInfo(figure(13, design)).family(); }

} // namespace havlorn::Fonts
