/*
 * Decides when a reading deserves a notification and keeps the history of those sent. evaluate()
 * turns one set of readings into over-the-limit answers, counts them in the streak maps, and
 * passes what is due to fire(), which posts, appends to history and saves. The streaks and
 * last-fired times live in memory only, so a restart begins counting anew, while the history comes
 * back through load(). The static functions work on the user defaults alone, which is how a
 * changed limit or rule reaches the next evaluation.
 */
#include "HavlornCore/vitals/SystemAlerts.h"

#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace fs = std::filesystem;

namespace {

// An hour between two alerts of the same kind, or for the same application.
constexpr double kRepeatSeconds = 3600;
constexpr int kStreakToFire = 3;
// The rules are stored as one JSON object under this key, the muted names as a string list under
// the next.
constexpr std::string_view kAppsKey = "alerts.apps";
constexpr std::string_view kMutedKey = "alerts.muted";

std::string whole(double v) { return text::formatInt(vitals::wholeInt64(v)); }

// The first of equal largest values wins; "n/a" without applications.
template <typename Figure> std::string largest(std::span<const AppUsage> apps, Figure figure) {
    const AppUsage* best = nullptr;
    // The strict comparison keeps the earlier of two equal figures, so the order of the sample
    // decides ties.
    for (const auto& app : apps)
        if (!best || figure(app) > figure(*best)) best = &app;
    return best ? best->name : "n/a";
}

Json encodeRules(const std::map<std::string, SystemAlerts::AppRule>& rules) {
    Json out = Json::object();
    for (const auto& [name, rule] : rules) {
        Json r = Json::object();
        // An unset limit is left out instead of written as null, and rules() reads the missing
        // field back as unset.
        if (rule.cpu) r["cpu"] = *rule.cpu;
        if (rule.memoryGB) r["memoryGB"] = *rule.memoryGB;
        out[name] = std::move(r);
    }
    return out;
}

void storeRules(UserDefaults& d, const std::map<std::string, SystemAlerts::AppRule>& rules) {
    // Limits come from whole-number menus; a non-finite one cannot be stored and is dropped.
    std::map<std::string, SystemAlerts::AppRule> clean = rules;
    // Works on the copy, so the caller's rules stay as they were. A rule that loses both limits is
    // still stored, as an empty object that can never be over.
    for (auto& [name, rule] : clean) {
        if (rule.cpu && !std::isfinite(*rule.cpu)) rule.cpu.reset();
        if (rule.memoryGB && !std::isfinite(*rule.memoryGB)) rule.memoryGB.reset();
    }
    d.setData(kAppsKey, json::write(encodeRules(clean), JsonStyle::CompactSorted, false));
}

} // namespace

// These words are stored: they are the "kind" field in the history file, the end of the "alerts."
// switch keys and part of the notification identifiers. Changing one makes load() reject histories
// that hold the old word and leaves the user's switch behind under the old key.
std::string_view SystemAlerts::toString(Kind kind) {
    switch (kind) {
    case Kind::memory:
        return "memory";
    case Kind::cpu:
        return "cpu";
    case Kind::leftBehind:
        return "leftBehind";
    case Kind::disk:
        return "disk";
    case Kind::app:
        return "app";
    }
    return "memory";
}

std::optional<SystemAlerts::Kind> SystemAlerts::kindFromString(std::string_view text) {
    // Searches the words of toString, so the two directions cannot drift apart; a kind missing
    // from allKinds would be written but not read back.
    for (Kind k : allKinds)
        if (toString(k) == text) return k;
    return std::nullopt;
}

std::string_view SystemAlerts::title(Kind kind) {
    switch (kind) {
    case Kind::memory:
        return "Memory pressure";
    case Kind::cpu:
        return "High CPU";
    case Kind::leftBehind:
        return "Processes left behind";
    case Kind::disk:
        return "Low disk space";
    case Kind::app:
        return "App alert";
    }
    return "";
}

std::string SystemAlerts::Entry::id() const {
    return text::formatShortest(time.secondsSince1970()) + "-" + std::string(toString(kind));
}

SystemAlerts::SystemAlerts(UserDefaults& defaults, fs::path url, Poster poster, Clock clock)
    : defaults_(defaults), url_(std::move(url)), poster_(std::move(poster)), clock_(std::move(clock)) {
    load();
}

