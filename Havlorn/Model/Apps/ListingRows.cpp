/*
 * Lets a view whose rows are positions in the apps listing keep its selection and repaint little
 * when the order or the sizes change. The functions keep no state of their own: the caller holds
 * `shown` and hands it back to changedRows at the next call.
 */
#include "Havlorn/Model/Apps/ListingRows.h"

namespace havlorn {

QModelIndexList reorderedIndices(const QAbstractItemModel& model, const QModelIndexList& from,
                                 const std::vector<std::size_t>& before,
                                 const std::vector<std::size_t>& after, std::size_t count) {
    // Inverts `after` into app to new row. With before {2, 0, 1} and after {0, 1, 2}, an index on
    // row 0 held app 2 and moves to row 2. Every value in `after` must be below `count`.
    std::vector<int> where(count, -1);
    for (std::size_t r = 0; r < after.size(); ++r)
        where[after[r]] = int(r);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& p : from)
        to.push_back(model.index(where[before[std::size_t(p.row())]], p.column()));
    return to;
}

bool sameApps(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b, std::size_t count) {
    if (a.size() != b.size()) return false;
    std::vector<bool> in(count, false);
    for (const std::size_t i : a) {
        if (i >= count || in[i]) return false;
        in[i] = true;
    }
    for (const std::size_t i : b) {
        if (i >= count || !in[i]) return false;
        // Unmarking makes a repeat in `b` fail: {0, 1} against {0, 0} stops at the second 0.
        in[i] = false;
    }
    return true;
}

std::vector<std::pair<int, int>> changedRows(const std::vector<std::size_t>& before,
                                             const std::vector<std::size_t>& after,
                                             std::vector<std::optional<std::uint64_t>>& shown,
                                             const std::vector<std::optional<std::uint64_t>>& sizes,
                                             bool all) {
    std::vector<std::pair<int, int>> runs;
    shown.resize(after.size());
    for (std::size_t r = 0; r < after.size(); ++r) {
        const std::optional<std::uint64_t> size = after[r] < sizes.size() ? sizes[after[r]] : std::nullopt;
        const bool changed = all || r >= before.size() || before[r] != after[r] || shown[r] != size;
        shown[r] = size;
        if (!changed) continue;
        // Neighbouring rows join one run: changed rows 1, 2 and 5 give {1, 2} and {5, 5}.
        if (!runs.empty() && runs.back().second == int(r) - 1)
            runs.back().second = int(r);
        else
            runs.emplace_back(int(r), int(r));
    }
    return runs;
}

} // namespace havlorn
