// The treemap's GUI-thread costs (thread CPU time, offscreen, Release) on a
// scan of the seeded fake home (bench/support/FakeHome.h; set
// HAVLORN_BENCH_DISK_FILES=300000 for the stated size):
//  - DiskTree::build of the scan, reported (it runs off the GUI thread);
//  - TreemapLayout::tiles for a realistic level (about 300 tiles) and a
//    stress level (2,000) at 1,200 × 700, target 1 ms;
//  - a frame after a selection change (the changed tiles redrawn into the
//    canvas), a frame with the whole canvas redone (a theme change) and a
//    frame mid-transition, target 12 ms;
//  - a hover move: the window repaints what it marked dirty from the cached
//    canvas, through the offscreen backing store, target 2 ms; and a move
//    onto a tile not hovered lately, which draws its lifted tile, reported.
// The device pixel ratio is the screen's: run once more with
// QT_SCALE_FACTOR=2 for ratio 2 (the labels say which).
// The levels hold the scan's own nodes, the biggest first; the stress level
// repeats them under other ids when the scan has fewer.
// HAVLORN_BENCH_DIR sets where the home is made (default $TMPDIR or /tmp;
// removed at the end).
#include "Havlorn/Model/Storage/TreemapLayout.h"
#include "Havlorn/Views/Storage/TreemapView.h"
#include "HavlornCore/disk/DiskScanner.h"
#include "HavlornCore/disk/DiskTree.h"

#include "bench/support/FakeHome.h"
#include "bench/support/GuiBench.h"
#include "bench/support/ShippedRules.h"

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT
#endif

#include <QAnimationDriver>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <time.h>

using namespace havlorn;
using namespace havlorn::bench;

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 700;

struct Scanned {
    std::string folder;
    DiskScanResult result;
    DiskTreeNode tree;
    ~Scanned() { removeHome(folder); }
};

// The fake home, made and scanned once for the whole run; main() removes it.
std::unique_ptr<Scanned>& made() {
    static std::unique_ptr<Scanned> made;
    return made;
}

Scanned& scanned() {
    if (made()) return *made();
    auto s = std::make_unique<Scanned>();
    s->folder = benchFolder("havlorn-treemap-bench");
    if (s->folder.empty()) std::abort();
    const fs::path home = fs::path(s->folder) / "home";
    buildHome(home, fileCount());
    const DiskScanner scanner(
        shippedRules(), [](std::stop_token) { return std::optional<DockerDiskUsage>{}; }, nullptr);
    s->result =
        scanner.scan(DiskScanOptions(home.string(), DiskRules{}, false, {}, 1'000'000, Timestamp::now(), {}),
                     LivenessInput::nothingRunning(), DiskCache{});
    s->tree = DiskTree::build(s->result);
    made() = std::move(s);
    return *made();
}

void collect(const DiskTreeNode& node, std::vector<const DiskTreeNode*>& out) {
    for (const auto& child : node.children) {
        if (child.bytes > 0) out.push_back(&child);
        collect(child, out);
    }
}

// One level of `count` tiles from the scan's nodes, biggest first, each a
// leaf (so the canvas draws what a level of files would).
DiskTreeNode level(std::size_t count, const std::string& id) {
    std::vector<const DiskTreeNode*> nodes;
    collect(scanned().tree, nodes);
    std::sort(nodes.begin(), nodes.end(), [](auto* a, auto* b) { return a->bytes > b->bytes; });
    DiskTreeNode out;
    out.id = id;
    out.name = id;
    for (std::size_t i = 0; i < count && !nodes.empty(); ++i) {
        DiskTreeNode child = *nodes[i % nodes.size()];
        child.children.clear();
        child.id += "#" + std::to_string(i);
        // Repeats shrink, as the long tail of a real level does.
        child.bytes = std::max<std::uint64_t>(child.bytes / (1 + i / nodes.size()), 1);
        out.bytes += child.bytes;
        out.children.push_back(std::move(child));
    }
    std::sort(out.children.begin(), out.children.end(), [](auto& a, auto& b) { return a.bytes > b.bytes; });
    return out;
}

