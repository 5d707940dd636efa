/*
 * Turns the configured home, data and config folders into link-free paths. live passes each folder
 * through realPath, which asks the system first and only walks up the path when that fails.
 */
#include "HavlornCore/disk/RealHome.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace havlorn {

std::string RealHomes::realPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;

    // Resolve the longest start that exists; keep the missing rest as written.
    std::string head = path;
    // Without this, a trailing slash would make the first name cut off below empty.
    while (head.size() > 1 && head.back() == '/')
        head.pop_back();
    std::vector<std::string> missing;
    while (true) {
        const auto slash = head.rfind('/');
        missing.push_back(head.substr(slash + 1));
        head = slash == 0 ? "/" : head.substr(0, slash);
        if (::realpath(head.c_str(), buffer)) break;
        if (head == "/") return path;
    }
    std::string result = buffer;
    // Names were collected last first: with /home/u/link leading to /data, /home/u/link/new/x
    // gathers x, new and gives /data/new/x.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (it->empty()) continue;
        if (result != "/") result += '/';
        result += *it;
    }
    return result;
}

RealHomes RealHomes::live(const folders::EnvLookup& env) {
    return RealHomes{realPath(folders::homeDirectory(env).string()), realPath(folders::dataHome(env).string()),
                     realPath(folders::configHome(env).string())};
}

} // namespace havlorn
