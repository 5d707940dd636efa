/*
 * Turns one tick's figures into the list of insights. update() runs its rules in a fixed order,
 * each appending to a new list, then drops dismissed ids, sorts by date and replaces the old list
 * only if something differs. Memory growth and server idleness are judged against state kept from
 * earlier ticks, so both need update() to be called regularly with a clock that moves forward. An
 * insight's id ties it to its first-seen date and to its dismissal.
 */
#include "HavlornCore/vitals/Insight.h"

#include "HavlornCore/vitals/VitalsNumbers.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>

namespace havlorn {

namespace {

// Both the window for the memory low and the longest age reported; the idle-server rule has its
// own 1800.
constexpr double kTrailSeconds = 1800;
std::string bytes(std::uint64_t n) { return ByteCountFormatter::memoryString(n); }
std::string minutes(double seconds) { return text::formatInt(vitals::wholeInt64(seconds / 60.0)); }

} // namespace

std::string_view Insight::toString(Kind kind) {
    switch (kind) {
    case Kind::memory:
        return "Memory";
    case Kind::cpu:
        return "CPU";
    case Kind::leftBehind:
        return "Left behind";
    case Kind::disk:
        return "Disk";
    case Kind::server:
        return "Dev server";
    }
    // Reached only by a value outside the enumerators.
    return "Memory";
}

std::optional<Insight::Kind> Insight::kindFromString(std::string_view label) {
    // A new kind must be added to this list as well, or its label will not be recognised.
    for (Kind k : {Kind::memory, Kind::cpu, Kind::leftBehind, Kind::disk, Kind::server})
        if (toString(k) == label) return k;
    return std::nullopt;
}

// An existing date is left alone. A fresh date on every tick would make the new list differ from
// the old one each time.
Timestamp InsightTracker::since(const std::string& id, Timestamp now) {
    return firstSeen.try_emplace(id, now).first->second;
}

bool InsightTracker::update(const Inputs& in, Timestamp now) {
    std::vector<Insight> produced;

    // Growing app memory, measured from the lowest sample of the last 30 minutes.
    std::set<std::string> present;
    for (const auto& app : in.apps) {
        present.insert(app.name);
        auto& trail = memoryTrail.try_emplace(app.name, MemoryTrail{now, {}}).first->second;
        // A sample no lower than a later one is never the low again.
        auto& lows = trail.lows;
        // After a gap longer than the window nothing of the old stretch is left.
        if (!lows.empty() && now - lows.back().first > kTrailSeconds) trail.since = now;
        // Samples of 5, 3, 4 leave 3, 4 here, and a further 3 leaves only itself. Popping equal
        // values keeps the newest of them, which stays in the window longest.
        while (!lows.empty() && lows.back().second >= app.memory)
            lows.pop_back();
        lows.emplace_back(now, app.memory);
        const auto kept = std::find_if(lows.begin(), lows.end(),
                                       [&](const auto& s) { return now - s.first <= kTrailSeconds; });
        // The sample just added has age 0 and is always kept, so front() below has an element.
        lows.erase(lows.begin(), kept);
        const std::uint64_t low = lows.front().second;
        if (app.memory <= low) continue;
        const std::uint64_t grew = app.memory - low;
        const double age = std::min(now - trail.since, kTrailSeconds);
        // All three must hold: from a low of 800 MB to 1.9 GB passes after five minutes, while 400
        // MB to 1.45 GB grew enough but is still too small to report.
        if (!(grew > 1'000'000'000 && app.memory > 1'500'000'000 && age > 300)) continue;
        const std::string id = std::string(growthPrefix) + app.name;
        produced.push_back({id, Insight::Kind::memory, app.name + " is using more and more memory",
                            "Up " + bytes(grew) + " in the last " + minutes(age) + " minutes, now at " +
                                bytes(app.memory) + ".",
                            "Now " + bytes(app.memory), since(id, now), app.name});
    }
    // An app missing from this sample loses its trail, so if it returns its age counts from zero.
    std::erase_if(memoryTrail, [&](const auto& entry) { return !present.contains(entry.first); });

    // Short of memory.
    if (in.memoryTotal != 0 &&
        static_cast<double>(in.memoryUsed) / static_cast<double>(in.memoryTotal) > 0.85) {
        std::vector<const AppUsage*> ranked;
        for (const auto& app : in.apps)
            ranked.push_back(&app);
        // Sorts pointers, which spares copying each app's process list; apps of equal size keep
        // the sample's order.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](auto* a, auto* b) { return a->memory > b->memory; });
        std::string users;
        for (std::size_t i = 0; i < ranked.size() && i < 2; ++i) {
            if (i) users += " and ";
            users += ranked[i]->name + " (" + bytes(ranked[i]->memory) + ")";
        }
        // Without any app there is nobody to name.
        const std::string detail =
            users.empty() ? "Memory use is above 85%." : "The biggest users are " + users + ".";
        produced.push_back({"pressure", Insight::Kind::memory, "This computer is running short of memory",
                            detail, "Still short of memory", since("pressure", now), std::nullopt});
    } else {
        // Forgetting the date lets the next shortage start with its own.
        firstSeen.erase("pressure");
    }

    // Busy CPU.
    for (const auto& app : in.apps) {
        // The figure is percent of one core, so a threaded app may show 250. The group of other
        // users' processes is left out.
        if (!(app.cpu > 80.0) || app.name == AppUsageSample::systemName) continue;
        const std::string id = "cpu:" + app.name;
        const std::string percent = text::formatInt(vitals::wholeInt64(app.cpu));
        produced.push_back({id, Insight::Kind::cpu, app.name + " is keeping the CPU busy",
                            percent + "% of a core right now.", "Now " + percent + "%", since(id, now),
                            app.name});
    }

    // Left behind.
    if (in.leftBehindCount > 0) {
        // The count is part of the id, so clearing "ghosts:2" does not hide "ghosts:3", which also
        // gets its own date.
        const std::string id = "ghosts:" + text::formatInt(in.leftBehindCount);
        produced.push_back({id, Insight::Kind::leftBehind,
                            in.leftBehindCount == 1
                                ? "1 process was left behind"
                                : text::formatInt(in.leftBehindCount) + " processes were left behind",
                            "Their agent session ended but they kept running. Stopping them frees " +
                                bytes(in.leftBehindBytes) + ".",
                            bytes(in.leftBehindBytes), since(id, now), std::nullopt});
    }

    // Idle dev servers.
    std::set<std::int32_t> pids;
    for (const auto& server : in.servers) {
        pids.insert(server.pid);
        const auto cpu = in.cpuByPID.find(server.pid);
        // A server seen for the first time is marked busy now, so its idle time starts at 0. One
        // without a CPU figure keeps its old mark and goes on counting as idle.
        if ((cpu != in.cpuByPID.end() && cpu->second > 0.5) || !serverBusyAt.contains(server.pid))
            serverBusyAt[server.pid] = now;
        const double idle = now - serverBusyAt[server.pid];
        // A server last busy 1860 s ago is reported as idle for 31 minutes.
        if (!(idle > 1800)) continue;
        const std::string id = "idle:" + text::formatInt(server.pid);
        const std::string detail = server.port ? "Still holding port " + text::formatUInt(*server.port) +
                                                     " and " + bytes(server.footprint) + " of memory."
                                               : "Still holding " + bytes(server.footprint) + " of memory.";
        produced.push_back({id, Insight::Kind::server,
                            server.name + " has been idle for " + minutes(idle) + " minutes", detail,
                            bytes(server.footprint), since(id, now), std::nullopt});
    }
    // Without this, a new server given an old pid would inherit its idle time.
    std::erase_if(serverBusyAt, [&](const auto& entry) { return !pids.contains(entry.first); });

    std::erase_if(produced, [&](const Insight& i) { return dismissed.contains(i.id); });
    // Insights with the same date stay in the order of the rules above.
    std::stable_sort(produced.begin(), produced.end(),
                     [](const Insight& a, const Insight& b) { return a.since > b.since; });
    // The comparison covers the texts too, so a changed figure in a detail counts as a change.
    if (produced == insights) return false;
    insights = std::move(produced);
    return true;
}

// Dismissal goes by id: the rules still run, and update() filters out whatever they produce under
// these ids.
void InsightTracker::clear() {
    for (const auto& i : insights)
        dismissed.insert(i.id);
    insights.clear();
}

} // namespace havlorn
