/*
 * Turns a scenario's JSON into plain values, then puts these into the fake services and into the
 * application state. load keeps the whole parsed document beside the fields it reads, so block can
 * hand single parts to the picture builders later. prepare has to run before the state takes the
 * services, and apply once the state exists; ghosts, sessions and dev servers go through both,
 * first into the sampler's sample and then straight into the state. Ages in the file are counted
 * back from a given time, which keeps start times the same on each run.
 */
#include "tools/shot/ShotScenario.h"

#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/State/AppState.h"
#include "HavlornCore/cli-output/CLIOutputGhosts.h"
#include "HavlornCore/localmodels/LocalHTTP.h"
#include "HavlornLogic/foundation/Json.h"
#include "tools/shot/AgentShots.h"
#include "tools/shot/PlanShots.h"
#include "tools/shot/ShotSupport.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace havlorn {

namespace {

// Splits at white space only and knows no quoting: node "my app.js" gives three words.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// The session counts only for an exact origin; a likely one carries the item's origin text
// instead. An item without an agent is put down to Claude Code in both cases.
Origin originOf(const CLIOutput::GhostItem& item, ProcessIdentity session) {
    using Kind = CLIOutput::GhostItem::OriginKind;
    switch (item.originKind) {
    case Kind::exact:
        return Origin::exact(item.agent.value_or("Claude Code"), session);
    case Kind::likely:
        return Origin::likely(item.agent.value_or("Claude Code"), item.origin);
    case Kind::orphanedDevServer:
        return Origin::orphanedDevServer();
    case Kind::unknown:
        break;
    }
    return Origin::unknownAgent();
}

// Builds a full ghost from one JSON item, deriving what the item lacks: start times from ages, the
// process name from the command, and identities for the members.
Ghost ghostOf(const Json& value, Timestamp now) {
    const auto item = CLIOutput::GhostItem::fromJson(value);
    const auto startOf = [&](std::int64_t ageSeconds) {
        // Start times are microseconds since 1970. An age of 60 at 1,781,000,000 s gives
        // 1,780,999,940 s, or 1,780,999,940,000,000.
        return static_cast<std::uint64_t>((now.secondsSince1970() - static_cast<double>(ageSeconds)) * 1e6);
    };
    ProcessRecord root;
    root.identity = {item.pid, startOf(item.ageSeconds)};
    root.ppid = 1;
    root.pgid = item.pid;
    root.uid = 1000;
    root.status = ProcessStatus::other;
    const auto argv = words(item.command);
    // Takes the last path part of the first word, so "/usr/bin/node server.js" is named "node"; an
    // empty command falls back to the label.
    root.name = argv.empty() ? item.label : std::filesystem::path(argv.front()).filename().string();
    root.argv = SharedTextList(argv);
    root.environment = SharedTextList(std::vector<std::string>{});
    if (value.contains("cwd")) root.cwd = value.at("cwd").get<std::string>();
    root.footprint = item.memoryBytes;
    root.residentSize = item.memoryBytes;
    std::vector<ProcessIdentity> members;
    // The root keeps its exact start time here, so its entry equals root.identity. Other members
    // start one second later, so none is older than the root.
    for (const auto pid : item.members)
        members.push_back({pid, pid == item.pid ? root.identity.startTime : startOf(item.ageSeconds - 1)});
    // The session begins ten minutes before the ghost, so it is the older of the two; a missing
    // session pid becomes 0.
    Ghost ghost(root, members, item.label, std::nullopt,
                originOf(item, {item.sessionPid.value_or(0), startOf(item.ageSeconds + 600)}), {});
    for (const auto port : item.ports)
        ghost.ports.push_back(static_cast<std::uint16_t>(port));
    ghost.footprint = item.memoryBytes;
    return ghost;
}

// The machine may run model servers; a picture shows none.
class NoModelServers final : public LocalHTTP {
  public:
    std::string get(const std::string& url) const override { return refuse(url); }
    std::string post(const std::string& url, const std::string&) const override { return refuse(url); }

  private:
    // Both requests end in this exception, so a caller gets a transport error and never a reply to
    // read.
    static std::string refuse(const std::string& url) {
        throw LocalHTTPError(LocalHTTPError::Kind::transport, url + ": connection refused");
    }
};

} // namespace

