// The GUI thread's share of the application state's work:
//  - a refresh pass publishing a Sample of 2,000 processes with 40 ghosts,
//    30 dev servers and 6 sessions, the same Sample again (nothing changed)
//    or a new one every pass (everything changed); target 2 ms or less;
//  - a kill report turned into its toast (row key removed, summary text,
//    toast) with a 10,000-entry kill log beside it, which the GUI thread never
//    reads; target 2 ms or less;
//  - the whole pass with the steps after publishing carried to their end:
//    sessions (agent notices on, one session ending every other pass, with
//    leftovers), the MCP poll over an inbox of 50 pending requests (the
//    prompt taken down again between passes, so each pass takes one) and the
//    widget feed written; target 3 ms or less of the GUI thread's CPU time,
//    each step also on its own. The files are read and written on the I/O
//    pool, whose time is not the GUI thread's: the pool is waited for without
//    counting, then its answers are handled on the GUI thread and counted.
// The sampler is scripted, so a pass runs straight through without waiting.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/State/AppState.h"

#include "HavlornLogic/mcp/MCPQuitInbox.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>

using namespace havlorn;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "RefreshPassBench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

ProcessRecord record(std::int32_t pid, std::int32_t ppid, std::string name) {
    ProcessRecord r;
    r.identity = {pid, static_cast<std::uint64_t>((kNow - 86'400).microsSince1970()) +
                           static_cast<std::uint64_t>(pid)};
    r.ppid = ppid;
    r.pgid = pid;
    r.uid = static_cast<std::uint32_t>(::getuid());
    r.status = ProcessStatus::running;
    r.name = std::move(name);
    r.path = "/usr/bin/" + r.name;
    r.argv = std::vector<std::string>{r.name, "--flag", "/home/dev/project/file.js"};
    r.environment = std::vector<std::string>{"PATH=/usr/bin", "HOME=/home/dev"};
    r.footprint = 64ull << 20;
    return r;
}

// 2,000 processes, 40 ghosts, 30 servers, 6 sessions; `variant` moves every figure.
Sample bigSample(int variant) {
    std::vector<ProcessRecord> records;
    for (int i = 0; i < 2000; ++i)
        records.push_back(record(1000 + i, i < 10 ? 1 : 1000 + i % 10, i % 3 ? "node" : "python3"));
    Sample s;
    s.snapshot = ProcessSnapshot(kNow, records);
    s.signaturesLoaded = true;
    for (int i = 0; i < 40; ++i) {
        Ghost g(records[100 + i], {records[100 + i].identity}, "node server.js", std::nullopt,
                Origin::exact("Codex", {900, 1}), {});
        g.footprint = 64ull << 20;
        g.ports = {static_cast<std::uint16_t>(3000 + i)};
        s.ghosts.push_back(std::move(g));
    }
    for (int i = 0; i < 30; ++i) {
        DevServer d;
        d.id = "server-" + std::to_string(i);
        d.pid = 1200 + i;
        d.identity = records[200 + i].identity;
        d.name = "node";
        d.ports = {static_cast<std::uint16_t>(4000 + i)};
        d.footprint = (64ull << 20) + static_cast<std::uint64_t>(variant);
        d.ownedByCurrentUser = true;
        s.servers.push_back(std::move(d));
    }
    for (int i = 0; i < 6; ++i) {
        AgentSession a;
        a.pid = 1300 + i;
        a.startTime = records[300 + i].identity.startTime;
        a.agent = "Claude Code";
        a.project = "project-" + std::to_string(i);
        for (int c = 0; c < 10; ++c) {
            SessionChild child;
            child.pid = 1400 + i * 10 + c;
            child.name = "node";
            a.children.push_back(child);
        }
        a.cpuPercent = 10.0 + variant;
        s.sessions.push_back(std::move(a));
    }
    s.topMemory = {{"node", 1ull << 30, 1300}, {"python3", 512ull << 20, 700}};
    return s;
}

struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<FakeAppServices> fakes;
    std::unique_ptr<AppState> state;
    Fixture() {
        app();
        char folder[] = "/tmp/havlorn-pass-bench-XXXXXX";
        dir = ::mkdtemp(folder);
        fakes = std::make_unique<FakeAppServices>(dir, kNow);
    }
    ~Fixture() {
        if (state) state->shutdown();
        state.reset();
        std::filesystem::remove_all(dir);
    }
};

void RefreshPass(benchmark::State& bench) {
    const bool changing = bench.range(0) == 1;
    Fixture f;
    ScriptedSampler* sampler = f.fakes->sampler;
    f.state = std::make_unique<AppState>(f.fakes->take());
    const Sample a = bigSample(0), b = bigSample(1);
    sampler->last = a;
    int n = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        if (changing) sampler->last = (++n % 2) ? b : a;
        bench.ResumeTiming();
        f.state->refresh(); // runs to its end: every await is ready
    }
}

