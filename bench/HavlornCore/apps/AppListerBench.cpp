// The app inventory on a generated tree: 2,000 shared desktop entries, 200
// AppImages with their integration entries, 2,000 entries in the folders the
// leftover search reads, GNOME Shell's record of the AppImages' last use.
// Measures list() and the apps report as `havlorn apps` builds it (the
// listing, then every entry with its leftover count over one shared index and
// its last use, no sizes), warm, and compares both with GLib's
// g_app_info_get_all() timed inside a fresh python3-gi child per run (its
// start-up not counted).
// Prints "ratio list/glib" and "ratio report/glib"; the targets are 0.5 and 1.
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"
#include "HavlornCore/cli-output/CLIOutputApps.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace havlorn;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    ::chmod(p.c_str(), mode);
}

struct Tree {
    std::string root;
    AppsEnvironment env;

    Tree() {
        char pattern[] = "/tmp/havlorn-appbench-XXXXXX";
        root = AppsEnvironment::realPath(::mkdtemp(pattern));
        const std::string home = root + "/home";
        env.home = home;
        env.dataHome = home + "/.local/share";
        env.configHome = home + "/.config";
        env.cacheHome = home + "/.cache";
        env.stateHome = home + "/.local/state";
        env.dataDirs = {root + "/usr/share"};
        env.searchPath = {root + "/bin"};
        env.flatpakUserDir = env.dataHome + "/flatpak";
        env.flatpakSystemDir = root + "/flatpak";
        env.snapRoot = root + "/snap";
        env.snapApplications = root + "/snapd/desktop/applications";
        env.gnomeStateFile = env.dataHome + "/gnome-shell/application_state";
        env.userID = static_cast<std::uint32_t>(::getuid());
        write(root + "/bin/tool", "#!/bin/sh\n", 0755);
        for (int i = 0; i < 2000; ++i)
            write(root + "/usr/share/applications/org.example.App" + std::to_string(i) + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=App " + std::to_string(i) +
                      "\nName[de]=Anwendung\nExec=tool %U\nIcon=app\nCategories=Utility;\n");
        std::string image("\x7f"
                          "ELF\x02\x01\x01\x00"
                          "AI\x02",
                          11);
        image += std::string(1024, 'x');
        std::string usage = "<application-state>\n  <context id=\"\">\n";
        for (int i = 0; i < 200; ++i) {
            const std::string name = "Tool" + std::to_string(i);
            usage += "    <application id=\"appimagekit_" + name + ".desktop\" last-seen=\"1700000000\"/>\n";
            const std::string path = home + "/Applications/" + name + "-1.0-x86_64.AppImage";
            write(path, image, 0755);
            write(env.dataHome + "/applications/appimagekit_" + name + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + path + " %U\n");
        }
        write(env.gnomeStateFile, usage + "  </context>\n</application-state>\n");
        for (int i = 0; i < 500; ++i) {
            fs::create_directories(env.configHome + "/folder" + std::to_string(i));
            fs::create_directories(env.cacheHome + "/folder" + std::to_string(i));
            write(env.stateHome + "/file" + std::to_string(i), "x");
            write(env.configHome + "/autostart/entry" + std::to_string(i) + ".desktop",
                  "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
        }
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Tree& tree() {
    static Tree t;
    return t;
}

double glibMilliseconds() {
    auto& t = tree();
    const std::string cmd = "HOME='" + t.env.home + "' XDG_DATA_HOME='" + t.env.dataHome +
                            "' XDG_DATA_DIRS='" + t.root + "/usr/share' PATH='" + t.root +
                            "/bin' /usr/bin/python3 -c \"import time, gi; gi.require_version('Gio', '2.0'); "
                            "from gi.repository import Gio; s = time.perf_counter(); Gio.AppInfo.get_all(); "
                            "print((time.perf_counter() - s) * 1000)\" 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return 0;
    double ms = 0;
    if (std::fscanf(p, "%lf", &ms) != 1) ms = 0;
    ::pclose(p);
    return ms;
}

template <typename F> double medianMilliseconds(F&& body, int runs = 9) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void appsReport() {
    const auto& env = tree().env;
    const auto listing = AppLister(env).list();
    const GnomeShellUsageReader usage(env.gnomeStateFile);
    benchmark::DoNotOptimize(CLIOutput::appEntries(listing, env, usage, false));
}

void BM_List(benchmark::State& state) {
    const AppLister lister(tree().env);
    for (auto _ : state)
        benchmark::DoNotOptimize(lister.list());
}
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond);

void BM_AppsReport(benchmark::State& state) {
    for (auto _ : state)
        appsReport();
}
BENCHMARK(BM_AppsReport)->Unit(benchmark::kMillisecond);

void BM_Ratios(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> glib;
        for (int i = 0; i < 5; ++i)
            glib.push_back(glibMilliseconds());
        std::sort(glib.begin(), glib.end());
        const double g = glib[glib.size() / 2];
        const double list =
            medianMilliseconds([] { benchmark::DoNotOptimize(AppLister(tree().env).list()); });
        const double report = medianMilliseconds(appsReport);
        state.counters["glib_ms"] = g;
        state.counters["ratio_list_glib"] = g > 0 ? list / g : 0;
        state.counters["ratio_report_glib"] = g > 0 ? report / g : 0;
        std::printf("glib %.1f ms, list %.1f ms, report %.1f ms: ratio list/glib %.2f, report/glib %.2f\n", g,
                    list, report, g > 0 ? list / g : 0, g > 0 ? report / g : 0);
    }
}
BENCHMARK(BM_Ratios)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