Timestamp ShotScenario::clock() { return Timestamp::fromSecondsSince1970(1'781'000'000); }

// Parsing and reading share one try block, so a syntax error and a value of the wrong type are
// both reported with the file's path.
ShotScenario ShotScenario::load(const std::filesystem::path& file, Timestamp now) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::stringstream text;
    text << in.rdbuf();
    try {
        ShotScenario s;
        s.document = Json::parse(text.str());
        const Json& json = s.document;
        s.name = file.stem().string();
        for (const auto& g : json.value("ghosts", Json::array()))
            s.ghosts.push_back(ghostOf(g, now));
        s.keepAwake = json.value("keepAwake", false);
        // Presence is what counts: "diskSafe": 0 still makes a finished scan with one item of zero
        // bytes, while a missing key makes no scan.
        if (json.contains("diskSafe")) s.diskSafe = json.at("diskSafe").get<std::uint64_t>();
        s.onboarded = json.value("onboarded", true);
        if (const Json disk = json.value("disk", Json::object()); !disk.empty()) {
            s.disk.total = disk.value("total", s.disk.total);
            s.disk.free = disk.value("free", s.disk.free);
            // Without "used" nothing is held back: a total of 1000 GB with 312 GB free gives 688
            // GB used, not the 638 GB that stands when the whole block is missing.
            s.disk.used = disk.value("used", s.disk.total - s.disk.free);
            if (disk.contains("label")) s.diskLabel = disk.at("label").get<std::string>();
            s.diskMount = disk.value("mount", s.diskMount);
        }
        s.uptime = json.value("uptime", s.uptime);
        s.sessions = json.value("sessions", std::size_t(0));
        s.devServers = json.value("devServers", false);
        if (const Json cpu = json.value("processor", Json::object()); !cpu.empty()) {
            s.processor.brand = cpu.value("brand", s.processor.brand);
            s.processor.performanceCores = cpu.value("performanceCores", 0);
            s.processor.efficiencyCores = cpu.value("efficiencyCores", 0);
            s.processor.coreKinds = cpu.value("coreKinds", std::string());
        }
        return s;
    } catch (const std::exception& e) {
        throw std::runtime_error(file.string() + ": " + e.what());
    }
}

// The reference points into this scenario's document, so it must not outlive the scenario; a
// missing name gives a shared null value, which callers can test with empty().
const Json& ShotScenario::block(const char* name) const {
    static const Json absent;
    const auto found = document.find(name);
    return found == document.end() ? absent : *found;
}

DiskVolumeInfo ShotScenario::volume() const {
    return {diskLabel.value_or(DiskVolumeInfo::fallbackName), disk};
}

// Without a label the volume goes by its mount point, "/" by default, whereas volume() falls back
// to its own name.
std::vector<Volume> ShotScenario::volumes() const {
    return {{diskLabel.value_or(diskMount), disk.total, disk.free, disk.used}};
}

// Fills the services in place; changes here reach the state only if they are made before take().
void ShotScenario::prepare(FakeAppServices& services) const {
    Sample sample;
    sample.ghosts = ghosts;
    sample.signaturesLoaded = true;
    sample.sessions = demoSessions(clock(), sessions);
    if (devServers) sample.servers = rowServers(clock());
    services.sampler->last = sample;
    services.vitals->disk = disk;
    // Memory whose parts add up, the apps' part room enough for two loaded
    // local models: 13 GB in use of 16 GB, 1.5 GB cached, 1.5 GB free.
    constexpr std::uint64_t gb = 1ull << 30;
    // The parts in use add up to the total in use: 10 + 2 + 1 = 13. Change one and used has to
    // follow.
    services.vitals->memory = {.total = 16 * gb,
                               .used = 13 * gb,
                               .app = 10 * gb,
                               .wired = 2 * gb,
                               .compressed = gb,
                               .free = 3 * gb / 2,
                               .swapUsed = gb / 2};
    AppStateServices& s = services.services();
    // The volume is copied into the function, so it does not depend on the scenario's lifetime,
    // and the answer is the same for whatever path is asked.
    s.diskVolume = [shown = volume()](const std::string&) { return shown; };
    // Nothing listens there.
    s.dockerEnvironment["DOCKER_HOST"] = "unix://" + (s.paths.appSupport / "no-docker.sock").string();
    s.localHTTP = std::make_shared<NoModelServers>();
    keepPlanUsageOffline(s);
    s.monitorClock = shot::monitorClock();
}

// Sets the values directly so that the state holds them before a first tick. A false or empty
// field leaves the state's own value alone rather than resetting it.
void ShotScenario::apply(AppState& state) const {
    state.setGhosts(ghosts);
    if (sessions > 0) state.setSessions(demoSessions(state.time().now(), sessions));
    if (devServers) state.setServers(rowServers(state.time().now()));
    if (onboarded) state.finishOnboarding();
    if (keepAwake) state.setKeepAwakeStatus(KeepAwakeStatus::holding({"Claude Code"}));
    if (diskSafe) showSafeBytes(state, *diskSafe);
}

void ShotScenario::showSafeBytes(AppState& state, std::uint64_t bytes) {
    DiskScanResult result;
    // The home comes from the state's own disk setup, so the item's path below lies inside the
    // folder the scan claims to cover.
    result.home = state.disk().setup().homes.home;
    result.startedAt = result.finishedAt = clock();
    result.complete = true;
    DiskItem pip;
    pip.id = "pip-cache:" + result.home + "/.cache/pip";
    pip.ruleID = "pip-cache";
    pip.label = "pip cache";
    pip.tool = "pip";
    pip.path = result.home + "/.cache/pip";
    pip.safety = DiskSafety::safe;
    // All three counts are equal, so the item shows the same size whichever of them a view adds
    // up.
    pip.bytes = pip.uniqueBytes = pip.attributedBytes = bytes;
    result.items = {pip};
    state.disk().show(std::move(result));
}

} // namespace havlorn
