// The user defaults of the application over QSettings (native format: the INI
// file ~/.config/Havlorn/Havlorn.conf). An INI file gives most values back as
// text, so each getter parses the text as its type, and text that does not
// parse counts as absent, as a value of another type does. A one-element text
// list comes back as plain text, which reads as that list.
// Thread-safe: as QSettings is (reentrant: one instance per thread).
#pragma once

#include "HavlornCore/settings/PinStore.h"

#include <QSettings>

#include <memory>

namespace havlorn {

class SettingsDefaults : public UserDefaults {
  public:
    // The application's own settings file.
    SettingsDefaults();
    // A given file in INI format (tests).
    explicit SettingsDefaults(const QString& iniPath);

    std::optional<std::vector<std::string>> stringList(std::string_view key) const override;
    void setStringList(std::string_view key, const std::vector<std::string>& value) override;
    std::optional<bool> boolValue(std::string_view key) const override;
    std::optional<double> doubleValue(std::string_view key) const override;
    std::optional<std::int64_t> intValue(std::string_view key) const override;
    std::optional<std::string> dataValue(std::string_view key) const override;
    void setBool(std::string_view key, bool value) override;
    void setDouble(std::string_view key, double value) override;
    void setInt(std::string_view key, std::int64_t value) override;
    void setData(std::string_view key, const std::string& bytes) override;

    QSettings& settings() { return *settings_; }

  private:
    QVariant value(std::string_view key) const;
    void set(std::string_view key, const QVariant& value);

    std::unique_ptr<QSettings> settings_;
};

} // namespace havlorn
