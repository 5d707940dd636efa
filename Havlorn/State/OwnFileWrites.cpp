/*
 * Keeps at most one failure per file, stamped with the running count of notes, so that now() can
 * pick the newest one still standing.
 */
#include "Havlorn/State/OwnFileWrites.h"

namespace havlorn {

void OwnFileWrites::note(std::string_view file, std::optional<std::string> error) {
    const std::lock_guard lock(mutex_);
    ++notes_;
    if (!error) {
        if (const auto it = failures_.find(file); it != failures_.end()) failures_.erase(it);
        return;
    }
    auto& failure = failures_[std::string(file)];
    // A repeated failure takes a new stamp and reason, so it becomes the latest problem again.
    failure.order = notes_;
    failure.why = std::move(*error);
}

OwnFileWrites::Now OwnFileWrites::now() const {
    const std::lock_guard lock(mutex_);
    const Failure* latest = nullptr;
    for (const auto& [file, failure] : failures_)
        if (!latest || failure.order > latest->order) latest = &failure;
    return {notes_, latest ? std::optional<std::string>(latest->why) : std::nullopt};
}

} // namespace havlorn
