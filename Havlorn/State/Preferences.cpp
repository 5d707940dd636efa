/*
 * Passes typed reads and writes through to the SettingsDefaults it owns and emits changed(key)
 * after each write made through its own setters or remove. The value is stored before the signal
 * goes out, so a slot that reads the key back sees the new value. The signal does not depend on
 * the value having changed. Writes made directly on defaults() emit nothing.
 */
#include "Havlorn/State/Preferences.h"

namespace havlorn {

namespace {
// The length is passed on because a string_view need not end in a null byte.
QString key(std::string_view k) { return QString::fromUtf8(k.data(), static_cast<qsizetype>(k.size())); }
} // namespace

Preferences::Preferences(QObject* parent)
    : QObject(parent), defaults_(std::make_unique<SettingsDefaults>()) {}

Preferences::Preferences(const QString& iniPath, QObject* parent)
    : QObject(parent), defaults_(std::make_unique<SettingsDefaults>(iniPath)) {}

void Preferences::announce(std::string_view k) { Q_EMIT changed(key(k)); }

std::optional<std::string> Preferences::string(std::string_view k) const {
    const QVariant v = defaults_->settings().value(key(k));
    if (!v.isValid()) return std::nullopt;
    // QSettings reads an unquoted INI value with commas as a list, so "a, b" comes back as two
    // items and counts as absent. A list of one item is taken as that string.
    if (v.typeId() == QMetaType::QStringList) {
        const auto list = v.toStringList();
        if (list.size() != 1) return std::nullopt;
        return list.front().toStdString();
    }
    // Numbers convert too: a stored 5 reads as "5".
    if (!v.canConvert<QString>()) return std::nullopt;
    return v.toString().toStdString();
}

void Preferences::setString(std::string_view k, const std::string& value) {
    defaults_->settings().setValue(key(k), QString::fromStdString(value));
    announce(k);
}

void Preferences::remove(std::string_view k) {
    defaults_->settings().remove(key(k));
    announce(k);
}

std::optional<std::vector<std::string>> Preferences::stringList(std::string_view k) const {
    return defaults_->stringList(k);
}
void Preferences::setStringList(std::string_view k, const std::vector<std::string>& value) {
    defaults_->setStringList(k, value);
    announce(k);
}
std::optional<bool> Preferences::boolValue(std::string_view k) const { return defaults_->boolValue(k); }
std::optional<double> Preferences::doubleValue(std::string_view k) const { return defaults_->doubleValue(k); }
std::optional<std::int64_t> Preferences::intValue(std::string_view k) const { return defaults_->intValue(k); }
std::optional<std::string> Preferences::dataValue(std::string_view k) const {
    return defaults_->dataValue(k);
}
void Preferences::setBool(std::string_view k, bool value) {
    defaults_->setBool(k, value);
    announce(k);
}
void Preferences::setDouble(std::string_view k, double value) {
    defaults_->setDouble(k, value);
    announce(k);
}
void Preferences::setInt(std::string_view k, std::int64_t value) {
    defaults_->setInt(k, value);
    announce(k);
}
void Preferences::setData(std::string_view k, const std::string& bytes) {
    defaults_->setData(k, bytes);
    announce(k);
}

} // namespace havlorn
