/*
 * Takes one GPU snapshot from two sources and folds both into a single struct. Each card under
 * class/drm gives its busy percentage and video memory from sysfs on every read, while nvidia-smi
 * runs only when the caller asks for it and a runner was given. Its raw output is kept in
 * lastNvidia_ and parsed again on later reads, so its figures stay in the snapshot between two
 * runs. With several GPUs the highest utilization wins and memory adds up.
 */
#include "HavlornCore/vitals/GPUReader.h"
#include "HavlornLogic/foundation/Text.h"

#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace havlorn {

namespace {

// True only if the whole trimmed text is one number: "12" passes, "12 %" and an empty field do
// not.
template <typename T> bool number(std::string_view s, T& out) {
    s = text::trimBlanks(s);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
}

} // namespace

GPUReader::GPUReader(std::filesystem::path sysRoot, CommandRunning* runner, std::filesystem::path nvidiaSmi)
    : sysRoot_(std::move(sysRoot)), runner_(runner), nvidiaSmi_(std::move(nvidiaSmi)) {}

// A line "Card A, 37, 2048" raises utilization to at least 37 and adds 2048 MiB, 2147483648 bytes.
// A line whose two figures don't parse or are negative is skipped whole; the result tells whether
// any line counted.
bool GPUReader::foldNvidiaSmi(std::string_view output, GPU& into) {
    bool any = false;
    while (!output.empty()) {
        const std::size_t end = std::min(output.find('\n'), output.size());
        const std::string_view line = output.substr(0, end);
        output.remove_prefix(std::min(end + 1, output.size()));
        // The name may hold commas; the two figures are the last fields.
        const std::size_t second = line.rfind(',');
        if (second == std::string_view::npos) continue;
        // With the comma at position 0, second - 1 would wrap to npos and search the whole line.
        // Starting at 0 finds the same comma again, and the first == second test drops the line.
        const std::size_t first = line.rfind(',', second == 0 ? 0 : second - 1);
        if (first == std::string_view::npos || first == second) continue;
        double utilization = 0, mebibytes = 0;
        if (!number(line.substr(first + 1, second - first - 1), utilization) ||
            !number(line.substr(second + 1), mebibytes) || utilization < 0 || mebibytes < 0)
            continue;
        into.utilization = std::max(into.utilization, utilization);
        into.memoryInUse += static_cast<std::uint64_t>(mebibytes * 1048576.0);
        if (auto name = text::trimBlanks(line.substr(0, first)); !name.empty()) into.name = std::string(name);
        into.available = true;
        any = true;
    }
    return any;
}

GPUReader::GPU GPUReader::read(bool askTools) {
    GPU gpu;
    for (const auto& card : sysfs::entries(sysRoot_ / "class" / "drm", "card")) {
        const std::string name = card.filename().string();
        if (name.find('-') != std::string::npos) continue; // a connector, not a card
        const auto device = card / "device";
        if (sysfs::value(device / "power" / "runtime_status") == std::optional<std::string>("suspended"))
            continue;
        const auto busy = sysfs::integer(device / "gpu_busy_percent");
        const auto vram = sysfs::unsignedInteger(device / "mem_info_vram_used");
        // A card with neither attribute does not make the snapshot available.
        if (!busy && !vram) continue;
        if (busy) gpu.utilization = std::max(gpu.utilization, static_cast<double>(*busy));
        if (vram) gpu.memoryInUse += *vram;
        if (auto product = sysfs::value(device / "product_name"); product && !product->empty())
            gpu.name = *product;
        gpu.available = true;
    }
    if (askTools && runner_) {
        // Cleared before the run, so a missing tool or a failed run removes the old figures rather
        // than repeating them.
        lastNvidia_.reset();
        if (::access(nvidiaSmi_.c_str(), X_OK) == 0) {
            CommandOptions options;
            options.timeout = toolTimeout;
            options.mergeStandardError = false;
            auto result = runner_->run({nvidiaSmi_.string(), "--query-gpu=name,utilization.gpu,memory.used",
                                        "--format=csv,noheader,nounits"},
                                       options);
            if (result.status == 0) lastNvidia_ = std::move(result.output);
        }
    }
    if (lastNvidia_) foldNvidiaSmi(*lastNvidia_, gpu);
    return gpu;
}

} // namespace havlorn
