/*
 * Gathers the current user's reader settings from the system and restores process names the kernel
 * cut short.
 */
#include "HavlornCore/process/ProcessTableReader.h"

#include "HavlornLogic/foundation/Folders.h"

#include <unistd.h>

namespace havlorn {

ProcessTableConfig ProcessTableConfig::forCurrentUser() {
    ProcessTableConfig config;
    config.procRoot = "/proc";
    config.currentUID = static_cast<std::uint32_t>(::getuid());
    const long hz = ::sysconf(_SC_CLK_TCK);
    // sysconf gives -1 on failure; the fallback keeps the tick rate positive.
    config.clockTicksPerSecond = hz > 0 ? hz : 100;
    try {
        config.bootTimePinFile = folders::appSupportDirectory() / "boot-time.json";
    } catch (const std::exception&) {
        // No home folder: start times use the live btime, unpinned.
    }
    return config;
}

std::string ProcessTableReader::processName(const std::string& comm, const std::optional<std::string>& path) {
    if (comm.size() != commLimit || !path) return comm;
    const std::size_t slash = path->rfind('/');
    const std::string_view base =
        slash == std::string::npos ? std::string_view(*path) : std::string_view(*path).substr(slash + 1);
    // For "/usr/libexec/gnome-terminal-server", the 15-byte comm "gnome-terminal-" becomes
    // "gnome-terminal-server"; a basename that does not begin with comm leaves comm in place.
    if (base.size() > commLimit && base.substr(0, commLimit) == comm) return std::string(base);
    return comm;
}

} // namespace havlorn