const DiskTreeNode& levelOf(std::int64_t tiles, bool other = false) {
    static const DiskTreeNode realistic = level(300, "realistic"), stress = level(2000, "stress");
    static const DiskTreeNode realistic2 = level(300, "realistic2"), stress2 = level(2000, "stress2");
    if (tiles <= 300) return other ? realistic2 : realistic;
    return other ? stress2 : stress;
}

// CPU time of every thread of the process, in milliseconds: the canvas is
// painted on a pool thread while the GUI thread waits, which its own CPU
// time does not show.
double processMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Adds the process CPU time of what it brackets to `total`.
struct ProcessTime {
    double& total;
    double start = processMilliseconds();
    ~ProcessTime() { total += processMilliseconds() - start; }
};

void reportProcessTime(benchmark::State& st, double total) {
    st.counters["all_threads_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

void labelled(benchmark::State& st, const DiskTreeNode& node, std::size_t tiles, qreal ratio = 0) {
    // ratio 0: no picture drawn.
    std::string label = std::to_string(node.children.size()) + " nodes, " + std::to_string(tiles) + " tiles";
    if (ratio > 0) label += " @" + std::to_string(static_cast<int>(ratio)) + "x";
    st.SetLabel(label);
}

void BM_DiskTreeBuild(benchmark::State& st) {
    const auto& s = scanned();
    std::size_t items = s.result.items.size();
    for (auto _ : st)
        benchmark::DoNotOptimize(DiskTree::build(s.result));
    st.SetLabel(std::to_string(fileCount()) + " files, " + std::to_string(items) + " items");
}
BENCHMARK(BM_DiskTreeBuild)->Unit(benchmark::kMillisecond)->Repetitions(20)->ReportAggregatesOnly(true);

void BM_Tiles(benchmark::State& st) {
    const auto& node = levelOf(st.range(0));
    std::size_t n = 0;
    for (auto _ : st) {
        auto tiles = TreemapLayout::tiles(node, kWidth, kHeight);
        n = tiles.size();
        benchmark::DoNotOptimize(tiles);
    }
    labelled(st, node, n);
}
BENCHMARK(BM_Tiles)
    ->Arg(300)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true);

struct View {
    QApplication& app = offscreenApp();
    TreemapView view;
    QImage image;
    explicit View(std::int64_t tiles) {
        view.resize(kWidth, kHeight);
        view.setResult(scanned().result, "/home/dev");
        view.setNode(levelOf(tiles));
        const qreal ratio = view.devicePixelRatioF();
        image = QImage(view.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        settleEvents();
    }
    qreal ratio() const { return view.devicePixelRatioF(); }
    void render() {
        QPainter painter(&image);
        view.render(&painter);
    }
};

// The frames below paint on a pool thread while the GUI thread waits, so its
// CPU time is a fraction of a frame: they are timed by the wall clock, which
// sets how many iterations run. Timed by the GUI thread, the mid-transition
// case ran thousands of untimed level changes per repetition, for minutes.
void paintCase(benchmark::internal::Benchmark* b) {
    b->UseRealTime()
        ->Arg(300)
        ->Arg(2000)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(20)
        ->ReportAggregatesOnly(true);
}

// A selection change each frame: the two tiles whose look changed are redrawn into the canvas.
void BM_FrameAtRest(benchmark::State& st) {
    View v(st.range(0));
    const auto& tiles = v.view.tiles();
    // A selection names an item: the first and the last tile that have one.
    std::vector<std::string> items;
    for (const auto& t : tiles)
        if (t.node->itemID) items.push_back(*t.node->itemID);
    if (items.size() < 2) {
        st.SkipWithError("fewer than two tiles with items");
        return;
    }
    const std::string a = items.front(), b = items.back();
    bool flip = false;
    double all = 0;
    for (auto _ : st) {
        ProcessTime t{all};
        flip = !flip;
        v.view.setSelectedID(flip ? a : b);
        v.render();
    }
    reportProcessTime(st, all);
    labelled(st, v.view.node(), tiles.size(), v.ratio());
}
BENCHMARK(BM_FrameAtRest)->Apply(paintCase);

// The whole canvas redone each frame, as a theme change does.
void BM_CanvasRedone(benchmark::State& st) {
    View v(st.range(0));
    double all = 0;
    for (auto _ : st) {
        ProcessTime t{all};
        QEvent change(QEvent::PaletteChange);
        QApplication::sendEvent(&v.view, &change);
        v.render();
    }
    reportProcessTime(st, all);
    labelled(st, v.view.node(), v.view.tiles().size(), v.ratio());
}
BENCHMARK(BM_CanvasRedone)->Apply(paintCase);

// Animation time that moves only when told: a slow frame would otherwise
// carry the transition past its end and measure a frame at rest.
class HeldClock : public QAnimationDriver {
  public:
    qint64 elapsed() const override { return now_; }
    void step(qint64 milliseconds) {
        now_ += milliseconds;
        advance();
    }

  private:
    qint64 now_ = 0;
};

// A frame of the transition to another level: every tile drawn moving or
// fading. The animation registers with the timer a turn after it starts, so
// the events are let through before the held clock is stepped a quarter of
// the way; the counter shows the progress the frame was drawn at.
void BM_FrameMidTransition(benchmark::State& st) {
    View v(st.range(0));
    HeldClock clock;
    clock.install();
    bool other = false;
    double progress = 0, all = 0;
    for (auto _ : st) {
        st.PauseTiming();
        other = !other;
        v.view.setNode(levelOf(st.range(0), other)); // starts the 450 ms transition
        settleEvents();
        clock.step(TreemapLayout::transitionMilliseconds / 4);
        progress = v.view.progress();
        st.ResumeTiming();
        ProcessTime t{all};
        v.render();
    }
    clock.uninstall();
    st.counters["progress"] = progress;
    reportProcessTime(st, all);
    labelled(st, v.view.node(), v.view.tiles().size(), v.ratio());
}
BENCHMARK(BM_FrameMidTransition)->Apply(paintCase);

// The pointer moves round the centres of the `count` biggest tiles of the
// shown window, which paints what each move marked dirty: the canvas blitted
// there, the lifted tile, the card.
void hoverRound(benchmark::State& st, std::size_t count) {
    View v(st.range(0));
    v.view.show();
    settleEvents(); // the canvas
    const auto& tiles = v.view.tiles();
    std::vector<QPointF> points;
    for (std::size_t i = 0; i < std::min(tiles.size(), count); ++i)
        points.emplace_back(tiles[i].rect.x + tiles[i].rect.width / 2,
                            tiles[i].rect.y + tiles[i].rect.height / 2);
    std::size_t k = 0;
    double all = 0;
    for (auto _ : st) {
        ProcessTime t{all};
        k = (k + 1) % points.size();
        QMouseEvent move(QEvent::MouseMove, points[k], v.view.mapToGlobal(points[k]), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // Under callgrind --collect-atstart=no, the moves alone are counted.
        CALLGRIND_TOGGLE_COLLECT;
        QApplication::sendEvent(&v.view, &move);
        QApplication::processEvents();
        CALLGRIND_TOGGLE_COLLECT;
    }
    reportProcessTime(st, all);
    labelled(st, v.view.node(), tiles.size(), v.ratio());
}
// Round eight tiles: the lifted tile is drawn afresh on every move.
void BM_HoverNewTile(benchmark::State& st) { hoverRound(st, 8); }
BENCHMARK(BM_HoverNewTile)->Apply(paintCase);
// Back and forth between two: the lifted tiles kept for both serve each move.
void BM_HoverMove(benchmark::State& st) { hoverRound(st, 2); }
BENCHMARK(BM_HoverMove)->Apply(paintCase);

} // namespace

int main(int argc, char** argv) {
    return havlorn::bench::runBenchmarks(argc, argv, [] { made().reset(); });
}
