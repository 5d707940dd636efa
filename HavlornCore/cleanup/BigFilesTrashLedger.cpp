/*
 * Refusals and exceptions for one file become entries in the outcome's failed list, so the rest of
 * the batch still runs. A call to trash replaces the remembered batch, and undo shrinks it to the
 * items whose move back threw. The batch and its identities are parallel vectors read with one
 * index, so whatever is added to or dropped from one must be matched in the other.
 */
#include "HavlornCore/cleanup/BigFilesTrashLedger.h"

#include "HavlornCore/cleanup/Trashing.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

namespace havlorn {

// The sum sticks at the largest 64-bit value instead of overflowing, and a negative size counts as
// 0: sizes 5, -3 and 10 give 15.
std::int64_t TrashOutcome::bytes() const {
    std::int64_t sum = 0;
    for (const auto& f : moved)
        sum = f.size > std::numeric_limits<std::int64_t>::max() - sum
                  ? std::numeric_limits<std::int64_t>::max()
                  : sum + std::max<std::int64_t>(f.size, 0);
    return sum;
}

// The category is tested with the number because the same value can mean something else in another
// error category.
std::string BigFilesTrashLedger::failureText(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const int err = system->code().value();
        if (system->code().category() == std::generic_category() && (err == EACCES || err == EPERM))
            return "Not permitted";
    }
    return error.what();
}

TrashOutcome BigFilesTrashLedger::trash(const std::vector<BigFile>& files) {
    TrashOutcome out;
    std::vector<std::optional<FileIdentity>> identities;
    for (const auto& file : files) {
        // An empty blockReason_ refuses nothing; calling an empty std::function would throw.
        if (auto reason = blockReason_ ? blockReason_(file.path) : std::nullopt) {
            out.failed.push_back({file.path, std::move(*reason)});
            continue;
        }
        if (!trasher_->exists(file.path)) {
            out.failed.push_back({file.path, "Already gone"});
            continue;
        }
        try {
            // The listed object, not whatever the path names now: a folder
            // above it swapped for a link must not bring an outside file.
            if (!file.identity) throw TrashError(ESTALE, "Changed since the scan");
            const std::string inTrash = trasher_->trash(file.path, *file.identity);
            out.moved.push_back({file.path, inTrash, file.size});
            identities.push_back(FileIdentity::of(inTrash));
        } catch (const std::exception& e) {
            out.failed.push_back({file.path, failureText(e)});
        }
    }
    // Replaced even when nothing moved: the earlier batch can then no longer be undone, and
    // canUndo turns false.
    last_ = out.moved;
    identities_ = std::move(identities);
    return out;
}

RestoreOutcome BigFilesTrashLedger::undo() {
    RestoreOutcome out;
    std::vector<TrashedFile> kept;
    std::vector<std::optional<FileIdentity>> keptIdentities;
    for (std::size_t i = 0; i < last_.size(); ++i) {
        const auto& t = last_[i];
        // Checked before the Trash side, so an occupied original path is reported as such even if
        // the trashed item is gone too. The entry is not kept, so a second undo won't try it
        // again.
        if (trasher_->exists(t.original)) {
            out.failed.push_back({t.original, "Something new is at the original path"});
            continue;
        }
        // Gone, or another object under that name: not ours to move.
        if (!trasher_->exists(t.inTrash) ||
            (identities_[i] && FileIdentity::of(t.inTrash) != identities_[i])) {
            out.failed.push_back({t.original, "No longer in the Trash"});
            continue;
        }
        try {
            trasher_->move(t.inTrash, t.original);
            out.restored.push_back(t.original);
        } catch (const std::exception& e) {
            out.failed.push_back({t.original, failureText(e)});
            // Only a move that threw stays in the batch, with its identity, so undo can be called
            // again for it.
            kept.push_back(t);
            keptIdentities.push_back(identities_[i]);
        }
    }
    last_ = std::move(kept);
    identities_ = std::move(keptIdentities);
    return out;
}

} // namespace havlorn
