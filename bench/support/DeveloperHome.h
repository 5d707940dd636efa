// A generated developer's home of about a given number of files, for the
// disk benchmarks that run Havlorn's scan beside other disk-usage tools:
// JavaScript projects with deep node_modules (two of them pnpm-style, hard
// linked from the store, and a monorepo with one very big one), Rust projects with target folders, Python
// projects with a virtual environment, each with sources and a .git folder; the package managers' caches
// (npm, pip, go, cargo, pnpm, rustup's toolchains), browser and editor caches, editor extensions, settings
// and a few personal files. The layout comes from one seeded sequence, so a size gives the same home every
// time. Most files are empty (the walk reads only their status), one in ten holds a few kilobytes, so a
// million-file home takes about half a gigabyte. Built on a few threads.
#pragma once

#include "bench/support/FakeHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace havlorn::bench {

// prefix and the number, as one name.
inline std::string named(const char* prefix, std::size_t number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

class DeveloperHomePlan {
  public:
    DeveloperHomePlan(fs::path home, std::size_t files)
        : home_(std::move(home)), scale_(static_cast<double>(files) / 1'000'000.0) {}

    // `count` at the million-file size, scaled; at least one.
    std::size_t n(double count) const {
        return std::max<std::size_t>(1, static_cast<std::size_t>(std::llround(count * scale_)));
    }
    std::mt19937& rng() { return rng_; }
    std::size_t pick(std::size_t below) {
        return std::uniform_int_distribution<std::size_t>(0, below - 1)(rng_);
    }

    void file(const fs::path& relative) {
        dirs_.insert((home_ / relative).parent_path());
        const std::size_t size = pick(10) == 0 ? 200 + pick(12'000) : 0;
        files_.push_back({home_ / relative, size});
    }
    void bigFile(const fs::path& relative, std::size_t size) {
        dirs_.insert((home_ / relative).parent_path());
        files_.push_back({home_ / relative, size});
    }
    void dir(const fs::path& relative) { dirs_.insert(home_ / relative); }
    void link(const fs::path& target, const fs::path& relative) {
        dirs_.insert((home_ / relative).parent_path());
        links_.push_back({target, home_ / relative});
    }
    void hardLink(const fs::path& targetRelative, const fs::path& relative) {
        dirs_.insert((home_ / relative).parent_path());
        hardLinks_.push_back({home_ / targetRelative, home_ / relative});
    }
    std::size_t files() const { return files_.size() + links_.size() + hardLinks_.size(); }

    void make() const {
        for (const auto& d : dirs_) { // sorted: a parent before its children
            std::error_code ec;
            if (::mkdir(d.c_str(), 0755) != 0 && errno != EEXIST) fs::create_directories(d, ec);
        }
        inParallel(files_.size(), [&](std::size_t i) { reserveFile(files_[i].first, files_[i].second); });
        inParallel(links_.size(),
                   [&](std::size_t i) { ::symlink(links_[i].first.c_str(), links_[i].second.c_str()); });
        inParallel(hardLinks_.size(),
                   [&](std::size_t i) { ::link(hardLinks_[i].first.c_str(), hardLinks_[i].second.c_str()); });
    }

  private:
    fs::path home_;
    double scale_;
    std::mt19937 rng_{20250301};
    std::set<fs::path> dirs_;
    std::vector<std::pair<fs::path, std::size_t>> files_;
    std::vector<std::pair<fs::path, fs::path>> links_;
    std::vector<std::pair<fs::path, fs::path>> hardLinks_;
};

// A git folder with loose objects in their fan-out folders and a pack.
inline void planGit(DeveloperHomePlan& p, const fs::path& repo, std::size_t objects) {
    for (const char* f : {"HEAD", "config", "description", "index", "packed-refs", "refs/heads/main"})
        p.file(repo / ".git" / f);
    for (std::size_t i = 0; i < objects; ++i) {
        char fan[3];
        std::snprintf(fan, sizeof fan, "%02zx", p.pick(256));
        p.file(repo / ".git/objects" / fan / (named("o", i) + "abcdef0123456789abcdef0123456789ab"));
    }
    p.bigFile(repo / ".git/objects/pack/pack-1.pack", 2'000'000);
    p.file(repo / ".git/objects/pack/pack-1.idx");
}

// Source files in a tree a few folders deep.
inline void planSources(DeveloperHomePlan& p, const fs::path& root, std::size_t count, const char* ext) {
    for (std::size_t i = 0; i < count; ++i) {
        fs::path dir = root;
        const std::size_t depth = 1 + p.pick(4);
        for (std::size_t d = 0; d < depth; ++d)
            dir /= std::string(1, static_cast<char>('a' + p.pick(6)));
        p.file(dir / (named("f", i) + ext));
    }
}

// A node_modules of about `count` files: packages of a few dozen files, some
// with node_modules of their own, and the .bin links.
inline void planNodeModules(DeveloperHomePlan& p, const fs::path& modules, std::size_t count) {
    std::size_t made = 0;
    for (std::size_t k = 0; made < count; ++k) {
        fs::path pkg = modules / named("pkg-", k);
        if (k % 7 == 3) pkg = modules / named("@scope", k % 5) / named("pkg-", k);
        if (k % 10 == 9) pkg = modules / named("pkg-", k - 1) / "node_modules" / named("dep-", k);
        p.file(pkg / "package.json");
        p.file(pkg / "README.md");
        const std::size_t files = 8 + p.pick(40);
        for (std::size_t f = 0; f < files; ++f)
            p.file(pkg / (f % 3 == 0 ? "lib" : f % 3 == 1 ? "dist/esm" : "types") / (named("x", f) + ".js"));
        made += files + 2;
        if (k % 25 == 0) {
            p.link(named("../pkg-", k) + "/bin.js", modules / ".bin" / named("tool-", k));
            ++made;
        }
    }
}

inline void buildDeveloperHome(const fs::path& home, std::size_t files) {
    DeveloperHomePlan p(home, files);
    // JavaScript projects: most of the files of a developer's home. Sizes
    // vary a lot from project to project.
    const std::size_t web = std::max<std::size_t>(p.n(40), 3);
    const auto modulesOf = [&](std::size_t i) { return p.n(330'000) * (1 + i % 5) / (3 * web); };
    const fs::path store = ".local/share/pnpm/store/v3/files";
    for (std::size_t f = 0; f < std::max(modulesOf(0), modulesOf(1)); ++f)
        p.file(store / std::to_string(f % 256) / named("b", f));
    for (std::size_t i = 0; i < web; ++i) {
        const fs::path project = fs::path("code") / named("web-", i);
        p.file(project / "package.json");
        p.file(project / "tsconfig.json");
        planSources(p, project / "src", 1200, ".ts");
        planGit(p, project, 600);
        const std::size_t modules = modulesOf(i);
        if (i < 2) {
            // pnpm: the packages are hard links to the store.
            for (std::size_t f = 0; f < modules; ++f)
                p.hardLink(store / std::to_string(f % 256) / named("b", f),
                           project / "node_modules/.pnpm" / named("p", f % 900) / "node_modules" /
                               (named("f", f) + ".js"));
        } else {
            planNodeModules(p, project / "node_modules", modules);
        }
    }
    // A monorepo whose one node_modules is as big as a dozen projects'.
    p.file("code/monorepo/package.json");
    planSources(p, "code/monorepo/packages", 3000, ".ts");
    planGit(p, "code/monorepo", 2000);
    planNodeModules(p, "code/monorepo/node_modules", p.n(150'000));
    // Rust projects with their build output.
    for (std::size_t i = 0; i < p.n(8); ++i) {
        const fs::path project = fs::path("code") / named("rs-", i);
        p.file(project / "Cargo.toml");
        p.file(project / "Cargo.lock");
        planSources(p, project / "src", 200, ".rs");
        planGit(p, project, 300);
        p.file(project / "target/CACHEDIR.TAG");
        for (std::size_t f = 0; f < 8000; ++f)
            p.file(project / "target/debug" /
                   (f % 3 == 0   ? "deps"
                    : f % 3 == 1 ? named("build/crate-", f % 300)
                                 : named("incremental/s-", f % 120)) /
                   named("a", f));
    }
    // Python projects with a virtual environment.
    for (std::size_t i = 0; i < p.n(4); ++i) {
        const fs::path project = fs::path("code") / named("py-", i);
        p.file(project / "pyproject.toml");
        p.file(project / ".venv/pyvenv.cfg");
        planGit(p, project, 200);
        for (std::size_t f = 0; f < 5000; ++f)
            p.file(project / ".venv/lib/python3.11/site-packages" / named("pkg", f % 150) /
                   (named("m", f) + ".py"));
    }
    // The package managers' caches.
    auto hashed = [&](const fs::path& root, std::size_t count, int levels) {
        for (std::size_t f = 0; f < count; ++f) {
            fs::path dir = root;
            for (int l = 0; l < levels; ++l)
                dir /= std::to_string(p.pick(64));
            p.file(dir / (named("h", f) + "0123456789abcdef"));
        }
    };
    hashed(".npm/_cacache/content-v2/sha512", p.n(50'000), 2);
    hashed(".npm/_cacache/index-v5", p.n(10'000), 2);
    hashed(".cache/pip/http-v2", p.n(20'000), 3);
    hashed(".cache/go-build", p.n(30'000), 1);
    hashed(".cache/mozilla/firefox/abc.default/cache2/entries", p.n(8'000), 0);
    hashed(".cache/JetBrains/IntelliJIdea2024.1/caches", p.n(10'000), 2);
    planSources(p, ".cache/ms-playwright/chromium-1091/chrome-linux", p.n(15'000), ".so");
    for (std::size_t f = 0; f < p.n(50'000); ++f)
        p.file(fs::path(".cargo/registry/src/index.crates.io-6f17d22bba15001f") /
               (named("crate-", f % 700) + named("-1.0.", f % 7)) / (f % 4 ? "src" : "src/inner") /
               (named("f", f) + ".rs"));
    for (std::size_t f = 0; f < p.n(2'000); ++f)
        p.file(fs::path(".cargo/registry/cache/index.crates.io-6f17d22bba15001f") /
               (named("crate-", f) + ".crate"));
    planSources(p, ".rustup/toolchains/stable-x86_64-unknown-linux-gnu/lib/rustlib/src/rust/library",
                p.n(25'000), ".rs");
    for (std::size_t f = 0; f < p.n(50'000); ++f)
        p.file(fs::path("go/pkg/mod/github.com") / named("org", f % 40) /
               (named("repo", f % 400) + named("@v1.2.", f % 3)) / named("pkg", f % 9) /
               (named("f", f) + ".go"));
    // Editor extensions ship their own node_modules.
    for (std::size_t e = 0; e < p.n(60); ++e) {
        const fs::path ext = fs::path(".vscode/extensions") / (named("publisher.ext-", e) + "-1.0.0");
        p.file(ext / "package.json");
        planNodeModules(p, ext / "node_modules", 300);
        planSources(p, ext / "out", 150, ".js");
    }
    planSources(p, ".config", p.n(5'000), ".conf");
    for (const char* dot : {".bashrc", ".profile", ".gitconfig", ".viminfo", ".bash_history"})
        p.file(dot);
    planSources(p, "Documents", p.n(5'000), ".md");
    planSources(p, "Pictures", p.n(2'000), ".jpg");
    planSources(p, "Downloads", p.n(3'000), ".zip");
    // Ordinary notes and scripts to make up the rest.
    const std::size_t planned = p.files();
    if (planned < files) planSources(p, "notes", files - planned, ".txt");
    p.make();
}

} // namespace havlorn::bench
