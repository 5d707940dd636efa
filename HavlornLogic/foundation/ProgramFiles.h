// The running program and the files shipped with it (the signature and rule
// files, the fonts), found one way by every program: a variable naming the
// file, then an installed prefix, then the build tree. A variable that is
// set but empty counts as unset.
// Thread-safe: reads the environment and the file system only.
#pragma once

#include "HavlornLogic/foundation/Folders.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace havlorn::programFiles {

// The running program's executable (/proc/self/exe resolved); empty when it
// cannot be read.
std::filesystem::path runningProgram();

// Where the shipped file or folder `name` is looked for, in order: the value
// of `variable` (none: no variable; relative: from the current folder),
// <folder of the resolved executable>/../share/havlorn/<name> (an installed
// prefix), <that folder>/<name> (the build copies resources beside each
// program). The executable's links are resolved, a relative one taken from
// the current folder; an empty one (unknown) gives the variable alone.
std::vector<std::filesystem::path> candidates(const std::filesystem::path& executable, std::string_view name,
                                              const char* variable = nullptr,
                                              const folders::EnvLookup& env = folders::processEnvironment());

} // namespace havlorn::programFiles
