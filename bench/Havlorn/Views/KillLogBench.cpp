// The kill log at its size limit, 10,000 entries (offscreen, Release, thread
// CPU time):
//  - read and summed, the worker's part of the totals, target 100 ms;
//  - the table model given the entries, with its view laid out on the GUI
//    thread, target 8 ms.
#include "Havlorn/Views/History/KillLogModel.h"
#include "HavlornCore/control/KillLog.h"
#include "HavlornCore/control/KillLogSummary.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QTableView>
#include <QTemporaryDir>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

std::vector<KillLogEntry> entries() {
    std::vector<KillLogEntry> out;
    for (int i = 0; i < 10'000; ++i) {
        KillLogEntry e;
        e.time = kNow - double(10'000 - i) * 240;
        e.pid = 1000 + i;
        e.command = "node /home/dev/app-" + std::to_string(i % 40) + "/node_modules/.bin/vite --port " +
                    std::to_string(5000 + i % 100);
        e.result = i % 9 == 0 ? "dry run" : "stopped";
        e.signal = "SIGTERM";
        e.freedBytes = std::uint64_t(i % 50) << 20;
        out.push_back(std::move(e));
    }
    return out;
}

void BM_ReadAndSumOnWorker(benchmark::State& st) {
    QTemporaryDir dir;
    KillLog log(std::filesystem::path(dir.path().toStdString()));
    log.append(entries());
    for (auto _ : st)
        benchmark::DoNotOptimize(KillLogTotals::compute(log.entries(kNow - 30 * 86400.0)));
}
BENCHMARK(BM_ReadAndSumOnWorker)->Unit(benchmark::kMillisecond);

void BM_TableApplied(benchmark::State& st) {
    bench::offscreenApp();
    auto listed = entries();
    std::reverse(listed.begin(), listed.end());
    KillLogModel model;
    QTableView view;
    view.setModel(&model);
    view.resize(900, 420);
    view.show();
    bench::settleEvents();
    for (auto _ : st) {
        model.setEntries(listed);
        bench::settleEvents();
    }
}
BENCHMARK(BM_TableApplied)->Unit(benchmark::kMillisecond);

} // namespace
