// One shared data file whose writers serialise on the sibling lock file
// "<name>.lock" (cleanup.jsonl.lock, disk-history.csv.lock): an append is one
// write in append mode, a rewrite an atomic replacement (0600), both under
// the exclusive lock; readers take no lock. Built on the foundation's locked
// files. Errors: HavlornError — FileWriteNoPermission when the lock or data
// file cannot be opened, FileWriteOutOfSpace when the write fails or falls
// short (the file is cut back, so no half line stays), or the folder error.
// Thread-safe: holds only its path.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

class LockedFile {
  public:
    explicit LockedFile(std::filesystem::path url) : url_(std::move(url)) {}

    const std::filesystem::path& url() const { return url_; }
    std::string lockName() const { return url_.filename().string() + ".lock"; }

    void append(std::string_view bytes) const;
    void rewrite(std::string_view bytes) const;
    // Read-modify-write forms: the bytes are made while the lock is held, so
    // a writer that decides from the file's content loses no other write.
    // A rewrite whose maker returns none leaves the file untouched.
    void append(const std::function<std::string()>& bytesUnderLock) const;
    void rewrite(const std::function<std::optional<std::string>()>& contentUnderLock) const;

  private:
    std::filesystem::path url_;
};

} // namespace havlorn
