/*
 * Fills a stamp from one stat or lstat call, folding the modification time's seconds and
 * nanoseconds into a single count: 2 s and 5 ns become 2,000,000,005.
 */
#include "HavlornLogic/shared-files/FileStamp.h"

#include <sys/stat.h>

namespace havlorn {

std::optional<FileStamp> FileStamp::of(const std::filesystem::path& path, bool followLinks) {
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return std::nullopt;
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::uint64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

} // namespace havlorn
