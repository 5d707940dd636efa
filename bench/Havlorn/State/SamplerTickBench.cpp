// One warm sampler tick over a table of about 2,000 processes (the
// machine's own plus idle children), with the shipped signatures: the work
// of every refresh on the sampler's thread. Target: 20 ms or less. "CPU" is
// the calling thread's; process_cpu_ms adds the table's reader threads.
#include "Havlorn/State/Sampler.h"

#include "bench/support/IdleChildren.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace havlorn;

namespace {

// CPU time of every thread of this process, in milliseconds.
double processCPUms() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(use.ru_utime) + ms(use.ru_stime);
}

SignatureEngine shippedSignatures() {
    std::ifstream in(std::string(HAVLORN_SOURCE_DIR) + "/Resources/signatures.json");
    std::stringstream text;
    text << in.rdbuf();
    return SignatureEngine::fromData(text.str());
}

void SamplerTick(benchmark::State& state) {
    const int extra = static_cast<int>(state.range(0));
    bench::IdleChildren::atLeast(extra);
    char folder[] = "/tmp/havlorn-sampler-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(folder);
    Sampler::Config config = Sampler::live(dir, dir.string(), shippedSignatures());
    Sampler sampler(config);
    SampleRequest request;
    request.context.currentUID = static_cast<std::uint32_t>(::getuid());
    request.context.ownPID = ::getpid();
    request.hogRules.enabled = true;
    request.energyLabel = "Energy";
    request.options.storms.tableWarning = true;
    sampler.sample(request); // cold: caches filled
    std::size_t processes = 0;
    const double cpuBefore = processCPUms();
    for (auto _ : state) {
        const Sample sample = sampler.sample(request);
        processes = sample.snapshot.processes.size();
        benchmark::DoNotOptimize(sample.servers.data());
    }
    state.counters["process_cpu_ms"] =
        benchmark::Counter(processCPUms() - cpuBefore, benchmark::Counter::kAvgIterations);
    state.counters["processes"] = static_cast<double>(processes);
    std::filesystem::remove_all(dir);
}

} // namespace

BENCHMARK(SamplerTick)->Arg(1800)->Unit(benchmark::kMillisecond)->UseRealTime();
