// The /proc implementation of ProcessTableReader. Holds one open descriptor of
// the /proc root and reads every file with openat on it (no path building
// from the root, no iostreams). Start times use the per-boot pinned btime,
// read once at construction. On the real /proc another user's process is
// told by its folder's owner, without status. Other layers that walk /proc
// (socket owners) may reuse directoryFD() for their own openat calls.
// Thread-safe: the descriptor is only used with *at calls; buffers are per thread.
#pragma once

#include "HavlornCore/process/ProcessTableReader.h"

#include <string_view>

namespace havlorn {

class ProcFsProcessTable final : public ProcessTableReader {
  public:
    // Opens config.procRoot; an unopenable root gives a reader that sees no process.
    explicit ProcFsProcessTable(ProcessTableConfig config);
    ~ProcFsProcessTable() override;
    ProcFsProcessTable(const ProcFsProcessTable&) = delete;
    ProcFsProcessTable& operator=(const ProcFsProcessTable&) = delete;

    const ProcessTableConfig& config() const override { return config_; }
    std::vector<std::int32_t> allPIDs() const override;
    std::optional<ProcessKernelInfo> info(std::int32_t pid) const override;
    std::optional<std::string> path(std::int32_t pid) const override;
    std::optional<ProcessArguments> arguments(std::int32_t pid) const override;
    std::optional<std::string> cwd(std::int32_t pid) const override;
    std::optional<ProcessCounters> counters(std::int32_t pid) const override;
    std::optional<std::uint64_t> writeBytes(std::int32_t pid) const override;

    // The open /proc root (-1 when it could not be opened).
    int directoryFD() const { return dirFD_; }
    // The btime start times are counted from (seconds since 1970).
    std::uint64_t bootTime() const { return bootTime_; }
    // <pid>/<name> for a file the kernel makes whole in one read (stat,
    // statm, status, io, cgroup), viewed in a per-thread buffer that the next
    // readFile on the same thread reuses; nullopt when gone or unreadable.
    std::optional<std::string_view> readFile(std::int32_t pid, const char* name) const;

  private:
    std::optional<std::string> link(std::int32_t pid, const char* name) const;
    // The owner of <pid> on the real /proc; nullopt elsewhere or when gone.
    std::optional<std::uint32_t> folderOwner(std::int32_t pid) const;

    ProcessTableConfig config_;
    int dirFD_ = -1;
    bool realProc_ = false;
    std::uint64_t bootTime_ = 0;
};

} // namespace havlorn
