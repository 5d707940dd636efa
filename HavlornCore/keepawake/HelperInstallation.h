// Whether the privileged helper is installed and switched on, as systemd
// units: unavailable when havlorn-helper.socket and .service, or the program
// the service runs, are not installed owned by the trusted owner (root) and
// closed to writes by group and others (a build tree); ready when the socket
// unit is enabled (its link in etc/systemd/system/sockets.target.wants);
// notInstalled otherwise. needsApproval never occurs here. The root folder and
// the trusted owner are parameters for tests. Read by LidSleepHelper.
// Thread-safe: stateless.
#pragma once

#include "HavlornLogic/keep-awake/HelperInstallState.h"

#include <filesystem>

namespace havlorn::HelperInstallation {

HelperInstallState state(const std::filesystem::path& root = "/", unsigned trustedUid = 0);

// A file that only the trusted owner (or root) can change: owned by one of
// them and not writable by group or others, and so is every folder above it
// up to top (inclusive; "/" for the real system).
bool ownedAndClosed(const std::filesystem::path& path, unsigned trustedUid,
                    const std::filesystem::path& top = "/");

} // namespace havlorn::HelperInstallation
