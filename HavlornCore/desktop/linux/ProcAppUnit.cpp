// A process's app unit, from its cgroup file in the Linux process table.
#include "HavlornCore/desktop/AppUnit.h"
#include "HavlornCore/process/linux/ProcFsProcessTable.h"

namespace havlorn {

std::optional<AppUnit> AppUnit::ofProcess(const ProcFsProcessTable& table, std::int32_t pid) {
    const auto text = table.readFile(pid, "cgroup");
    if (!text) return std::nullopt;
    return fromCgroupFile(*text);
}

} // namespace havlorn
