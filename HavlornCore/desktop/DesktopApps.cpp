/*
 * Turns app units into named desktop apps through a lazily built index and a cache of parsed
 * entries. appOf() settles the unit against the index, rebuilds a stale index once if the ID is
 * missing, then takes the name from entry(). Rebuilding empties the cache, so the two never
 * disagree on which file an ID means.
 */
#include "HavlornCore/desktop/DesktopApps.h"

namespace havlorn {

namespace {
constexpr auto kIndexRetry = std::chrono::seconds(60);
} // namespace

DesktopApps::DesktopApps(std::vector<std::filesystem::path> dataFolders, std::vector<std::string> languages)
    : dataFolders_(std::move(dataFolders)), languages_(std::move(languages)) {}

void DesktopApps::rebuild(std::chrono::steady_clock::time_point now) {
    index_ = DesktopIndex::build(dataFolders_);
    builtAt_ = now;
    // Ends the life of pointers that entry() handed out; callers must not keep them across
    // appOf().
    entries_.clear();
}

void DesktopApps::load(std::chrono::steady_clock::time_point now) {
    if (!index_) rebuild(now);
}

const DesktopEntry* DesktopApps::entry(const std::string& desktopID) {
    load(std::chrono::steady_clock::now());
    auto it = entries_.find(desktopID);
    if (it == entries_.end()) {
        std::optional<DesktopEntry> read;
        if (const auto* e = index_->find(desktopID)) read = DesktopEntry::read(e->file, languages_);
        // A miss or unreadable file is cached as an empty optional, so it is not read again until
        // the next rebuild.
        it = entries_.emplace(desktopID, std::move(read)).first;
    }
    return it->second ? &*it->second : nullptr;
}

std::optional<DesktopApps::App> DesktopApps::appOf(const AppUnit& unit,
                                                   std::chrono::steady_clock::time_point now) {
    load(now);
    auto settled = unit.settle(*index_);
    if (!index_->contains(settled.desktopID)) {
        // An app installed since the index was built; look again, not on every pass.
        if (now - builtAt_ < kIndexRetry) return std::nullopt;
        rebuild(now);
        // Settled afresh, since the new index may now know the ID without its launcher part.
        settled = unit.settle(*index_);
        if (!index_->contains(settled.desktopID)) return std::nullopt;
    }
    // The ID stands in as the name until a non-empty Name is found.
    App app{settled.desktopID, settled.desktopID};
    if (const auto* e = entry(settled.desktopID); e && e->name && !e->name->empty()) app.name = *e->name;
    return app;
}

} // namespace havlorn
