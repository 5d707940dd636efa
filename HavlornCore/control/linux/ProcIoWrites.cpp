#include "HavlornCore/control/linux/ProcIoWrites.h"

#include <fstream>
#include <string>

namespace havlorn::ProcIoWrites {

std::optional<std::uint64_t> writeBytes(std::int32_t pid, const std::filesystem::path& procRoot) {
    std::ifstream in(procRoot / std::to_string(pid) / "io");
    std::string key;
    unsigned long long value = 0;
    while (in >> key >> value)
        if (key == "write_bytes:") return value;
    return std::nullopt;
}

} // namespace havlorn::ProcIoWrites
