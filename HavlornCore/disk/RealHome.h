// The three homes every disk consumer works from (the scanner, the command
// line, the cleanup planner, runner and dry run, the big-file finder, the app
// inventory): the home, data home and config home as the folders' real paths,
// so a symlinked home neither hides every path behind a link nor lets a real
// path slip past the protected entries. Only `live` reads the environment,
// through the foundation's XDG resolver; `realPath` is the one resolver for a
// folder that may not exist yet.
// Thread-safe: plain value; `live` and `realPath` read the file system.
#pragma once

#include "HavlornLogic/foundation/Folders.h"

#include <string>

namespace havlorn {

struct RealHomes {
    std::string home;
    std::string dataHome;
    std::string configHome;

    // HOME (else the password entry), XDG_DATA_HOME and XDG_CONFIG_HOME
    // (relative values ignored), each resolved with realPath. Throws
    // HavlornError when the home folder is unknown.
    static RealHomes live(const folders::EnvLookup& env = folders::processEnvironment());

    // The real path of an absolute path; when its end does not exist, the
    // longest existing start is resolved and the rest appended as written.
    // A relative path is returned unchanged.
    static std::string realPath(const std::string& path);

    bool operator==(const RealHomes&) const = default;
};

} // namespace havlorn