// All or nothing: either every entry decodes and the list becomes the history, or the history
// stays empty and the file is copied aside. A missing file returns early, with nothing to keep.
void SystemAlerts::load() {
    std::error_code ec;
    // Looks at the path itself without following a link, so a link whose target is gone still
    // counts as a file to keep.
    if (!fs::exists(fs::symlink_status(url_, ec))) return;
    if (auto bytes = readStateBytes(url_)) {
        if (auto parsed = json::parse(*bytes); parsed && parsed->is_array()) {
            try {
                // Filled apart from history, so an entry that fails halfway leaves no partial list
                // behind.
                std::vector<Entry> loaded;
                for (const auto& element : *parsed) {
                    json::ObjectReader r(element);
                    Entry e;
                    e.time = Timestamp::fromSecondsSince1970(r.required<double>("time"));
                    const auto kind = kindFromString(r.required<std::string>("kind"));
                    if (!kind) throw DecodeError("kind: unknown value");
                    e.kind = *kind;
                    e.text = r.required<std::string>("text");
                    loaded.push_back(std::move(e));
                }
                history = std::move(loaded);
                return;
            } catch (const DecodeError&) {
            }
        }
    }
    // The history starts empty; keep the file before a save replaces it.
    try {
        copyAside(url_, clock_());
    } catch (const std::exception&) {
        // Without a copy the file on disk is the only one, so save() must not replace it from here
        // on.
        savingDisabled_ = true;
    }
}

void SystemAlerts::save() {
    if (savingDisabled_) return;
    Json array = Json::array();
    for (const auto& e : history)
        array.push_back(Json{{"time", vitals::finiteOrZero(e.time.secondsSince1970())},
                             {"kind", std::string(toString(e.kind))},
                             {"text", e.text}});
    // A failure here is not final: the write below is still tried and fails by itself if the
    // folder is missing.
    try {
        folders::ensurePrivateDirectory(url_.parent_path());
    } catch (const std::exception&) {
    }
    try {
        atomicWrite(url_, json::write(array, JsonStyle::CompactFieldOrder, false));
    } catch (const std::exception&) {
        // Silent: the history stays in memory.
    }
}

std::vector<SystemAlerts::Entry> SystemAlerts::recentHistory() const {
    // Filters by age on its own, since fire() prunes only when something fires and loaded entries
    // may have aged since.
    const Timestamp from = clock_() - historySeconds;
    std::vector<Entry> out;
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->time >= from) out.push_back(*it);
    return out;
}

// Does not look at switches, streaks or the hourly pause; evaluate() settles those first. The
// notification goes out before the entry is saved, so a failed write costs the record on disk, not
// the alert.
void SystemAlerts::fire(Kind kind, const std::string& text) {
    const Timestamp now = clock_();
    const std::string id =
        "system-" + std::string(toString(kind)) + "-" + text::formatShortest(now.secondsSince1970());
    if (poster_) poster_(std::string(title(kind)), text, id);
    history.push_back({now, kind, text});
    const Timestamp from = now - historySeconds;
    // An entry exactly 365 days old stays, the same bound as in recentHistory().
    std::erase_if(history, [&](const Entry& e) { return e.time < from; });
    save();
}

// Application rules come first, then the four machine-wide kinds. The on/off switches are asked
// only for the latter; an application needs a stored rule and must not be muted.
void SystemAlerts::evaluate(const Readings& in) {
    struct Reading {
        Kind kind;
        bool over;
        std::string text;
    };
    // An unknown total counts as 0 percent, which avoids a division by zero.
    const double percent = in.memoryTotal == 0 ? 0.0
                                               : static_cast<double>(in.memoryUsed) /
                                                     static_cast<double>(in.memoryTotal) * 100.0;
    // The texts are built from this reading even if nothing fires, so an alert names the figures
    // of the tick that set it off. A disk total of 0 means no disk figure and never alerts; with a
    // limit of 20, anything under 20,000,000,000 free bytes is over.
    const std::vector<Reading> machine = {
        {Kind::memory, percent > memoryLimit(defaults_),
         "Memory is at " + whole(percent) + "%. Biggest: " +
             largest(in.apps, [](const AppUsage& a) { return static_cast<double>(a.memory); }) + "."},
        {Kind::cpu, in.cpuTotal > cpuLimit(defaults_),
         "CPU is at " + whole(in.cpuTotal) +
             "%. Busiest: " + largest(in.apps, [](const AppUsage& a) { return a.cpu; }) + "."},
        {Kind::leftBehind, in.leftBehindCount > 0,
         text::formatInt(in.leftBehindCount) + " left behind, holding " +
             ByteCountFormatter::memoryString(in.leftBehindBytes) + "."},
        {Kind::disk, in.diskTotal != 0 && diskLimitGB(defaults_) * 1e9 > static_cast<double>(in.diskFree),
         "Only " + ByteCountFormatter::fileString(in.diskFree) + " free."},
    };

    const auto appRules = rules(defaults_);
    // Read once: each read goes through the settings store, and a busy machine has hundreds of apps.
    const auto muted = defaults_.stringList(kMutedKey).value_or(std::vector<std::string>{});
    for (const auto& app : in.apps) {
        // Muting skips the application before its streak is touched, so the count stands still
        // meanwhile.
        if (std::find(muted.begin(), muted.end(), app.name) != muted.end()) continue;
        const auto found = appRules.find(app.name);
        if (found == appRules.end()) continue;
        const AppRule& r = found->second;
        const bool cpuOver = r.cpu && app.cpu > *r.cpu;
        // The limit is in units of 2^30 bytes: a rule of 2 is passed above 2,147,483,648 bytes.
        const bool memoryOver = r.memoryGB && static_cast<double>(app.memory) > *r.memoryGB * 1'073'741'824.0;
        int& count = appStreak[app.name];
        // One reading within the limits starts the count again: over, over, within, over gives 1,
        // 2, 0, 1 and no alert.
        count = (cpuOver || memoryOver) ? count + 1 : 0;
        if (count < kStreakToFire) continue;
        const Timestamp now = clock_();
        const auto last = appFired.find(app.name);
        // The streak keeps growing during the pause, so if the figure is still over after the
        // hour, the next evaluation fires without waiting for three new readings. At exactly 3600
        // s it is still held back.
        if (last != appFired.end() && now - last->second <= kRepeatSeconds) continue;
        appFired[app.name] = now;
        // With both limits passed, the text speaks of the CPU only.
        fire(Kind::app, cpuOver ? app.name + " is using " + whole(app.cpu) + "% CPU."
                                : app.name + " is using " + ByteCountFormatter::memoryString(app.memory) +
                                      " of memory.");
    }

    for (const auto& reading : machine) {
        // A switched-off kind is passed over with its streak unchanged, neither counted nor reset.
        if (!isEnabled(defaults_, reading.kind)) continue;
        int& count = streak[reading.kind];
        count = reading.over ? count + 1 : 0;
        if (count < kStreakToFire) continue;
        const Timestamp now = clock_();
        const auto last = lastFired.find(reading.kind);
        if (last != lastFired.end() && now - last->second <= kRepeatSeconds) continue;
        lastFired[reading.kind] = now;
        fire(reading.kind, reading.text);
    }
}

