#include "Havlorn/Model/Apps/ListingRows.h"

namespace havlorn {

QModelIndexList reorderedIndices(const QAbstractItemModel& model, const QModelIndexList& from,
                                 const std::vector<std::size_t>& before,
                                 const std::vector<std::size_t>& after, std::size_t count) {
    std::vector<int> where(count, -1);
    for (std::size_t r = 0; r < after.size(); ++r)
        where[after[r]] = int(r);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& p : from)
        to.push_back(model.index(where[before[std::size_t(p.row())]], p.column()));
    return to;
}

} // namespace havlorn
