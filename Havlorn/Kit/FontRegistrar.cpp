/*
 * Finds the bundled font files, loads them into Qt and keeps their names by PostScript name.
 * searchFolders and urls give the paths, registerFonts loads the files and fills the registry from
 * each font's own 'name' table, and isAvailable looks there first. A font that was not registered
 * here is therefore not available, even when the system has it.
 */
#include "Havlorn/Kit/FontRegistrar.h"

#include "HavlornLogic/foundation/ProgramFiles.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>
#include <QStringDecoder>

namespace havlorn::FontRegistrar {

namespace {

QHash<QString, FaceNames>& registry() {
    static QHash<QString, FaceNames> names;
    return names;
}

// Bytes 04 09 give 0x0409. The casts to quint8 keep bytes above 0x7F from turning negative.
// Callers make sure that both bytes lie in the table.
quint16 be16(const QByteArray& b, qsizetype at) {
    return static_cast<quint16>((static_cast<quint8>(b[at]) << 8) | static_cast<quint8>(b[at + 1]));
}

// One name of the 'name' table: Windows Unicode (UTF-16BE, US English first), else Mac Roman.
QString nameRecord(const QByteArray& table, quint16 wanted) {
    if (table.size() < 6) return {};
    const quint16 count = be16(table, 2);
    const quint16 storage = be16(table, 4);
    QString mac;
    QString windowsOther;
    for (quint16 i = 0; i < count; ++i) {
        // Records of 12 bytes follow a header of 6, so the third starts at 6 + 24 = 30. A count
        // that promises more than the table holds ends the loop.
        const qsizetype rec = 6 + qsizetype(i) * 12;
        if (rec + 12 > table.size()) break;
        const quint16 platform = be16(table, rec), encoding = be16(table, rec + 2),
                      language = be16(table, rec + 4);
        const quint16 nameID = be16(table, rec + 6), length = be16(table, rec + 8),
                      offset = be16(table, rec + 10);
        if (nameID != wanted) continue;
        // Widened before adding, so that two large 16-bit offsets cannot wrap round and pass the
        // check below.
        const qsizetype at = qsizetype(storage) + offset;
        if (at + length > table.size()) continue;
        const QByteArray raw = table.mid(at, length);
        if (platform == 3 && (encoding == 1 || encoding == 10)) {
            QString text = QStringDecoder(QStringDecoder::Utf16BE).decode(raw);
            // US English ends the search at once; the first name in another language is kept in
            // case none comes.
            if (language == 0x409) return text;
            if (windowsOther.isEmpty()) windowsOther = text;
        } else if (platform == 1 && encoding == 0 && mac.isEmpty()) {
            mac = QString::fromLatin1(raw);
        }
    }
    return windowsOther.isEmpty() ? mac : windowsOther;
}

} // namespace

QStringList searchFolders() {
    QStringList folders;
    // An installed copy wherever its prefix was put, then the build tree's.
    for (const auto& folder : programFiles::candidates(programFiles::runningProgram(), "fonts"))
        folders << QString::fromStdString(folder.string());
#ifdef HAVLORN_INSTALLED_FONTS
    folders << QStringLiteral(HAVLORN_INSTALLED_FONTS);
#endif
    return folders;
}

QStringList urls(const QString& folder) {
    QStringList out;
    for (std::string_view base : bundledFiles) {
        const QString path = folder + "/" + QString::fromLatin1(base.data(), qsizetype(base.size())) + ".ttf";
        if (QFileInfo(path).isFile()) out << path;
    }
    return out;
}

std::optional<FaceNames> faceNames(const QString& file) {
    // The size is there to load the font; its names do not depend on it.
    const QRawFont raw(file, 12);
    if (!raw.isValid()) return std::nullopt;
    const QByteArray table = raw.fontTable("name");
    FaceNames names;
    names.postScript = nameRecord(table, 6);
    // Names 16 and 17 are the typographic family and style, present where 1 and 2 cannot tell the
    // whole family apart, so they are asked for first.
    names.family = nameRecord(table, 16);
    if (names.family.isEmpty()) names.family = nameRecord(table, 1);
    names.style = nameRecord(table, 17);
    if (names.style.isEmpty()) names.style = nameRecord(table, 2);
    // The PostScript name is the registry's key, so a face without one is refused.
    if (names.postScript.isEmpty()) return std::nullopt;
    return names;
}

QStringList registerFonts(const QStringList& files) {
    QStringList out;
    for (const QString& file : files) {
        // A file that Qt does not load is passed over and the rest go on, so the result may be
        // shorter than `files`.
        if (QFontDatabase::addApplicationFont(file) < 0) continue;
        if (auto names = faceNames(file)) {
            registry().insert(names->postScript, *names);
            out << names->postScript;
        }
    }
    return out;
}

bool isAvailable(const QString& postScriptName) {
    const auto it = registry().constFind(postScriptName);
    if (it == registry().constEnd()) return false;
    // The font database must know the style under this very family; a registry entry alone is not
    // enough.
    return QFontDatabase::families().contains(it->family) &&
           QFontDatabase::styles(it->family).contains(it->style);
}

} // namespace havlorn::FontRegistrar
