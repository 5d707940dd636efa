// The big-file section over 1,000 found files (offscreen, Release, thread
// CPU time of the GUI thread):
//  - the list given the 1,000 results (model, texts, layout), target 8 ms;
//  - one tick toggled, target 2 ms;
//  - the results page painted at device pixel ratio 1 and 2, target 16 ms;
//  - one frame of the height animation (a new height, laid out, painted),
//    target 16 ms;
//  - 10,000 progress reports from a scanning thread, coalesced and shown,
//    target 50 ms in all.
// The files are sparse files in a temporary home, found by a real scan.
#include "Havlorn/Fakes/ManualTimekeeper.h"
#include "Havlorn/State/BigFilesState.h"
#include "Havlorn/Views/BigFiles/BigFilesModel.h"
#include "Havlorn/Views/BigFiles/BigFilesSection.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTemporaryDir>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace havlorn;

namespace {

namespace fs = std::filesystem;

// A home with 1,000 sparse files of 100 MB and more in Downloads, scanned once.
class Fixture {
  public:
    Fixture() {
        home_ = fs::canonical(dir_.path().toStdString()).string();
        fs::create_directories(home_ + "/.config");
        std::ofstream(home_ + "/.config/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n";
        for (int i = 0; i < 1'000; ++i) {
            const std::string folder = home_ + "/Downloads/set-" + std::to_string(i % 25);
            fs::create_directories(folder);
            const std::string path = folder + "/capture-" + std::to_string(i) + ".mkv";
            std::ofstream(path).close();
            fs::resize_file(path, 100'000'000 + std::uintmax_t(i) * 1'000'003);
        }
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home_ + "/.config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home_ + "/.local/share").c_str(), 1);
        state_ = std::make_unique<BigFilesState>(
            [gate = gate_, held = held_] {
                if (held->load()) gate->acquire();
                return BigFileScanner(RealHomes::live());
            },
            clock_);
        state_->setThreshold(BigFileThreshold::mb100);
        state_->toggleScope(BigFileScope::home); // Downloads only
        section_ = new BigFilesSection(
            *state_, [this] { return clock_.now(); }, "en_US", home_, &window_);
        section_->setMaxVisibleRows(10);
        window_.resize(760, 900);
        section_->resize(760, 800);
        window_.show();
        state_->scan();
        QElapsedTimer clock;
        clock.start();
        while (state_->phase() != BigFilesState::Phase::results && clock.elapsed() < 120'000)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        bench::settleEvents();
    }
    ~Fixture() {
        if (held_->exchange(false)) gate_->release();
        state_->shutdown();
    }

    BigFilesState& state() { return *state_; }
    BigFilesSection& section() { return *section_; }
    void hold() { held_->store(true); }
    void release() {
        if (held_->exchange(false)) gate_->release();
    }

  private:
    // Before any widget member.
    bool app_ = (bench::offscreenApp(), true);
    QTemporaryDir dir_;
    std::string home_;
    ManualTimekeeper clock_;
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<BigFilesState> state_;
    QWidget window_;
    BigFilesSection* section_;
};

// Never destroyed: Qt's own statics go first at exit.
Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

void BM_ResultsApplied(benchmark::State& st) {
    Fixture& f = fixture();
    if (f.state().files().size() != 1'000) st.SkipWithError("the scan did not find the 1,000 files");
    for (auto _ : st) {
        // What a finished scan announces: the list and its texts made again.
        Q_EMIT f.state().filesChanged();
        bench::settleEvents();
    }
}
BENCHMARK(BM_ResultsApplied)->Unit(benchmark::kMillisecond);

void BM_TickToggled(benchmark::State& st) {
    Fixture& f = fixture();
    const BigFile file = f.state().files().at(3);
    for (auto _ : st) {
        f.state().toggle(file);
        bench::settleEvents();
    }
}
BENCHMARK(BM_TickToggled)->Unit(benchmark::kMillisecond);

void BM_ResultsPainted(benchmark::State& st) {
    Fixture& f = fixture();
    bench::paintLoop(st, f.section());
}
BENCHMARK(BM_ResultsPainted)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HeightAnimationFrame(benchmark::State& st) {
    Fixture& f = fixture();
    BigFilesSection& section = f.section();
    const int full = section.sizeHint().height();
    QImage image(section.width(), full, QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : st) {
        // What one value of the animation does: a new fixed height, laid out and drawn.
        section.setFixedHeight(full - 20 - (step++ % 2) * 40);
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QPainter painter(&image);
        section.render(&painter);
    }
    section.setMinimumHeight(0);
    section.setMaximumHeight(QWIDGETSIZE_MAX);
}
BENCHMARK(BM_HeightAnimationFrame)->Unit(benchmark::kMillisecond);

void BM_TenThousandReports(benchmark::State& st) {
    Fixture& f = fixture();
    BigFilesState& state = f.state();
    for (auto _ : st) {
        st.PauseTiming();
        f.hold();
        state.scan(); // waits at its start: the reports below are the only ones
        bench::settleEvents();
        st.ResumeTiming();
        constexpr int reports = 10'000;
        const BigFileScanProgress last{"~/Downloads/set-24", reports * 100, reports / 8, 900, 0.99};
        std::thread scanner([&] {
            for (int n = 1; n < reports; ++n)
                state.report({"~/Downloads/set-" + std::to_string(n % 25), n * 100, n / 8, n / 11,
                              double(n) / reports});
            state.report(last);
        });
        // Sleeps between turns: only the applying is counted, not a spin.
        while (!state.progress() || *state.progress() != last)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        scanner.join();
        st.PauseTiming();
        state.stopScan();
        f.release();
        while (state.phase() == BigFilesState::Phase::scanning)
            QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        bench::settleEvents();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_TenThousandReports)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
