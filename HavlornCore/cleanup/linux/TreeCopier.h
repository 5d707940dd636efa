// Copies a file or folder tree for the archiver: regular files byte for byte
// (copy_file_range, read/write where the file systems cannot), folders with
// their modes, links as links; FIFOs, sockets and devices are skipped and
// never opened (a FIFO would block the run). An existing destination is
// refused (EEXIST); nothing is ever overwritten.
// Thread-safe: no shared state.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace havlorn {

struct CopySyscalls {
    // copy_file_range(2) between two descriptors at their offsets.
    std::function<ssize_t(int in, int out, size_t length)> copyFileRange;
    static CopySyscalls system();
};

// Throws std::system_error with the failing call's errno; a partial copy stays.
void copyTree(const std::string& from, const std::string& to,
              const CopySyscalls& calls = CopySyscalls::system());

} // namespace havlorn
