// Shared pieces of the hook preview benchmarks: a Claude Code settings file
// as large as the installers read (just under 4 MiB, about 87,000 lines),
// and the peak memory a piece of work needs above the process's resting
// size, from VmHWM (reset before the work).
// Not thread-safe: the benchmark's main thread.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace havlorn::bench {

// Pretty printed with `indent` per level: a long allow list, and a hook of
// the user's own.
inline std::string bigClaudeSettings(const std::string& indent) {
    constexpr std::size_t target = (std::size_t{4} << 20) - 4096;
    std::string out = "{\n" + indent + "\"model\": \"opus\",\n" + indent + "\"permissions\": {\n";
    out += indent + indent + "\"allow\": [\n";
    const std::string tail = "\n" + indent + indent + "]\n" + indent + "},\n" + indent + "\"hooks\": {\n" +
                             indent + indent + "\"Stop\": [\n" + indent + indent + indent +
                             "{\"hooks\": [{\"type\": \"command\", \"command\": \"say done\"}]}\n" + indent +
                             indent + "]\n" + indent + "}\n}\n";
    for (int i = 0; out.size() + tail.size() + 64 < target; ++i) {
        if (i) out += ",\n";
        out += indent + indent + indent + "\"Bash(npm run test:" + std::to_string(i) + " --watch=false)\"";
    }
    return out + tail;
}

// kB from a line of /proc/self/status.
inline long statusKilobytes(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

// MB that `work` needs above the resting size at its peak.
template <typename Work> double peakMegabytesAbove(Work&& work) {
    ::malloc_trim(0);                              // what earlier runs freed is no longer resident
    std::ofstream("/proc/self/clear_refs") << "5"; // starts VmHWM again from now
    const long resting = statusKilobytes("VmRSS:");
    work();
    return static_cast<double>(statusKilobytes("VmHWM:") - resting) / 1024.0;
}

} // namespace havlorn::bench
