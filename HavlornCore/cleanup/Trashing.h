// Moving things to the user's Trash and back. The cleanup runner and the app
// uninstaller move through a `Trashing` (the system one is SystemTrash, the
// freedesktop Trash of linux/FreedesktopTrash); put back brings an item
// recorded in the cleanup log back out of a Trash's files/ folder, and only
// when it is still the object that was trashed and nothing took its place.
// Failures of a move are TrashError, a std::system_error carrying the failing
// call's errno: EACCES and EPERM mean "not permitted"; no usable Trash is
// ENOTSUP, another volume EXDEV, a changed item ESTALE, a mount inside the
// item EBUSY, a relative path EINVAL.
// Thread-safe: SystemTrash and PutBack keep no state.
#pragma once

#include "HavlornCore/disk/FileIdentity.h"

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>

namespace havlorn {

// what() is the sentence alone, without the system's text appended.
class TrashError : public std::system_error {
  public:
    TrashError(int err, std::string message)
        : std::system_error(err, std::generic_category(), message), message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

  private:
    std::string message_;
};

class Trashing {
  public:
    virtual ~Trashing() = default;
    // Moves the item at an absolute path to the Trash; returns where it now
    // lies. Throws TrashError; the item stays where it was.
    virtual std::string trash(const std::string& path) = 0;
    // Moves only while the item is still `expected`, else TrashError ESTALE.
    // This default compares just before the move; the system Trash compares
    // under the parent it opened, so a swap in between is caught too.
    virtual std::string trash(const std::string& path, const FileIdentity& expected);
};

class SystemTrash : public Trashing {
  public:
    std::string trash(const std::string& path) override;
    std::string trash(const std::string& path, const FileIdentity& expected) override;
};

inline std::string Trashing::trash(const std::string& path, const FileIdentity& expected) {
    if (FileIdentity::of(path) != expected) throw TrashError(ESTALE, "Changed since the scan");
    return trash(path);
}

namespace PutBack {

struct Outcome {
    enum class Kind { failed, restored, notInTrash, pathTaken };
    Kind kind = Kind::failed;
    std::string failure; // failed only: the system's description

    static Outcome failed(std::string text) { return {Kind::failed, std::move(text)}; }
    static Outcome restored() { return {Kind::restored, {}}; }
    static Outcome notInTrash() { return {Kind::notInTrash, {}}; }
    static Outcome pathTaken() { return {Kind::pathTaken, {}}; }

    // The sentence the storage window shows.
    std::string message() const;

    bool operator==(const Outcome&) const = default;
};

// `trashed` must be an entry of a Trash's files/ folder (the log is
// user-editable); without an identity, when what lies there is another
// object (FileIdentity::matches) or when a folder on the way back is a link
// now, nothing moves. Never throws.
Outcome restore(const std::string& trashed, const std::string& original,
                const std::optional<FileIdentity>& identity);

} // namespace PutBack
} // namespace havlorn
