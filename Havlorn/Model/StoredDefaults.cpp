#include "Havlorn/Model/StoredDefaults.h"

#include <QSettings>

namespace havlorn::storedDefaults {

namespace {

std::optional<std::string> readSettingsFile(std::string_view key) {
    // One per thread: opening the file stats it and its folders, and charts
    // read their colours many times a tick. Instances of one file share what
    // it holds, so a value the application writes reads back at once.
    thread_local const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Havlorn",
                                          "Havlorn");
    const QVariant value = settings.value(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())));
    if (!value.isValid() || !value.canConvert<QString>()) return std::nullopt;
    return value.toString().toStdString();
}

Reader& current() {
    static Reader reader;
    return reader;
}

} // namespace

void setReader(Reader reader) { current() = std::move(reader); }

std::optional<std::string> readString(std::string_view key) {
    const Reader& reader = current();
    return reader ? reader(key) : readSettingsFile(key);
}

} // namespace havlorn::storedDefaults
