/*
 * Builds two views of the user's processes, each from a fresh snapshot: app records, and a
 * liveness input with open files. For an app record, the process's ID is resolved first, then its
 * path, and the window class last, because that lookup needs both. The snapshot, the sandbox file
 * and the descriptor listing go through one shared process table, so the PIDs mean the same
 * processes throughout. A detail that can't be read, say because the process has just ended, is
 * left empty and the rest of the list goes on.
 */
#include "HavlornCore/apps/linux/ProcRunningApps.h"
#include "HavlornLogic/foundation/Text.h"

#include "HavlornCore/apps/AppImage.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/desktop/DesktopEntry.h"
#include "HavlornCore/desktop/DesktopExec.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <map>
#include <string_view>

namespace havlorn {
namespace {

constexpr std::size_t kMaxInfoSize = 64 * 1024;

// Inside the process's own root, which its user may have filled with anything.
std::optional<std::string> readAt(int dirFD, const std::string& relative) {
    // Without a /proc descriptor the answer is the same as for a file that can't be read, so
    // callers have one case to handle.
    if (dirFD < 0) return std::nullopt;
    // Links must be followed here: /proc/PID/root is itself a link, to the root folder the process
    // sees.
    return readBoundedFileAt(dirFD, relative, kMaxInfoSize, /*followLinks=*/true);
}

// A process's open files: the targets of /proc/PID/fd that are paths (a
// deleted file keeps its former path).
std::vector<std::string> openFilesAt(int procFD, std::int32_t pid) {
    std::vector<std::string> out;
    if (procFD < 0) return out;
    const int dirFD =
        ::openat(procFD, (std::to_string(pid) + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A process that has ended, or one whose descriptors this user may not list, gives an empty
    // list and no error.
    if (dirFD < 0) return out;
    // On success the stream owns dirFD and closedir closes it, so it is closed by hand just on
    // failure. Until then readlinkat can go on using it.
    DIR* dir = ::fdopendir(dirFD);
    if (!dir) {
        ::close(dirFD);
        return out;
    }
    std::string target(PATH_MAX, '\0');
    while (const dirent* e = ::readdir(dir)) {
        // Passes over "." and ".."; the descriptors' own entries are numbers.
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const ssize_t n = ::readlinkat(dirFD, e->d_name, target.data(), target.size());
        // readlinkat cuts a long target without saying so, so a result that fills the buffer is
        // dropped as possibly incomplete. Pipes and sockets read as "pipe:[123]" or "socket:[123]"
        // and fail the slash test.
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size() || target[0] != '/') continue;
        std::string_view link(target.data(), static_cast<std::size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (link.ends_with(deleted)) link.remove_suffix(deleted.size());
        out.emplace_back(link);
    }
    ::closedir(dir);
    return out;
}

// "/opt/A.AppImage" gives "A.AppImage"; a path without a slash comes back whole. The view points
// into the argument, which must outlive it.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// StartupWMClass of the desktop entries, read only when asked and once per look.
class WindowClasses {
  public:
    // Keeps a reference, so the index must outlive this object.
    explicit WindowClasses(const DesktopIndex& index) : index_(index) {}

    std::optional<std::string> ofID(const std::string& id) {
        // The empty value goes in before the entry is read, so an unknown ID or an unreadable
        // entry is remembered too and not tried again.
        auto [it, fresh] = byID_.try_emplace(id);
        if (fresh)
            if (const auto* e = index_.find(id))
                if (auto entry = DesktopEntry::read(e->file, {})) it->second = entry->startupWMClass;
        return it->second;
    }

    // That of the user's entry that runs the AppImage (its integration entry).
    std::optional<std::string> ofAppImage(const std::string& appImage) {
        // The first question reads the entries of folder 0 in one pass, and later AppImages are
        // answered from the map. Keys and question both go through realPath, so an entry that
        // names the image through a link still matches.
        if (!byProgram_) {
            byProgram_.emplace();
            for (const auto& e : index_.entries()) {
                if (e.folder != 0) continue; // the data home: where integration entries lie
                const auto entry = DesktopEntry::read(e.file, {});
                if (!entry || !entry->exec || !entry->startupWMClass) continue;
                // A bare program name says nothing about where the file lies, so just absolute
                // paths become keys. If two entries run the same program, the first in index order
                // stays.
                if (const auto program = desktopexec::program(*entry->exec);
                    program && program->starts_with('/'))
                    byProgram_->try_emplace(AppsEnvironment::realPath(*program), *entry->startupWMClass);
            }
        }
        const auto it = byProgram_->find(AppsEnvironment::realPath(appImage));
        return it == byProgram_->end() ? std::nullopt : std::optional<std::string>(it->second);
    }

  private:
    const DesktopIndex& index_;
    std::map<std::string, std::optional<std::string>> byID_;
    std::optional<std::map<std::string, std::string>> byProgram_;
};

} // namespace

ProcRunningApps::ProcRunningApps(std::uint32_t userID, std::shared_ptr<const ProcFsProcessTable> table,
                                 DesktopIndex index)
    : userID_(userID), table_(table), enumerator_(table), index_(std::move(index)) {}

std::unique_ptr<ProcRunningApps> ProcRunningApps::live(const AppsEnvironment& environment,
                                                       std::shared_ptr<const ProcFsProcessTable> table) {
    // The null test has to come first, since the other two read through the pointer. A table for
    // another root or user would list the wrong processes, so it is replaced by one with both
    // values set.
    if (!table || table->config().procRoot != environment.procRoot ||
        table->currentUID() != environment.userID) {
        ProcessTableConfig config = ProcessTableConfig::forCurrentUser();
        config.procRoot = environment.procRoot;
        config.currentUID = environment.userID;
        table = std::make_shared<const ProcFsProcessTable>(config);
    }
    return std::make_unique<ProcRunningApps>(environment.userID, std::move(table),
                                             AppLister(environment).index());
}

std::optional<std::string> ProcRunningApps::flatpakID(std::string_view text) {
    bool inApplication = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // The last line may lack a newline; min then ends it at the text's end. For "a\nbc" the
        // second line ends at 4 and pos becomes 5, which ends the loop.
        const auto end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text::trimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.starts_with('[')) {
            // Any other group header switches this off again, so a "name" key in another group
            // doesn't count.
            inApplication = line == "[Application]";
        } else if (inApplication) {
            const auto eq = line.find('=');
            if (eq != std::string_view::npos && text::trimBlanks(line.substr(0, eq)) == "name") {
                const auto value = text::trimBlanks(line.substr(eq + 1));
                if (!value.empty()) return std::string(value);
            }
        }
    }
    return std::nullopt;
}

// The sandbox's own file is asked first and its ID is taken as it stands, in the index or not. An
// ID from the app unit counts just when the index holds it.
std::optional<std::string> ProcRunningApps::appID(std::int32_t pid) const {
    if (const auto info = readAt(table_->directoryFD(), std::to_string(pid) + "/root/.flatpak-info"))
        if (auto id = flatpakID(*info)) return id;
    if (const auto unit = AppUnit::ofProcess(*table_, pid)) {
        const auto settled = unit->settle(index_);
        if (index_.contains(settled.desktopID)) return settled.desktopID;
    }
    return std::nullopt;
}

std::vector<RunningAppInfo> ProcRunningApps::runningApps() {
    std::vector<RunningAppInfo> out;
    const ProcessSnapshot snapshot = enumerator_.snapshot(Timestamp::now(), true);
    WindowClasses classes(index_);
    for (const auto& [pid, record] : snapshot.processes) {
        // Kernel threads have no argv; a zombie has ended (the enumerator may
        // still hold its argv from an earlier look).
        if (record.uid != userID_ || !record.argv || record.status == ProcessStatus::zombie) continue;
        RunningAppInfo info;
        info.pid = pid;
        info.startTime = record.identity.startTime;
        info.name = record.name;
        info.bundleID = appID(pid);
        // An AppImage runs from a temporary mount, so its executable path doesn't name the image
        // file; APPIMAGE does. The 9 is the length of "APPIMAGE=", so an empty value is ignored
        // and the executable is used.
        if (record.environment)
            for (const auto& entry : *record.environment)
                if (entry.starts_with("APPIMAGE=") && entry.size() > 9) info.path = entry.substr(9);
        if (!info.path) info.path = record.path;
        if (info.bundleID) info.startupWMClass = classes.ofID(*info.bundleID);
        if (!info.startupWMClass && info.path && appimage::hasAppImageName(lastComponent(*info.path)))
            info.startupWMClass = classes.ofAppImage(*info.path);
        out.push_back(std::move(info));
    }
    return out;
}

LivenessInput ProcRunningApps::processes() {
    const ProcessSnapshot snapshot = enumerator_.snapshot(Timestamp::now(), true);
    LivenessInput input(snapshot, std::nullopt, userID_);
    // The input lists the user's processes in the snapshot's order.
    std::size_t i = 0;
    // The counter advances just for the user's records: with owners 1000, 0, 1000 and user 1000,
    // the first and third records fill inputs 0 and 1. This holds while LivenessInput keeps the
    // same filter and order; the size test stops writes past its end.
    for (const auto& [pid, record] : snapshot.processes)
        if (record.uid == userID_ && i < input.processes.size())
            input.processes[i++].openFiles = openFilesAt(table_->directoryFD(), pid);
    return input;
}

} // namespace havlorn