void KillReportToToast(benchmark::State& bench) {
    Fixture f;
    {
        KillLog log(f.dir / "data" / "Havlorn");
        std::vector<KillLogEntry> entries;
        for (int i = 0; i < 10'000; ++i) {
            KillLogEntry e;
            e.time = kNow - i;
            e.pid = 1000 + i;
            e.command = "node server.js";
            e.freedBytes = 1 << 20;
            e.signal = "SIGTERM";
            e.result = "stopped";
            entries.push_back(std::move(e));
        }
        log.append(entries);
    }
    f.state = std::make_unique<AppState>(f.fakes->take());
    KillReport report;
    report.target = {4242, 1};
    report.signalsSent = {SIGTERM, SIGKILL};
    report.freedBytes = 300ull << 20;
    const std::vector<std::uint16_t> ports = {3000, 5173};
    for (auto _ : bench) {
        f.state->mutateKilling([](auto& keys) { keys.insert("4242@1"); });
        f.state->mutateKilling([](auto& keys) { keys.erase("4242@1"); });
        const auto summary = AppState::killSummary(report, ports);
        f.state->showToast(summary.message, summary.isError);
    }
}

// CPU seconds of the calling thread.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Waits for the I/O pool without counting, then hands its answers to the GUI
// thread, counted.
double settleCounted(AppState& state) {
    state.ioPool().waitForDone();
    const double start = threadSeconds();
    for (int i = 0; i < 8; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return threadSeconds() - start;
}

// The state of the whole pass: agent notices on, MCP on with 50 pending
// requests, the widget feed in the fixture's folder.
struct PassFixture : Fixture {
    ScriptedSampler* sampler = nullptr;
    // Every other pass one session has ended and left its ghost behind.
    Sample working = bigSample(0), ended = bigSample(1);

    PassFixture() {
        sampler = fakes->sampler;
        const MCPQuitInbox inbox(dir / "data" / "Havlorn");
        for (int i = 0; i < 50; ++i) {
            MCPQuitRequest r;
            r.id = "request-" + std::to_string(i);
            r.time = kNow;
            r.kind = i % 2 ? "pid" : "port";
            if (i % 2)
                r.pid = 1000 + i;
            else
                r.port = 4000 + i % 30;
            r.status = "pending";
            inbox.enqueue(r);
        }
        const AgentSession last = ended.sessions.back();
        ended.sessions.pop_back();
        ended.endedSessions = {{last.pid, last.startTime}};
        ended.ghosts.front().origin = Origin::exact("Claude Code", {last.pid, last.startTime});
        sampler->last = working;
        state = std::make_unique<AppState>(fakes->take());
        // In memory: a save would ask for a pass of its own.
        state->mutateSettings([](HavlornSettings& v) {
            v.mcp.enabled = true;
            v.agentNotify.finished = true;
            v.agentNotify.idleGuess = true;
            v.agentNotify.onlyWhenAway = true;
        });
        settleCounted(*state);
    }
    // Before each pass, not counted: the prompt of the last one taken down.
    void reset(int n) {
        state->setMcpPrompt(std::nullopt);
        sampler->last = n % 2 ? ended : working;
    }
};

// Runs `step` as one iteration's GUI-thread work, then the pool's answers.
// With `takesRequest`, every pass must have taken an MCP request.
template <typename Step>
void measure(benchmark::State& bench, PassFixture& f, Step step, bool takesRequest = false) {
    int n = 0;
    for (auto _ : bench) {
        f.reset(++n);
        const double start = threadSeconds();
        step();
        double seconds = threadSeconds() - start;
        seconds += settleCounted(*f.state);
        bench.SetIterationTime(seconds);
    }
    if (takesRequest && n > 0 && !f.state->mcpPrompt()) bench.SkipWithError("no MCP request was taken");
}

void WholePass(benchmark::State& bench) {
    PassFixture f;
    measure(
        bench, f, [&] { f.state->refresh(); }, true);
}

void SessionsStep(benchmark::State& bench) {
    PassFixture f;
    f.state->answerMCPInbox();
    measure(bench, f, [&] {
        f.state->setSessions(f.sampler->last.sessions);
        f.state->updateSessions(f.sampler->last);
    });
}

void MCPStep(benchmark::State& bench) {
    PassFixture f;
    measure(
        bench, f, [&] { f.state->answerMCPInbox(); }, true);
}

void WidgetStep(benchmark::State& bench) {
    PassFixture f;
    f.state->answerMCPInbox();
    measure(bench, f, [&] { f.state->writeWidgetSnapshot(); });
}

} // namespace

BENCHMARK(WholePass)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(SessionsStep)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MCPStep)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(WidgetStep)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RefreshPass)->ArgName("changing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(KillReportToToast)->Unit(benchmark::kMicrosecond);
