// The "~" form of paths inside the home folder, and the one "is this path
// inside that folder" test of the disk code. Plain text: nothing is
// standardized and no symbolic link is resolved.
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace havlorn::HomePath {

// path equals root, or starts with root + "/" (root's own trailing "/" kept
// as it is), so /Users/ab is not inside /Users/a and everything is inside "/".
bool isInside(std::string_view path, std::string_view root);
// home -> "~", home + "/x" -> "~/x", anything else unchanged.
std::string display(std::string_view path, std::string_view home);
// "~" -> home, "~/x" -> home + "/x", anything else (~user/x) unchanged.
std::string expand(std::string_view path, std::string_view home);

} // namespace havlorn::HomePath
