// The popover's GUI-thread costs with 300 ghosts on the Left behind tab
// (offscreen, Release):
//  - the first build of the popover, reported;
//  - a pass that changes one ghost row, target 2 ms or less;
//  - a pass that rebuilds the whole list (every row new), target 8 ms;
//  - a reopen (hide and show), a paint of the open tab at device pixel
//    ratio 1 and 2, and one frame of the height animation, 16 ms each.
// The state runs on fakes; its announcements are delivered by processEvents.
#include "Havlorn/Fakes/FakeAppServices.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/State/AppState.h"
#include "Havlorn/Views/AppStatePopoverOps.h"
#include "Havlorn/Views/PopoverTabBar.h"
#include "Havlorn/Views/PopoverView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <unistd.h>

using namespace havlorn;

namespace {

QApplication& app() {
    static int argc = 1;
    static char name[] = "PopoverBench";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("QT_SCALE_FACTOR", "1", 0);
        auto* a = new QApplication(argc, argv);
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        Fonts::customFontsAvailable();
        return a;
    }();
    return *instance;
}

const Timestamp kNow = Timestamp::fromSecondsSince1970(1'900'000'000);

// 300 ghosts; `generation` gives every one a new identity (a whole new list).
std::vector<Ghost> ghosts(int generation) {
    std::vector<Ghost> list;
    for (int i = 0; i < 300; ++i) {
        ProcessRecord r;
        r.identity = {10'000 + i, static_cast<std::uint64_t>((kNow - 3'600 - i).microsSince1970()) +
                                      static_cast<std::uint64_t>(generation)};
        r.ppid = 1;
        r.uid = static_cast<std::uint32_t>(::getuid());
        r.name = "node";
        r.argv =
            std::vector<std::string>{"node", "/home/dev/app/server.js", "--port", std::to_string(3000 + i)};
        r.cwd = "/home/dev/app";
        Ghost g(r, {r.identity}, "node", std::nullopt, Origin::exact("Codex", {900, 1}), {});
        g.ports = {static_cast<std::uint16_t>(3000 + i)};
        g.footprint = (64ull + static_cast<std::uint64_t>(i)) << 20;
        list.push_back(std::move(g));
    }
    return list;
}

struct Popover {
    QTemporaryDir dir;
    FakeAppServices fakes{std::filesystem::path(dir.path().toStdString()), kNow};
    std::unique_ptr<AppState> state;
    std::unique_ptr<AppStatePopoverOps> ops;
    std::unique_ptr<PopoverView> view;

    Popover() {
        app();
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
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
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
    const qreal ratio = static_cast<qreal>(st.range(0));
    QImage image(p.view->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : st) {
        QPainter painter(&image);
        p.view->render(&painter);
    }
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
