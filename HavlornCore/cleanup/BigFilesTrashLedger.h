// Moves the big files the user ticked to the Trash one by one, each only
// while its path still names the object the scan listed, refusing with a
// sentence per file what must not move, and remembers the last batch in
// memory so one undo can put it back. Each moved file's identity (read right
// after the move) is kept beside the batch: undo puts back only the object
// that was trashed. Its user is the big-file finder's model.
// Not thread-safe: one owner calls trash and undo one at a time.
#pragma once

#include "HavlornCore/cleanup/BigFile.h"
#include "HavlornCore/disk/FileIdentity.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class FileTrashing {
  public:
    virtual ~FileTrashing() = default;
    // The item's new place in the Trash, moved only while the path still
    // names `expected` (else TrashError ESTALE); throws on failure.
    virtual std::string trash(const std::string& path, const FileIdentity& expected) = 0;
    // Moves an item back, making missing folders; never replaces; throws.
    virtual void move(const std::string& from, const std::string& to) = 0;
    // Something (a dangling link too) is at the path.
    virtual bool exists(const std::string& path) = 0;
};

class BigFilesSystemTrash : public FileTrashing {
  public:
    std::string trash(const std::string& path, const FileIdentity& expected) override;
    void move(const std::string& from, const std::string& to) override;
    bool exists(const std::string& path) override;
};

struct TrashedFile {
    std::string original;
    std::string inTrash;
    std::int64_t size = 0;
    bool operator==(const TrashedFile&) const = default;
};

struct PathFailure {
    std::string path;
    std::string reason;
    bool operator==(const PathFailure&) const = default;
};

struct TrashOutcome {
    std::vector<TrashedFile> moved;
    std::vector<PathFailure> failed;
    std::int64_t bytes() const;
};

struct RestoreOutcome {
    std::vector<std::string> restored;
    std::vector<PathFailure> failed;
};

class BigFilesTrashLedger {
  public:
    // The scanner's trashBlockReason: a sentence for what may not move.
    using BlockReason = std::function<std::optional<std::string>(const std::string& path)>;

    BigFilesTrashLedger(std::shared_ptr<FileTrashing> trasher, BlockReason blockReason)
        : trasher_(std::move(trasher)), blockReason_(std::move(blockReason)) {}

    TrashOutcome trash(const std::vector<BigFile>& files);
    RestoreOutcome undo();
    bool canUndo() const { return !last_.empty(); }
    const std::vector<TrashedFile>& last() const { return last_; }

    // "Not permitted" for EACCES and EPERM, else the error's own text.
    static std::string failureText(const std::exception& error);

  private:
    std::shared_ptr<FileTrashing> trasher_;
    BlockReason blockReason_;
    std::vector<TrashedFile> last_;
    std::vector<std::optional<FileIdentity>> identities_; // beside last_
};

} // namespace havlorn
