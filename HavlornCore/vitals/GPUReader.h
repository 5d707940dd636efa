// The graphics accelerators: amdgpu's gpu_busy_percent and
// mem_info_vram_used under <sys>/class/drm/card*/device (a card whose
// power/runtime_status is "suspended" is skipped: reading it would wake it),
// and NVIDIA cards through `nvidia-smi` when that program exists. Starting
// nvidia-smi costs a process, so it runs only when the caller asks
// (every third monitor tick) with a 2 s limit; its last answer is merged
// into the reads in between. Utilisation is the highest, memory the sum, the
// name that of the last card with statistics.
// Thread-safety: one caller at a time (the monitor's read phase).
#pragma once

#include "HavlornCore/system/CommandRunning.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class GPUReader {
  public:
    struct GPU {
        std::string name = "GPU";
        double utilization = 0;        // percent
        std::uint64_t memoryInUse = 0; // bytes
        bool available = false;
        bool operator==(const GPU&) const = default;
    };

    static constexpr double toolTimeout = 2.0;

    // `runner` null: NVIDIA cards are not asked.
    explicit GPUReader(std::filesystem::path sysRoot = "/sys", CommandRunning* runner = nullptr,
                       std::filesystem::path nvidiaSmi = "/usr/bin/nvidia-smi");

    // askTools: run nvidia-smi now; otherwise reuse its last answer.
    GPU read(bool askTools);

    // The cards of `nvidia-smi --query-gpu=name,utilization.gpu,memory.used
    // --format=csv,noheader,nounits` (memory in MiB) folded into `into`;
    // lines that do not parse are skipped. False when no line parsed.
    static bool foldNvidiaSmi(std::string_view output, GPU& into);

  private:
    std::filesystem::path sysRoot_;
    CommandRunning* runner_;
    std::filesystem::path nvidiaSmi_;
    std::optional<std::string> lastNvidia_;
};

} // namespace havlorn
