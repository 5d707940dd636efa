#include "HavlornCore/apps/linux/ProcRunningApps.h"
#include "HavlornLogic/foundation/Text.h"

#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/desktop/AppUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace havlorn {
namespace {

constexpr std::size_t kMaxInfoSize = 64 * 1024;

std::optional<std::string> readAt(int dirFD, const std::string& relative) {
    if (dirFD < 0) return std::nullopt;
    const int fd = ::openat(dirFD, relative.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(kMaxInfoSize, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    text.resize(got);
    return text;
}

} // namespace

ProcRunningApps::ProcRunningApps(std::uint32_t userID, std::shared_ptr<const ProcFsProcessTable> table,
                                 DesktopIndex index)
    : userID_(userID), table_(table), enumerator_(table), index_(std::move(index)) {}

std::unique_ptr<ProcRunningApps> ProcRunningApps::live(const AppsEnvironment& environment) {
    ProcessTableConfig config = ProcessTableConfig::forCurrentUser();
    config.procRoot = environment.procRoot;
    config.currentUID = environment.userID;
    return std::make_unique<ProcRunningApps>(environment.userID, std::make_shared<ProcFsProcessTable>(config),
                                             AppLister(environment).index());
}

std::optional<std::string> ProcRunningApps::flatpakID(std::string_view text) {
    bool inApplication = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = std::min(text.find('\n', pos), text.size());
        const std::string_view line = text::trimBlanks(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.starts_with('[')) {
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
    for (const auto& [pid, record] : snapshot.processes) {
        if (record.uid != userID_ || !record.argv) continue; // kernel threads and zombies have no argv
        RunningAppInfo info;
        info.pid = pid;
        info.name = record.name;
        info.bundleID = appID(pid);
        if (record.environment)
            for (const auto& entry : *record.environment)
                if (entry.starts_with("APPIMAGE=") && entry.size() > 9) info.path = entry.substr(9);
        if (!info.path) info.path = record.path;
        out.push_back(std::move(info));
    }
    return out;
}

} // namespace havlorn
