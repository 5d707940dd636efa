/*
 * Turns a claim on a pid into a non-blocking write lock on one byte of a shared file, made through
 * the descriptor that begin opens and the session owns, so closing it drops the session's claims
 * together.
 */
#include "HavlornCore/control/linux/FileKillClaims.h"

#include "HavlornLogic/foundation/UniqueFd.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cerrno>
#include <fcntl.h>

namespace havlorn {

namespace {

class FileSession final : public KillClaims::Session {
  public:
    explicit FileSession(int fd) : fd_(fd) {}

    KillClaims::Claim claim(std::int32_t pid) override {
        if (pid < 0) return KillClaims::Claim::unavailable;
        // Zeroed because F_OFD_SETLK fails with EINVAL unless l_pid is 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        // The byte may lie past the end of the file: pid 4321 locks byte 4321 with nothing
        // written.
        lock.l_start = pid;
        lock.l_len = 1;
        int rc;
        do {
            rc = ::fcntl(fd_.get(), F_OFD_SETLK, &lock);
        } while (rc != 0 && errno == EINTR);
        if (rc == 0) return KillClaims::Claim::claimed;
        // A file system without these locks answers otherwise: no claims there.
        return errno == EAGAIN || errno == EACCES ? KillClaims::Claim::busy : KillClaims::Claim::unavailable;
    }

  private:
    UniqueFd fd_;
};

} // namespace

FileKillClaims::FileKillClaims(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::unique_ptr<KillClaims::Session> FileKillClaims::begin() const {
    try {
        return std::make_unique<FileSession>(openLockFile(fileName, folder_));
    } catch (const std::exception&) {
        // TreeKiller::kill takes a null session as no claims and goes on.
        return nullptr;
    }
}

} // namespace havlorn
