// The per-app table's GUI-thread costs for 400 apps with 3,000 processes,
// 20 of them open (Release):
//  - rows and model for a new sample, target 2 ms or less;
//  - a filter keystroke (rows again with the longer filter), target 4 ms;
//  - per-app GPU use read warm over 2,000 processes, 40 of them with a GPU
//    client (a browser's GPU process, editors, the compositor; 200 as a
//    stress case), from a /proc laid out as the kernel's, target 2 ms.
#include "Havlorn/Model/Vitals/AppTableModel.h"
#include "Havlorn/Model/Vitals/AppTableRows.h"
#include "HavlornCore/vitals/linux/DrmClients.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <stdlib.h>
#include <unistd.h>

using namespace havlorn;

namespace {

std::vector<AppUsage> apps(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> cpu(0, 80);
    std::vector<AppUsage> out;
    std::int32_t pid = 1000;
    for (int a = 0; a < 400; ++a) {
        AppUsage app;
        app.name = "app-" + std::to_string(a) + (a % 3 ? " tool" : " server");
        app.cpu = cpu(random);
        app.memory = std::uint64_t(cpu(random) * 1e7);
        const int members = a < 100 ? 15 : 5; // 100 × 15 + 300 × 5 = 3,000
        for (int p = 0; p < members; ++p) {
            ProcUsage proc;
            proc.pid = pid++;
            proc.name = app.name + "-" + std::to_string(p);
            proc.cpu = app.cpu / members;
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
    for (int a = 0; a < 20; ++a)
        in.open.insert("app-" + std::to_string(a * 7) + ((a * 7) % 3 ? " tool" : " server"));
    in.pinned = {"app-3 tool", "app-9 server"};
    return in;
}

void BM_RowsAndModelForASample(benchmark::State& state) {
    const auto first = apps(1), second = apps(2);
    AppTableModel model;
    model.setColumns(AppTableRows::columns(AppColumn::cpu, input(first, {}).others), false);
    model.setRows(AppTableRows::rows(input(first, {})));
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        model.setRows(AppTableRows::rows(input(flip ? second : first, {})));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_RowsAndModelForASample)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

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
    char pattern[] = "/tmp/havlorn-drm-bench-XXXXXX";
    const std::filesystem::path proc = ::mkdtemp(pattern);
    std::map<std::int32_t, std::string> appOfPID;
    for (std::int32_t pid = 1000; pid < 3000; ++pid) {
        const auto dir = proc / std::to_string(pid);
        std::filesystem::create_directories(dir / "fd");
        std::filesystem::create_directories(dir / "fdinfo");
        std::ofstream(dir / "stat") << pid << " (app) S 1 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 " << 5000 + pid
                                    << " 0 0";
        for (int fd = 0; fd < 3; ++fd)
            std::filesystem::create_symlink("/dev/null", dir / "fd" / std::to_string(fd));
        if (pid % (2000 / state.range(0)) == 0) {
            std::filesystem::create_symlink("/dev/dri/renderD128", dir / "fd" / "5");
            std::ofstream(dir / "fdinfo" / "5") << "drm-driver:\tamdgpu\ndrm-client-id:\t" << pid
                                                 << "\ndrm-engine-gfx:\t" << pid * 1000 << " ns\n";
        }
        appOfPID.emplace(pid, "app-" + std::to_string(pid % 400));
    }
    DrmClients clients(proc);
    auto now = std::chrono::steady_clock::now();
    // The first pass finds each process's descriptors; later ones within 10 s reuse them.
    clients.sample(appOfPID, ::getuid(), now);
    for (auto _ : state) {
        now += std::chrono::microseconds(100);
        benchmark::DoNotOptimize(clients.sample(appOfPID, ::getuid(), now));
    }
    std::filesystem::remove_all(proc);
    state.SetLabel(std::to_string(state.range(0)) + " GPU clients in 2000 processes");
}
BENCHMARK(BM_DrmClientsWarm)->Arg(40)->Arg(200)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
