// The interface preferences ("mainWindowTab", "menubar.items",
// "customize.*", "units.*", "alerts.*", "planUsage.*", "menuBar.*"): the user
// defaults over SettingsDefaults, with strings besides the engines' types and
// a changed(key) signal on every write, since QSettings has none. Every
// user-defaults write of the application goes through one Preferences.
// Thread-safety: a QObject of the GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/SettingsDefaults.h"
#endif

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class Preferences final : public QObject, public UserDefaults {
    Q_OBJECT

  public:
    // The application's own file.
    explicit Preferences(QObject* parent = nullptr);
    // A given INI file (tests, the screenshot tool).
    explicit Preferences(const QString& iniPath, QObject* parent = nullptr);

    std::optional<std::string> string(std::string_view key) const;
    void setString(std::string_view key, const std::string& value);
    void remove(std::string_view key);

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

    SettingsDefaults& defaults() { return *defaults_; }

  Q_SIGNALS:
    void changed(const QString& key);

  private:
    void announce(std::string_view key);
    std::unique_ptr<SettingsDefaults> defaults_;
};

} // namespace havlorn
