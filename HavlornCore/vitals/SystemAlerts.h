// System alerts: memory in use, total CPU, processes left behind, free disk
// space and per-application CPU or memory rules. Each waits for 3 readings in
// a row past its limit, then fires at most once an hour while it holds.
// Firing posts a plain notification (through the poster the owner gives,
// the notification controller's connection in the application) and appends
// an entry to alerts.json (atomic replace, 0600, entries of the last 365 days).
// Switches, limits, rules and the mute list live in the user defaults and are
// read afresh on every evaluation.
// An unreadable or undecodable alerts.json is copied aside as
// "<name>.bad-<time>" before anything replaces it; when that fails the
// history is not written for the rest of the run.
// Callers: the system monitor's tick (evaluate), the alerts settings (history,
// save), the app inspector (the static rule and mute operations).
// Thread-safe: no; one owner thread (the GUI thread).
#pragma once

#include "HavlornCore/settings/PinStore.h"
#include "HavlornCore/vitals/AppUsage.h"
#include "HavlornLogic/foundation/Time.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class SystemAlerts {
  public:
    enum class Kind { memory, cpu, leftBehind, disk, app };
    static constexpr std::array<Kind, 5> allKinds = {Kind::memory, Kind::cpu, Kind::leftBehind, Kind::disk,
                                                     Kind::app};
    static std::string_view toString(Kind kind);
    static std::optional<Kind> kindFromString(std::string_view text);
    // "Memory pressure", "High CPU", "Processes left behind", "Low disk space", "App alert".
    static std::string_view title(Kind kind);

    struct Entry {
        Timestamp time;
        Kind kind = Kind::memory;
        std::string text;
        // Shortest seconds since 1970, "-", the kind.
        std::string id() const;
        bool operator==(const Entry&) const = default;
    };

    struct AppRule {
        std::optional<double> cpu;      // percent of one core
        std::optional<double> memoryGB; // GB of 2^30 bytes
        bool operator==(const AppRule&) const = default;
    };

    // The monitor's current values that the alerts look at.
    struct Readings {
        double cpuTotal = 0; // percent
        std::uint64_t memoryUsed = 0;
        std::uint64_t memoryTotal = 0;
        int leftBehindCount = 0;
        std::uint64_t leftBehindBytes = 0;
        std::uint64_t diskFree = 0;
        std::uint64_t diskTotal = 0;
        std::span<const AppUsage> apps{}; // in the usage sample's order
    };

    // Posts a plain notification: title, body, request identifier.
    using Poster = std::function<void(const std::string&, const std::string&, const std::string&)>;
    using Clock = std::function<Timestamp()>;

    static constexpr double historySeconds = 31'536'000; // 365 days
    static constexpr std::string_view fileName = "alerts.json";

    // Loads the history from url at once (a small file).
    SystemAlerts(UserDefaults& defaults, std::filesystem::path url, Poster poster,
                 Clock clock = &Timestamp::now);

    void evaluate(const Readings& readings);
    void fire(Kind kind, const std::string& text);
    // Writes history; failures are silent.
    void save();
    // Entries of the last 365 days, newest first.
    std::vector<Entry> recentHistory() const;

    std::vector<Entry> history; // oldest first
    std::map<Kind, int> streak;
    std::map<Kind, Timestamp> lastFired;
    std::map<std::string, int> appStreak;
    std::map<std::string, Timestamp> appFired;
    const std::filesystem::path& url() const { return url_; }
    bool savingDisabled() const { return savingDisabled_; }

    // User defaults, read on every call.
    static double memoryLimit(const UserDefaults& d);
    static double cpuLimit(const UserDefaults& d);
    static double diskLimitGB(const UserDefaults& d);
    static bool isEnabled(const UserDefaults& d, Kind kind);
    static std::map<std::string, AppRule> rules(const UserDefaults& d);
    static std::optional<AppRule> rule(const UserDefaults& d, const std::string& name);
    // A nullopt limit keeps the stored one.
    static void setRule(UserDefaults& d, const std::string& name, std::optional<double> cpu,
                        std::optional<double> memoryGB);
    static void removeRule(UserDefaults& d, const std::string& name);
    static void setMuted(UserDefaults& d, const std::string& name, bool muted);

  private:
    void load();

    UserDefaults& defaults_;
    std::filesystem::path url_;
    Poster poster_;
    Clock clock_;
    bool savingDisabled_ = false;
};

} // namespace havlorn
