/*
 * Runs both kinds of append and rewrite under the sibling lock, with the fixed-bytes overloads
 * wrapping their argument in a callable so there is one locked path for each operation.
 */
#include "HavlornCore/cleanup/LockedFile.h"

#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn {

void LockedFile::append(std::string_view bytes) const {
    append([&] { return std::string(bytes); });
}

void LockedFile::append(const std::function<std::string()>& bytesUnderLock) const {
    withLockFile(lockName(), url_.parent_path(), [&](const std::filesystem::path&) {
        // Made outside the try, so an error thrown by the maker keeps its own code; only a
        // FileSystem error from the write becomes FileWriteOutOfSpace.
        const std::string bytes = bytesUnderLock();
        try {
            appendWholeLine(url_, bytes);
        } catch (const HavlornError& e) {
            if (e.code() != ErrorCode::FileSystem) throw;
            throw HavlornError(ErrorCode::FileWriteOutOfSpace, e.what(), e.errnoValue());
        }
    });
}

void LockedFile::rewrite(std::string_view bytes) const {
    rewrite([&] { return std::optional<std::string>(bytes); });
}

void LockedFile::rewrite(const std::function<std::optional<std::string>()>& contentUnderLock) const {
    withLockFile(lockName(), url_.parent_path(), [&](const std::filesystem::path&) {
        if (const auto content = contentUnderLock()) atomicWrite(url_, *content);
    });
}

} // namespace havlorn
