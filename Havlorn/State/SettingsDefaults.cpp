/*
 * Stores typed settings in QSettings and reads them back as optionals, where nullopt means absent
 * or not readable as that type. The setters funnel into set(), which writes and syncs, and the
 * getters start from value() and decide by the variant's type. A value can come back with the type
 * it was set with or, once reread from an INI file, as text, so the bool, number and list getters
 * accept both forms.
 */
#include "Havlorn/State/SettingsDefaults.h"

#include <QStringList>

#include <cmath>

namespace havlorn {

namespace {

// The view need not end in a null character, so its length is passed along.
QString qkey(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

} // namespace

SettingsDefaults::SettingsDefaults()
    : settings_(
          std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Havlorn", "Havlorn")) {}

SettingsDefaults::SettingsDefaults(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

QVariant SettingsDefaults::value(std::string_view key) const { return settings_->value(qkey(key)); }

void SettingsDefaults::set(std::string_view key, const QVariant& value) {
    settings_->setValue(qkey(key), value);
    // Writes the change out now instead of at a later event loop turn, and also picks up changes
    // other processes made to the file.
    settings_->sync();
}

std::optional<std::vector<std::string>> SettingsDefaults::stringList(std::string_view key) const {
    const QVariant v = value(key);
    QStringList list;
    // Four cases, in order: a real list; plain text, so "a" reads as the list {"a"}; an invalid
    // variant under a key that exists, which is an empty list; anything else is nullopt. The
    // contains() test is what keeps a stored empty list apart from a key that was never set.
    if (v.typeId() == QMetaType::QStringList)
        list = v.toStringList();
    else if (isText(v))
        list = QStringList{v.toString()};
    else if (!v.isValid() && settings_->contains(qkey(key)))
        list = {}; // how an empty list is written
    else
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& s : list)
        out.push_back(s.toStdString());
    return out;
}

void SettingsDefaults::setStringList(std::string_view key, const std::vector<std::string>& value) {
    QStringList list;
    for (const auto& s : value)
        list << QString::fromStdString(s);
    set(key, list);
}

std::optional<bool> SettingsDefaults::boolValue(std::string_view key) const {
    const QVariant v = value(key);
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    if (isText(v)) {
        // The match is exact and case-sensitive: "True" and "1" both give nullopt.
        if (v.toString() == "true") return true;
        if (v.toString() == "false") return false;
    }
    return std::nullopt;
}

std::optional<double> SettingsDefaults::doubleValue(std::string_view key) const {
    const QVariant v = value(key);
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        d = v.toDouble(&ok);
    else if (isText(v))
        d = v.toString().trimmed().toDouble(&ok); // C locale
    if (!ok || !std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<std::int64_t> SettingsDefaults::intValue(std::string_view key) const {
    const QVariant v = value(key);
    bool ok = false;
    qlonglong n = 0;
    // A Double variant is refused here rather than rounded, and text must be a whole base 10
    // number: "42" gives 42, while "4.2", "0x10" and a number too large for 64 bits give nullopt.
    if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
        n = v.toLongLong(&ok);
    else if (isText(v))
        n = v.toString().trimmed().toLongLong(&ok, 10);
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(n);
}

std::optional<std::string> SettingsDefaults::dataValue(std::string_view key) const {
    const QVariant v = value(key);
    // Text is not converted: QSettings marks byte arrays in an INI file, so they return with their
    // own type.
    if (v.typeId() != QMetaType::QByteArray) return std::nullopt;
    return v.toByteArray().toStdString();
}

void SettingsDefaults::setBool(std::string_view key, bool value) { set(key, value); }
void SettingsDefaults::setDouble(std::string_view key, double value) { set(key, value); }
// The cast gives the variant the LongLong type that intValue() looks for.
void SettingsDefaults::setInt(std::string_view key, std::int64_t value) {
    set(key, static_cast<qlonglong>(value));
}
void SettingsDefaults::setData(std::string_view key, const std::string& bytes) {
    set(key, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

} // namespace havlorn
