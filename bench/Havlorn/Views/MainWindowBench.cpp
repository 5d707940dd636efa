// The main window's GUI-thread costs with 300 ghosts on the Left behind page
// (offscreen, Release):
//  - the first show of the window on Left behind, reported;
//  - a pass that rebuilds the whole list (every row new), target 8 ms;
//  - a switch to a page already built, target 16 ms;
//  - a paint of the window on Left behind at device pixel ratio 1 and 2,
//    target 16 ms each.
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/Main/MainWindow.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

std::vector<Ghost> ghosts(int generation) { return bench::ghostList(kNow, generation); }

struct Window {
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStatePopoverOps> ops;
    GivenFileChooser files{std::nullopt};
    std::unique_ptr<MainWindow> window;

    Window() {
        bench::offscreenApp();
        Sample s;
        s.snapshot = ProcessSnapshot(kNow, {});
        s.signaturesLoaded = true;
        s.ghosts = ghosts(0);
        fakes.sampler->last = s;
        state = std::make_unique<AppState>(fakes.take());
        state->mutateSettings([](HavlornSettings& v) { v.onboardingDone = true; });
        state->preferences().setString("mainWindowTab", "leftBehind");
        ops = std::make_unique<AppStatePopoverOps>(*state);
        settle();
    }
    ~Window() {
        window.reset();
        state->shutdown();
    }
    void show() {
        window = std::make_unique<MainWindow>(*state, *ops, files);
        window->show();
        settle();
    }
    static void settle() { bench::settleEvents(); }
};

void BM_FirstShowOnLeftBehind(benchmark::State& st) {
    Window w;
    for (auto _ : st) {
        w.show();
        st.PauseTiming();
        w.window.reset();
        Window::settle();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShowOnLeftBehind)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListRebuilt(benchmark::State& st) {
    Window w;
    w.show();
    int generation = 0;
    for (auto _ : st) {
        w.state->setGhosts(ghosts(++generation));
        Window::settle();
    }
}
BENCHMARK(BM_ListRebuilt)->Unit(benchmark::kMillisecond);

void BM_SwitchToBuiltPage(benchmark::State& st) {
    Window w;
    w.show();
    auto& prefs = w.state->preferences();
    prefs.setString("mainWindowTab", "overview");
    Window::settle();
    bool leftBehind = false;
    for (auto _ : st) {
        leftBehind = !leftBehind;
        prefs.setString("mainWindowTab", leftBehind ? "leftBehind" : "overview");
        Window::settle();
    }
}
BENCHMARK(BM_SwitchToBuiltPage)->Unit(benchmark::kMillisecond);

void BM_PaintLeftBehind(benchmark::State& st) {
    Window w;
    w.show();
    bench::paintLoop(st, *w.window);
}
BENCHMARK(BM_PaintLeftBehind)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
