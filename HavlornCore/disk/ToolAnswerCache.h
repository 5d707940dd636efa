// ToolAnswerCache: the tool locator's answers kept for a day in a small JSON
// file, so a scan that follows another starts none of the tools it asked
// before. An answer is stored under a key the locator makes from everything
// the answer depends on (the question, the tool's resolved program file and
// its version stamp, the variables and configuration files the tool reads):
// any change there is another key, so the tool is asked again.
// The file lives in the user's runtime folder ($XDG_RUNTIME_DIR/havlorn,
// 0700), which the system empties at logout and which is never the home
// folder. It is read as a bounded regular file and replaced atomically; a
// missing, damaged or foreign file is an empty cache, and a failed write only
// loses the saving.
// Thread-safety: none of its own; ToolLocator calls it under its lock.
#pragma once

#include "HavlornLogic/foundation/Time.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace havlorn {

class ToolAnswerCache {
  public:
    static constexpr double lifetime = 86400.0;
    static constexpr std::string_view fileName = "tool-lookups.json";

    explicit ToolAnswerCache(std::filesystem::path file, std::function<Timestamp()> clock = &Timestamp::now);

    // $XDG_RUNTIME_DIR/havlorn/tool-lookups.json when the runtime folder is
    // set, absolute, this user's and closed to others; nullopt otherwise
    // (answers then last only as long as the locator).
    static std::optional<std::filesystem::path> defaultFile();

    // The answer stored under key less than `lifetime` ago.
    std::optional<std::string> find(const std::string& key) const;
    // Stores an answer, drops the expired ones, and writes the file; creates
    // its folder (0700) when missing. Never throws.
    void store(const std::string& key, const std::string& answer) const;

    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
    std::function<Timestamp()> clock_;
};

} // namespace havlorn
