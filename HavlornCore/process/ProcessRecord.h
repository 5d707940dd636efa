// One process as one pass over the process table saw it, plus the run-state
// enumeration and the live facts the tree killer re-checks before a signal
// (LiveProcessState, ProcessInspecting). The reader (ProcessTableReader.h)
// fills records; every engine reads them. argv and environment are shared,
// immutable lists: records of one identity from pass to pass point at the one
// copy the reader's cache holds, and equality compares their contents.
// Thread-safe: plain values (the shared lists are never changed once built).
#pragma once

#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class ProcessTableReader;

enum class ProcessStatus { running, stopped, zombie, other };

std::string_view toString(ProcessStatus status);

// An optional, shared, immutable list of texts. Reads like
// std::optional<std::vector<std::string>>; copying it copies a pointer.
class SharedTextList {
  public:
    using List = std::vector<std::string>;

    SharedTextList() = default; // absent
    SharedTextList(std::nullopt_t) {}
    SharedTextList(List list) : list_(std::make_shared<const List>(std::move(list))) {}
    SharedTextList(std::initializer_list<std::string> list) : SharedTextList(List(list)) {}
    explicit SharedTextList(std::shared_ptr<const List> list) : list_(std::move(list)) {}
    SharedTextList(const std::optional<List>& list) {
        if (list) list_ = std::make_shared<const List>(*list);
    }

    bool has_value() const { return list_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // Precondition: has_value().
    const List& operator*() const { return *list_; }
    const List* operator->() const { return list_.get(); }
    // Throws std::bad_optional_access when absent.
    const List& value() const;
    std::optional<List> toOptional() const;
    const std::shared_ptr<const List>& shared() const { return list_; }

    // Absent equals absent; present lists compare by content.
    bool operator==(const SharedTextList& other) const;

  private:
    std::shared_ptr<const List> list_;
};

struct ProcessRecord {
    ProcessIdentity identity;
    std::int32_t ppid = 0;
    std::int32_t pgid = 0;
    std::uint32_t uid = 0; // effective user id
    ProcessStatus status = ProcessStatus::other;
    // The kernel's name (comm, or the executable's basename when comm was cut).
    std::string name;
    // Absent for other users' processes and when unreadable. Texts are the
    // kernel's bytes; whoever shows them or writes JSON repairs bad UTF-8.
    std::optional<std::string> path;
    SharedTextList argv;
    SharedTextList environment;     // absent exactly when argv is absent
    std::optional<std::string> cwd; // present only when details were read
    // Session leader with a controlling terminal (login shells).
    bool hasControllingTTY = false;
    std::uint64_t footprint = 0;    // bytes; 0 without details
    std::uint64_t residentSize = 0; // bytes; 0 without details

    std::int32_t pid() const { return identity.pid; }
    // argv joined with single spaces; name when argv is absent. Raw: mask
    // before showing or logging.
    std::string commandLine() const;
    // Seconds from the start to `at`; negative when `at` is before the start.
    double uptime(Timestamp at) const;

    // Fresh memory figures (kept when the read fails), and the cwd and the
    // arguments (with the executable) when absent, for the reader's own user
    // only; everything else is copied unchanged.
    ProcessRecord withDetails(const ProcessTableReader& reader) const;

    bool operator==(const ProcessRecord&) const = default;
};

// The live facts about a pid just before it is signalled.
struct LiveProcessState {
    std::uint64_t startTime = 0; // microseconds since 1970
    std::uint32_t uid = 0;
    std::int32_t pgid = 0;
    ProcessStatus status = ProcessStatus::other;
    std::optional<std::string> path;

    bool operator==(const LiveProcessState&) const = default;
};

// How the tree killer reads the live table. Implementations: the system
// inspector (ProcessTableReader.h) and fakes in tests.
class ProcessInspecting {
  public:
    virtual ~ProcessInspecting() = default;
    // The process that now holds pid, or nullopt when none can be read.
    virtual std::optional<LiveProcessState> state(std::int32_t pid) const = 0;
    // Pids now in the process group, in the order the system lists them.
    virtual std::vector<std::int32_t> members(std::int32_t groupID) const = 0;
};

} // namespace havlorn
