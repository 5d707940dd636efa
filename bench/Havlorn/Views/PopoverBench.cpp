// The popover's GUI-thread costs with 300 ghosts on the Left behind tab
// (offscreen, Release):
//  - the first build of the popover, reported;
//  - a pass that changes one ghost row, target 2 ms or less;
//  - a pass that rebuilds the whole list (every row new), target 8 ms;
//  - a reopen (hide and show), a paint of the open tab at device pixel
//    ratio 1 and 2, and one frame of the height animation, 16 ms each.
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PopoverView.h"
#include "bench/support/GuiBench.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

using namespace havlorn;

namespace {

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

std::vector<Ghost> ghosts(int generation) { return bench::ghostList(kNow, generation); }

struct Popover {
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStatePopoverOps> ops;
    std::unique_ptr<PopoverView> view;

    Popover() {
        bench::offscreenApp();
        Sample s;
        s.snapshot = ProcessSnapshot(kNow, {});
        s.signaturesLoaded = true;
        s.ghosts = ghosts(0);
        fakes.sampler->last = s;
        state = std::make_unique<AppState>(fakes.take());
        state->mutateSettings([](HavlornSettings& v) { v.onboardingDone = true; });
        ops = std::make_unique<AppStatePopoverOps>(*state);
    }
    ~Popover() {
        view.reset();
        state->shutdown();
    }
    void build() {
        view = std::make_unique<PopoverView>(*state, *ops);
        view->setAnimationsEnabled(false);
        view->show();
        view->setTab(PopoverTab::leftBehind);
        settle();
    }
    static void settle() { bench::settleEvents(); }
};

void BM_FirstBuild(benchmark::State& st) {
    Popover p;
    for (auto _ : st) {
        p.build();
        st.PauseTiming();
        p.view.reset();
        Popover::settle();
        st.ResumeTiming();
    }
}
BENCHMARK(BM_FirstBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OneRowChanged(benchmark::State& st) {
    Popover p;
    p.build();
    int n = 0;
    for (auto _ : st) {
        p.state->mutateGhosts(
            [&](std::vector<Ghost>& list) { list[150].footprint = (100ull + (++n % 50)) << 20; });
        Popover::settle();
    }
}
BENCHMARK(BM_OneRowChanged)->Unit(benchmark::kMillisecond);

void BM_ListRebuilt(benchmark::State& st) {
    Popover p;
    p.build();
    int generation = 0;
    for (auto _ : st) {
        p.state->setGhosts(ghosts(++generation));
        Popover::settle();
    }
}
BENCHMARK(BM_ListRebuilt)->Unit(benchmark::kMillisecond);

void BM_Reopen(benchmark::State& st) {
    Popover p;
    p.build();
    for (auto _ : st) {
        p.view->hide();
        p.view->show();
        Popover::settle();
    }
}
BENCHMARK(BM_Reopen)->Unit(benchmark::kMillisecond);

void BM_PaintOpenTab(benchmark::State& st) {
    Popover p;
    p.build();
    bench::paintLoop(st, *p.view);
}
BENCHMARK(BM_PaintOpenTab)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_HeightAnimationFrame(benchmark::State& st) {
    Popover p;
    p.build();
    // One frame: the scroll area takes a new height and the window lays out again.
    auto* scroll = p.view->findChild<QWidget*>("popoverScroll");
    int h = 300;
    for (auto _ : st) {
        h = h == 300 ? 420 : 300;
        scroll->setFixedHeight(h);
        Popover::settle();
    }
}
BENCHMARK(BM_HeightAnimationFrame)->Unit(benchmark::kMillisecond);

} // namespace
