/*
 * Shortens paths under the home folder to the ~ form and back, and tests by text whether a path
 * lies under a folder.
 */
#include "HavlornCore/disk/HomePath.h"

namespace havlorn::HomePath {

bool isInside(std::string_view path, std::string_view root) {
    if (path == root) return true;
    if (!root.empty() && root.back() == '/') return path.starts_with(root);
    // The size test comes first, so that path[root.size()] is in range.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

std::string display(std::string_view path, std::string_view home) {
    if (path == home) return "~";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict" // GCC 12 reports a false overlap in the inlined string insert
    if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
        return "~" + std::string(path.substr(home.size()));
#pragma GCC diagnostic pop
    return std::string(path);
}

std::string expand(std::string_view path, std::string_view home) {
    if (path == "~") return std::string(home);
    // substr(1) keeps the slash: with home /home/u, ~/x gives /home/u/x.
    if (path.starts_with("~/")) return std::string(home) + std::string(path.substr(1));
    return std::string(path);
}

} // namespace havlorn::HomePath
