/*
 * Dates a project folder by the newest of several timestamps and compares its age with a limit in
 * days. Each candidate passes through keepLatest, which ignores missing ones, so an unreadable
 * file or folder merely contributes nothing. Only when no candidate has a date does classify
 * answer unknown.
 */
#include "HavlornCore/disk/ActivityRule.h"

#include "HavlornCore/disk/WorktreeIndex.h"

#include <dirent.h>
#include <sys/stat.h>

#include <array>

namespace havlorn::ActivityRule {
namespace {

// lstat dates a symbolic link itself, not its target, so changes behind a link do not make the
// project look active.
std::optional<Timestamp> modified(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000 +
                                          st.st_mtim.tv_nsec / 1000);
}

void keepLatest(std::optional<Timestamp>& latest, std::optional<Timestamp> candidate) {
    if (candidate && (!latest || *candidate > *latest)) latest = candidate;
}

} // namespace

std::optional<Timestamp> lastTouched(const std::string& project, std::optional<Timestamp> lastSeenLive) {
    std::optional<Timestamp> latest;
    if (const auto gitDir = WorktreeIndex::gitDir(project)) {
        static constexpr std::array<const char*, 4> marks = {"HEAD", "index", "logs/HEAD", "FETCH_HEAD"};
        for (const char* mark : marks)
            keepLatest(latest, modified(*gitDir + "/" + mark));
    }
    keepLatest(latest, modified(project));
    if (DIR* dir = ::opendir(project.c_str())) {
        std::size_t seen = 0;
        while (const dirent* d = ::readdir(dir)) {
            const std::string_view name(d->d_name);
            if (name == "." || name == "..") continue;
            // The counter leaves out "." and "..": entries 0 to 999 are dated and the next one
            // ends the loop. readdir promises no order, so which entries fall within the limit
            // depends on the file system.
            if (seen++ == listingLimit) break;
            keepLatest(latest, modified(project + "/" + std::string(name)));
        }
        ::closedir(dir);
    }
    keepLatest(latest, lastSeenLive);
    return latest;
}

ProjectActivity classify(const std::string& project, std::int64_t staleDays, std::optional<Timestamp> lastSeenLive,
                         Timestamp now) {
    const auto last = lastTouched(project, lastSeenLive);
    if (!last) return ProjectActivity::unknown();
    const double age = now - *last;
    const double limit = static_cast<double>(staleDays) * 86400.0;
    // With 30 days the limit is 2,592,000 s, and an age of exactly that is still active. A date
    // later than now gives a negative age, which is active too.
    return age > limit ? ProjectActivity::stale(*last) : ProjectActivity::active(*last);
}

} // namespace havlorn::ActivityRule