double SystemAlerts::memoryLimit(const UserDefaults& d) {
    return d.doubleValue("alerts.memoryLimit").value_or(90);
}
double SystemAlerts::cpuLimit(const UserDefaults& d) { return d.doubleValue("alerts.cpuLimit").value_or(90); }
double SystemAlerts::diskLimitGB(const UserDefaults& d) {
    return d.doubleValue("alerts.diskLimitGB").value_or(20);
}

bool SystemAlerts::isEnabled(const UserDefaults& d, Kind kind) {
    // Off until the user switches it on, as a missing value reads as false.
    return d.boolValue("alerts." + std::string(toString(kind))).value_or(false);
}

// No data, unparsable data or a single undecodable rule all give an empty map, so callers cannot
// tell these apart from having no rules.
std::map<std::string, SystemAlerts::AppRule> SystemAlerts::rules(const UserDefaults& d) {
    const auto bytes = d.dataValue(kAppsKey);
    if (!bytes) return {};
    const auto parsed = json::parseObject(*bytes);
    if (!parsed) return {};
    std::map<std::string, AppRule> out;
    try {
        for (const auto& [name, value] : parsed->items()) {
            json::ObjectReader r(value);
            out[name] = AppRule{r.optional<double>("cpu"), r.optional<double>("memoryGB")};
        }
    } catch (const DecodeError&) {
        return {};
    }
    return out;
}

std::optional<SystemAlerts::AppRule> SystemAlerts::rule(const UserDefaults& d, const std::string& name) {
    auto all = rules(d);
    auto it = all.find(name);
    if (it == all.end()) return std::nullopt;
    return it->second;
}

// Reads all rules, changes one and writes all back, because they share one stored value. A new
// name starts with both limits unset; passing no limit for it stores a rule that never fires.
void SystemAlerts::setRule(UserDefaults& d, const std::string& name, std::optional<double> cpu,
                           std::optional<double> memoryGB) {
    auto all = rules(d);
    AppRule& r = all[name];
    if (cpu) r.cpu = cpu;
    if (memoryGB) r.memoryGB = memoryGB;
    storeRules(d, all);
}

void SystemAlerts::removeRule(UserDefaults& d, const std::string& name) {
    auto all = rules(d);
    all.erase(name);
    storeRules(d, all);
}

void SystemAlerts::setMuted(UserDefaults& d, const std::string& name, bool muted) {
    const auto list = d.stringList(kMutedKey).value_or(std::vector<std::string>{});
    // The set makes muting twice harmless and stores the names sorted and without duplicates.
    std::set<std::string> names(list.begin(), list.end());
    if (muted)
        names.insert(name);
    else
        names.erase(name);
    d.setStringList(kMutedKey, std::vector<std::string>(names.begin(), names.end()));
}

} // namespace havlorn
