// One file the big-file finder found: its absolute path, size in bytes,
// modification time and the identity it had when it was listed. The big-file
// scanner makes them, the trash ledger moves them (only while the path still
// names that object), the big-file views list them.
// Thread-safe: plain value.
#pragma once

#include "HavlornCore/disk/FileIdentity.h"
#include "HavlornLogic/foundation/Time.h"

#include <cstdint>
#include <optional>
#include <string>

namespace havlorn {

struct BigFile {
    std::string path;
    std::int64_t size = 0;
    std::optional<Timestamp> modified;
    std::optional<FileIdentity> identity{};

    std::string name() const { return path.substr(path.rfind('/') + 1); }
    std::string folder() const {
        const auto slash = path.rfind('/');
        return slash == 0 ? "/" : path.substr(0, slash);
    }

    bool operator==(const BigFile&) const = default;
};

} // namespace havlorn
