// Whether the application's own files (settings, rules, the kill log, the
// recorded ancestry, the MCP files) could be written, from whatever thread
// wrote them: a file that failed stays failed, with the reason, until a
// write of that file succeeds. The state shows the most recent failure that
// still holds.
// Thread-safe: one mutex.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class OwnFileWrites {
  public:
    void note(std::string_view file, std::optional<std::string> error);

    // Runs write() and notes how it went; false when it threw. What a failed
    // write lost is the caller's to judge: nothing is thrown on.
    template <typename Write> bool attempt(std::string_view file, Write&& write) {
        try {
            std::forward<Write>(write)();
        } catch (const std::exception& e) {
            note(file, e.what());
            return false;
        }
        note(file, std::nullopt);
        return true;
    }

    struct Now {
        // How many writes were noted so far: the state takes `problem` only
        // when this moved.
        std::uint64_t notes = 0;
        // Why the latest failed write that still holds failed; none while
        // every file was written.
        std::optional<std::string> problem;
    };
    Now now() const;

  private:
    struct Failure {
        std::uint64_t order = 0;
        std::string why;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Failure, std::less<>> failures_;
    std::uint64_t notes_ = 0;
};

} // namespace havlorn
