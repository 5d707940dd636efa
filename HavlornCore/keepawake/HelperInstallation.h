// Whether the privileged helper is installed and switched on, as systemd
// units: ready when havlorn-helper.socket and .service and the program the
// service runs are installed owned by the trusted owner (root) and closed to
// writes by group and others, and the socket unit is enabled (its link in
// etc/systemd/system/sockets.target.wants); notInstalled when they are
// installed but not enabled, or when no units are installed but the
// application's build carries the helper program (beside the application in
// a build tree, <prefix>/lib/havlorn for one in <prefix>/bin); unavailable
// when the build has no helper, or its installed files could be changed by
// others. needsApproval never occurs here. The root folder and the trusted
// owner are parameters for tests. Read by LidSleepHelper.
// Thread-safe: stateless.
#pragma once

#include "HavlornLogic/keep-awake/HelperInstallState.h"

#include <filesystem>

namespace havlorn::HelperInstallation {

// `application` is the running application's program (empty: none known).
HelperInstallState state(const std::filesystem::path& root = "/", unsigned trustedUid = 0,
                         const std::filesystem::path& application = {});

// Both units lie where systemd looks for them, so `systemctl enable` can find them.
bool unitsInstalled(const std::filesystem::path& root = "/");

// A file that only the trusted owner (or root) can change: owned by one of
// them and not writable by group or others, and so is every folder above it
// up to top (inclusive; "/" for the real system).
bool ownedAndClosed(const std::filesystem::path& path, unsigned trustedUid,
                    const std::filesystem::path& top = "/");

} // namespace havlorn::HelperInstallation
