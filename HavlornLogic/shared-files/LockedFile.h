// Shared files that several processes use at once (the command-line tool
// appends, the application drains and answers). Every read-modify-write runs
// inside withLockFile, which holds an exclusive flock on a sibling lock file;
// whole files are replaced atomically; logs grow by whole lines.
// Every later store (kill log, cleanup log, JSON store, ...) reuses these.
// Files in Havlorn's own folders are opened without following links and
// without waiting, and used only when they are regular files of the
// effective user: a link, FIFO, folder or stranger's file planted there is
// refused, never read through or written through (a process run as root
// would otherwise write wherever a link points).
// Thread-safe: each call opens its own descriptors; two threads exclude each
// other like two processes do.
#pragma once

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/foundation/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace havlorn {

// "agent-events.jsonl" -> "agent-events.lock"; a name without extension gets ".lock" added.
std::string lockFileName(std::string_view dataFileName);

// Creates dir (with parents; the last component 0700 when new), opens or
// creates dir/lockName (0600, as an own file: see above), takes LOCK_EX
// (blocking), runs body(dir), unlocks and closes whatever the body did.
// Throws: the folder-creation error unchanged; HavlornError code 513 when the
// lock file cannot be opened or is refused (no lock file, no body);
// HavlornError(System) when flock itself fails (the body does not run); or
// the body's exception.
void withLockFileImpl(std::string_view lockName, const std::filesystem::path& dir,
                      const std::function<void(const std::filesystem::path&)>& body);

// The lock file of withLockFile without the lock: dir created as there,
// dir/lockName opened or created (0600, as an own file) for reading and
// writing. Returns the descriptor, which the caller closes; throws as
// withLockFile does before its flock.
int openLockFile(std::string_view lockName, const std::filesystem::path& dir);

template <typename Body>
auto withLockFile(std::string_view lockName, const std::filesystem::path& dir, Body&& body)
    -> std::invoke_result_t<Body, const std::filesystem::path&> {
    using R = std::invoke_result_t<Body, const std::filesystem::path&>;
    if constexpr (std::is_void_v<R>) {
        withLockFileImpl(lockName, dir, [&](const std::filesystem::path& d) { body(d); });
    } else {
        std::optional<R> result;
        withLockFileImpl(lockName, dir, [&](const std::filesystem::path& d) { result.emplace(body(d)); });
        return std::move(*result);
    }
}

// Appends `line` (which must already end with '\n') to `path` while the
// caller holds the lock: an own file (see above; one name only, since it is
// written), 0600 when new. When the file's last byte is not a line feed (a
// writer died mid-line) the line starts on a fresh line, so the partial one
// cannot swallow it. Writes the whole line, retrying short writes and EINTR;
// on failure truncates the file back to its size before the append so no
// half line is left, then throws HavlornError(FileSystem) with the write's
// errno. An open failure or a refused file is code 513, with one line that
// names the file, and nothing is written.
void appendWholeLine(const std::filesystem::path& path, std::string_view line);

// Encodes nothing itself: takes the lock named after dataFileName in dir and
// appends one line (a '\n' is added when missing).
void appendLine(const std::filesystem::path& dir, std::string_view dataFileName, std::string_view line);

// Atomic whole-file replace: a temporary file (0600) in the same folder, all
// bytes written, fsync, rename over path, fsync of the folder. Readers see the
// old or the new file, never a partial one. The result is mode 0600 whatever
// the umask or the old file's mode. The folder must already exist.
// Throws HavlornError(FileSystem or FileWriteNoPermission) on failure; the
// temporary file is removed.
// The temporary file is ".<name>.tmp-<UUID>", locked (flock) while it is
// written. A writer killed mid-write leaves it behind, so each new one first
// removes the folder's own leftovers: regular files of the effective user
// with that form of name, untouched for staleTemporaryAge and not locked.
void atomicWrite(const std::filesystem::path& path, std::string_view bytes);

inline constexpr int staleTemporaryAge = 60; // seconds

// atomicWrite in pieces, for contents too large to hold at once: write()
// as often as needed, then commit() puts the file in place. Destroyed
// without a commit (a failure on the way), it removes its temporary file
// and the old file stays. Errors as atomicWrite's.
// Thread-safe: no; one owner.
class AtomicFile {
  public:
    // Creates the temporary file beside path (after the sweep above).
    explicit AtomicFile(std::filesystem::path path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    void write(std::string_view bytes);
    void commit();

  private:
    void flush();
    HavlornError failure(const char* what, int err);

    std::filesystem::path path_;
    std::filesystem::path folder_;
    std::filesystem::path temp_;
    UniqueFd fd_;
    std::string buffer_;
};

// Where an unreadable file is kept before anything replaces it:
// "<name>.bad-<time>" beside it (time as ISO 8601 without colons, e.g.
// settings.json.bad-2026-03-01T093000Z), with "-2", "-3"... when taken.
std::filesystem::path badCopyPath(const std::filesystem::path& file, Timestamp now);

// Keeps what is at `file` at badCopyPath and returns that path: an own
// regular file's bytes are copied (atomically, 0600); anything else (a link,
// a FIFO, a stranger's file) gets a second name there as it is, so a link's
// target is never copied and the path is never left empty for a moment.
// Throws HavlornError when neither works (a folder, nothing there), so the
// caller does not replace what it could not keep.
std::filesystem::path copyAside(const std::filesystem::path& file, Timestamp now);

// readBoundedFile of at most systemFileLimit, links followed. For system
// files (/proc, /sys); Havlorn's own files go through readStateFile, files of
// places Havlorn does not own through readBoundedFile with their kind's bound.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// What reading one of Havlorn's own files (settings, rules, ancestry, logs,
// inboxes) found. `problem` says why a file was refused, for one line to the
// user: "it is a symbolic link", "it belongs to another user (uid 65534)"...
struct StateFileRead {
    enum class Found { missing, read, refused };
    Found found = Found::missing;
    std::string bytes;
    std::string problem;
    // readStateTail only: the bytes before `bytes` that were left unread.
    std::uint64_t skipped = 0;
};

// Generous for every file Havlorn keeps; a larger one is refused rather than
// read into memory.
inline constexpr std::size_t stateFileLimit = std::size_t{64} << 20;

// Reads an own file (see above) of at most `limit` bytes. Missing means
// nothing at the path (or no folder); anything there that is not a readable
// regular file of the effective user is refused. Never waits, never throws.
StateFileRead readStateFile(const std::filesystem::path& path, std::size_t limit = stateFileLimit);
// readStateFile for a log that may outgrow `limit`: a larger file is read
// from its end, its last `limit` bytes from the first whole line on, and
// `skipped` says how many bytes before them were left unread. Never throws.
StateFileRead readStateTail(const std::filesystem::path& path, std::size_t limit = stateFileLimit);
// readStateFile for a file of any size, in bounded pieces: `line` gets each
// non-empty run of bytes between line feeds in file order (the last one
// also without its line feed), `whole` true. A line longer than `maxLine` is
// not held: it comes once, empty, with `whole` false. Never throws itself;
// an exception from `line` ends the read and passes on.
StateFileRead readStateLines(const std::filesystem::path& path,
                             const std::function<void(std::string_view line, bool whole)>& line,
                             std::size_t maxLine = stateFileLimit);
// readStateLines from the last line to the first, for a reader that wants
// the newest lines and may stop early: `line` returns false to stop. Lines
// appended after the read began are not seen. Never throws itself.
StateFileRead readStateLinesBackward(const std::filesystem::path& path,
                                     const std::function<bool(std::string_view line, bool whole)>& line,
                                     std::size_t maxLine = stateFileLimit);
// readStateFile's bytes, or nullopt when missing or refused.
std::optional<std::string> readStateBytes(const std::filesystem::path& path,
                                          std::size_t limit = stateFileLimit);

// A regular file of at most `limit` bytes, whole; nullopt when missing, not a
// regular file (a FIFO is never waited on, a device never read), larger than
// the limit (also when it grew while read) or unreadable. Symbolic links are
// followed only when asked. Every file of a place Havlorn does not own (a
// process's folders, another program's settings, anything in /tmp) is read
// this way, so a planted FIFO, device link or giant costs nothing.
// `error`, when given, gets why on nullopt: the open's errno, EISDIR for a
// folder, EINVAL for another kind of file, EFBIG when too large.
std::optional<std::string> readBoundedFile(const std::filesystem::path& path, std::size_t limit,
                                           bool followLinks, int* error = nullptr);
// Why readBoundedFile gave nullopt, for one line to the user: "it is a
// folder", "it is not a regular file (a FIFO, socket or device)", "it is
// larger than 4 MiB", else the system's words for `error`.
std::string boundedReadProblem(int error, std::size_t limit);
// The same with `path` relative to the open folder `dirFd`.
std::optional<std::string> readBoundedFileAt(int dirFd, const std::filesystem::path& path, std::size_t limit,
                                             bool followLinks, int* error = nullptr);

// Bounds of readBoundedFile for kinds of file that several readers share: far
// above any real one, far below what would hurt.
// HEAD, .git files, commondir, gitdir: a line each, a path at most.
inline constexpr std::size_t gitFileLimit = std::size_t{8} << 10;
// Other programs' settings and units, rule and signature files.
inline constexpr std::size_t configFileLimit = std::size_t{4} << 20;
// /proc and /sys.
inline constexpr std::size_t systemFileLimit = std::size_t{64} << 20;

// JSON Lines reading: split at every '\n', dropping empty pieces (a CR before
// the LF is left for the JSON reader, which treats it as white space).
std::vector<std::string_view> splitLines(std::string_view bytes);

} // namespace havlorn
