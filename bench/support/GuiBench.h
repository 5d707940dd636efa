// Shared pieces of the window benchmarks: one offscreen QApplication with the
// application's style and fonts, event settling, the paint loop at a device
// pixel ratio, and a list of 300 left-behind dev servers.
// Not thread-safe: the benchmark's main thread.
#pragma once

#include "Havlorn/Kit/Fonts.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornLogic/foundation/Time.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleFactory>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace havlorn::bench {

inline QApplication& offscreenApp() {
    static int argc = 1;
    static char name[] = "havlorn-bench";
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

// The announcements a change queued, delivered.
inline void settleEvents() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// Whether the screen's device pixel ratio is `wanted`; otherwise the run is
// skipped, naming the setting that gives it. A picture at ratio 2 from a
// widget that believes it is at 1 would measure neither: only
// QT_SCALE_FACTOR makes a true 2x window.
inline bool atScreenRatio(benchmark::State& st, qreal wanted) {
    const qreal ratio = offscreenApp().devicePixelRatio();
    if (ratio == wanted) return true;
    st.SkipWithError(
        ("@" + std::to_string(int(wanted)) + "x needs QT_SCALE_FACTOR=" + std::to_string(int(wanted)))
            .c_str());
    return false;
}

// Renders `widget` once per iteration at the screen's device pixel ratio,
// which the benchmark's first argument names (it is skipped at any other).
inline void paintLoop(benchmark::State& st, QWidget& widget) {
    if (!atScreenRatio(st, static_cast<qreal>(st.range(0)))) return;
    const qreal ratio = widget.devicePixelRatioF();
    QImage image((QSizeF(widget.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (auto _ : st) {
        QPainter painter(&image);
        widget.render(&painter);
    }
}

// 300 ghosts started before `now`; `generation` gives every one a new
// identity (a whole new list).
inline std::vector<Ghost> ghostList(Timestamp now, int generation) {
    std::vector<Ghost> list;
    for (int i = 0; i < 300; ++i) {
        ProcessRecord r;
        r.identity = {10'000 + i, static_cast<std::uint64_t>((now - 3'600 - i).microsSince1970()) +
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

// A benchmark program's main(): `beforeExit` tears down what the run made
// while Qt's statics still live (a static's destructor at exit runs after
// them, and closing a window there crashes).
inline int runBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    beforeExit();
    benchmark::Shutdown();
    return 0;
}

} // namespace havlorn::bench
