// The per-app table's GUI-thread costs for 400 apps with 3,000 processes,
// 20 of them open (Release):
//  - rows and model for a new sample, target 2 ms or less;
//  - a filter keystroke (rows again with the longer filter), target 4 ms;
//  - a paint of the table (the CPU tab's columns) at device pixel ratio 1
//    and 2, target 16 ms each;
//  - per-app GPU use read warm over 2,000 processes, 40 of them with a GPU
//    client (a browser's GPU process, editors, the compositor; 200 as a
//    stress case), from a /proc laid out as the kernel's, target 2 ms.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Fakes/Recorders.h"
#include "Havlorn/Model/ColorRole.h"
#include "Havlorn/Model/Vitals/AppTableModel.h"
#include "Havlorn/Model/Vitals/AppTableRows.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/Vitals/AppActions.h"
#include "Havlorn/Views/Vitals/AppTableView.h"
#include "HavlornCore/vitals/linux/DrmClients.h"
#include "bench/support/GuiBench.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <stdlib.h>
#include <unistd.h>

using namespace havlorn;

namespace {

// Same seed, same table. Names, pids and member counts do not depend on the seed, only CPU and
// memory do, so apps(1) and apps(2) are the same 400 apps with different figures, like two samples
// of one machine.
std::vector<AppUsage> apps(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> cpu(0, 80);
    std::vector<AppUsage> out;
    std::int32_t pid = 1000;
    for (int a = 0; a < 400; ++a) {
        AppUsage app;
        // The suffix follows from the index: multiples of 3 get " server", the rest " tool".
        // input() builds its open names by the same rule, and the two must stay in step.
        app.name = "app-" + std::to_string(a) + (a % 3 ? " tool" : " server");
        app.cpu = cpu(random);
        app.memory = std::uint64_t(cpu(random) * 1e7);
        const int members = a < 100 ? 15 : 5; // 100 × 15 + 300 × 5 = 3,000
        for (int p = 0; p < members; ++p) {
            ProcUsage proc;
            proc.pid = pid++;
            proc.name = app.name + "-" + std::to_string(p);
            proc.cpu = app.cpu / members;
            // Integer division drops the remainder, so the members can add up to a few bytes less
            // than the app's memory.
            proc.memory = app.memory / std::uint64_t(members);
            app.procs.push_back(proc);
        }
        app.processes = members;
        app.cpuSeconds = app.cpu / 50;
        out.push_back(std::move(app));
    }
    return out;
}

AppTableInput input(const std::vector<AppUsage>& listed, std::string filter) {
    AppTableInput in;
    in.apps = listed;
    in.filter = std::move(filter);
    in.primary = AppColumn::cpu;
    in.others = {AppColumn::energy, AppColumn::memory, AppColumn::processes};
    // Opens every seventh app from app-0 to app-133, for example "app-7 tool" and "app-21 server".
    // Fifteen of them lie below 100 and have 15 processes, five have 5, so 250 processes belong to
    // open apps.
    for (int a = 0; a < 20; ++a)
        in.open.insert("app-" + std::to_string(a * 7) + ((a * 7) % 3 ? " tool" : " server"));
    in.pinned = {"app-3 tool", "app-9 server"};
    return in;
}

// The input is built inside the timed loop, so its cost counts along with the rows and the model.
void BM_RowsAndModelForASample(benchmark::State& state) {
    const auto first = apps(1), second = apps(2);
    AppTableModel model;
    model.setColumns(AppTableRows::columns(AppColumn::cpu, input(first, {}).others), false);
    model.setRows(AppTableRows::rows(input(first, {})));
    bool flip = false;
    for (auto _ : state) {
        // The model already holds the first sample, so the flip comes before the use: each
        // iteration brings in figures other than those set last.
        flip = !flip;
        model.setRows(AppTableRows::rows(input(flip ? second : first, {})));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_RowsAndModelForASample)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// Alternates between the longer filter and the shorter one, so the reported time is the mean of
// typing the letter and taking it back.
void BM_FilterKeystroke(benchmark::State& state) {
    const auto listed = apps(1);
    AppTableModel model;
    model.setColumns(AppTableRows::columns(AppColumn::cpu, input(listed, {}).others), false);
    model.setRows(AppTableRows::rows(input(listed, "app-1")));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        model.setRows(AppTableRows::rows(input(listed, flip ? "app-12" : "app-1")));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

void BM_DrmClientsWarm(benchmark::State& state) {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/havlorn-drm-bench-XXXXXX";
    const std::filesystem::path proc = ::mkdtemp(pattern);
    std::vector<std::pair<std::int32_t, std::string>> pids;
    for (std::int32_t pid = 1000; pid < 3000; ++pid) {
        const auto dir = proc / std::to_string(pid);
        std::filesystem::create_directories(dir / "fd");
        std::filesystem::create_directories(dir / "fdinfo");
        // The varying number is field 22 of a stat line, the start time. It differs for each
        // process: 6000 for pid 1000, 6001 for pid 1001.
        std::ofstream(dir / "stat") << pid << " (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << 5000 + pid
                                    << " 0 0";
        for (int fd = 0; fd < 3; ++fd)
            std::filesystem::create_symlink("/dev/null", dir / "fd" / std::to_string(fd));
        // The argument becomes a step: 40 gives every 50th pid (1000, 1050 up to 2950), 200 every
        // 10th. It must divide 2000 for the count to be exact; 300 would give step 6 and 333
        // clients.
        if (pid % (2000 / state.range(0)) == 0) {
            // A symlink needs no existing target, so this works on a machine without a GPU.
            std::filesystem::create_symlink("/dev/dri/renderD128", dir / "fd" / "5");
            // The pid serves as client id, which keeps the clients distinct. The files are not
            // rewritten later, so the engine time stands still between samples.
            std::ofstream(dir / "fdinfo" / "5") << "drm-driver:\tamdgpu\ndrm-client-id:\t" << pid
                                                 << "\ndrm-engine-gfx:\t" << pid * 1000 << " ns\n";
        }
        // Five pids share each app name: 1000, 1400, 1800, 2200 and 2600 all map to app-200.
        pids.emplace_back(pid, "app-" + std::to_string(pid % 400));
    }
    const PidTable<std::string> appOfPID(std::move(pids));
    DrmClients clients(proc);
    auto now = std::chrono::steady_clock::now();
    // The first pass finds each process's descriptors; later ones within 10 s reuse them.
    clients.sample(appOfPID, ::getuid(), now);
    for (auto _ : state) {
        // Time is simulated, 100 µs a pass whatever the real speed, so about 100,000 iterations
        // fit in the 10 s during which descriptors are reused.
        now += std::chrono::microseconds(100);
        benchmark::DoNotOptimize(clients.sample(appOfPID, ::getuid(), now));
    }
    std::filesystem::remove_all(proc);
    state.SetLabel(std::to_string(state.range(0)) + " GPU clients in 2000 processes");
}
BENCHMARK(BM_DrmClientsWarm)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Painting asks nothing of the actions.
struct NoActions final : AppActions {
    bool canQuit(const AppUsage&) override { return false; }
    void quit(const AppUsage&) override {}
    void forceQuit(const AppUsage&, QWidget*) override {}
    std::optional<std::string> revealPath(const AppUsage&) override { return std::nullopt; }
    void reveal(const AppUsage&) override {}
};

void BM_TablePaint(benchmark::State& st) {
    bench::offscreenApp();
    const Timestamp now = Timestamp::fromSecondsSince1970(1'900'000'000);
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), now};
    // The sources and the sampler's last sample must be in place before take() hands the services
    // to the AppState.
    auto listed = std::make_unique<FakeVitalsSources>();
    listed->usage.apps = apps(1);
    fakes.services().vitalsSources = std::move(listed);
    Sample sample;
    sample.snapshot = ProcessSnapshot(now, {});
    sample.signaturesLoaded = true;
    fakes.sampler->last = sample;
    AppState state(fakes.take());
    state.mutateSettings([](HavlornSettings& v) { v.onboardingDone = true; });
    auto& monitor = state.monitor();
    // Lets a reading already under way finish, then runs one by hand on this thread, so the data
    // is there before the view is built.
    while (monitor.reading())
        QApplication::processEvents();
    monitor.apply(monitor.read(monitor.plan()));
    bench::settleEvents();
    NoActions actions;
    // Only the columns and open names are used from this; the view gets its rows through the
    // state.
    const AppTableInput shape = input(apps(1), {});
    {
        // The inner block destroys the view before the state it refers to is shut down.
        AppTableView view(state, nullptr, actions, AppColumn::cpu, shape.others, ColorRef(ColorRole::accent));
        for (const auto& name : shape.open)
            view.toggleOpen(name);
        view.resize(1240, 900);
        view.show();
        bench::settleEvents();
        // The table is as tall as its rows and its page scrolls: a paint
        // covers the window's height of it, 900 points.
        if (bench::atScreenRatio(st, static_cast<qreal>(st.range(0)))) {
            const qreal ratio = view.devicePixelRatioF();
            const QRect shown(0, 0, view.width(), 900);
            // The image is sized in device pixels: a 1240-point width gives 1240 × 900 at ratio 1
            // and 2480 × 1800 at ratio 2. Setting the ratio on it keeps the painter's coordinates
            // in points.
            QImage image((QSizeF(shown.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(ratio);
            for (auto _ : st) {
                // Made anew for each iteration, so beginning and ending the painter is part of the
                // measured time.
                QPainter painter(&image);
                view.render(&painter, QPoint(), QRegion(shown));
            }
        }
        st.SetLabel(std::to_string(view.model().rowCount()) + " rows, " + std::to_string(view.height()) +
                    " points tall");
    }
    state.shutdown();
}
BENCHMARK(BM_TablePaint)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
