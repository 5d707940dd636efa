// Kill claims as open-file-description locks on one byte per pid of a lock
// file (killlog.jsonl.claims beside the kill log): one descriptor per kill
// however large the tree, released by the kernel when the kill closes it or
// its program ends, so a stop that dies leaves no claim behind. A pid reused
// by another process shares the byte; that only makes one stop wait.
// Thread-safe: each session opens its own descriptor; two sessions of one
// program exclude each other as two programs do.
#pragma once

#include "HavlornCore/control/KillClaims.h"

#include <filesystem>
#include <string_view>

namespace havlorn {

class FileKillClaims final : public KillClaims {
  public:
    static constexpr std::string_view fileName = "killlog.jsonl.claims";

    // `folder` is the kill log's; it is made when missing.
    explicit FileKillClaims(std::filesystem::path folder);

    // nullptr when the file cannot be opened (or is refused: a link, a
    // stranger's file).
    std::unique_ptr<Session> begin() const override;

  private:
    std::filesystem::path folder_;
};

} // namespace havlorn
