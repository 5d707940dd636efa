#include "HavlornLogic/foundation/ProgramFiles.h"

#include <system_error>

namespace havlorn::programFiles {
namespace fs = std::filesystem;

namespace {

fs::path absoluteOrAsGiven(const fs::path& path) {
    std::error_code ec;
    auto absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

} // namespace

fs::path runningProgram() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

std::vector<fs::path> candidates(const fs::path& executable, std::string_view name, const char* variable,
                                 const folders::EnvLookup& env) {
    std::vector<fs::path> out;
    if (variable)
        if (const auto value = env(variable); value && !value->empty())
            out.push_back(absoluteOrAsGiven(*value));
    if (executable.empty()) return out;
    const fs::path base = absoluteOrAsGiven(executable);
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(base, ec);
    const fs::path folder = (ec ? base : resolved).parent_path();
    out.push_back((folder / ".." / "share" / "havlorn" / name).lexically_normal());
    out.push_back(folder / name);
    return out;
}

} // namespace havlorn::programFiles
