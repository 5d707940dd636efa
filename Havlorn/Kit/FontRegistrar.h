// The fonts shipped with the application: which files, where they are, their
// registration for this process (QFontDatabase::addApplicationFont) and
// whether a face is available by its PostScript name. Qt has no PostScript
// lookup, so the names are read from each file's own name table (nameID 6)
// and a name counts as available while its family and style are registered.
// Used once at start through Fonts::customFontsAvailable().
// Thread-safety: GUI thread (QFontDatabase).
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <string_view>

namespace havlorn::FontRegistrar {

// The shipped files, then the faces the build derives from them.
inline constexpr std::array<std::string_view, 11> bundledFiles = {
    "Geist-Regular",       "Geist-Medium",          "Geist-SemiBold",     "Geist-Bold",
    "GeistMono-Regular",   "GeistMono-Medium",      "GeistMono-SemiBold", "GeistTabular-Regular",
    "GeistTabular-Medium", "GeistTabular-SemiBold", "GeistTabular-Bold",
};
inline constexpr const char* sansFamily = "Geist";
inline constexpr const char* monoFamily = "Geist Mono";
// Geist with its tabular digits as the plain ones (Qt 6.4 cannot ask for a font feature).
inline constexpr const char* tabularFamily = "Geist Tabular";

// Where the fonts are looked for, in order: share/havlorn/fonts of the prefix
// the executable is installed in, "fonts" beside the executable (the build
// tree), then the configured prefix's.
QStringList searchFolders();
// The bundled files of `folder` that exist, in bundledFiles order; missing ones are left out.
QStringList urls(const QString& folder);
// Registers each file for the process; a file Qt refuses adds nothing. Returns
// the PostScript names of the faces registered (or registered before).
QStringList registerFonts(const QStringList& files);
// True while a face of that PostScript name was registered here and Qt lists
// its family and style.
bool isAvailable(const QString& postScriptName);

struct FaceNames {
    QString postScript;
    QString family; // the typographic family when the file has one
    QString style;
    bool operator==(const FaceNames&) const = default;
};
// Reads a font file's name table; nullopt when it is no font Qt can read.
std::optional<FaceNames> faceNames(const QString& file);

} // namespace havlorn::FontRegistrar
