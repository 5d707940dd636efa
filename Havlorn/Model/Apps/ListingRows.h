// Rows that are indices into the apps listing, as the apps list and the
// installed grid keep them.
// Thread-safety: GUI thread (it reads a model's indices).
#pragma once

#include <QAbstractItemModel>

#include <cstddef>
#include <vector>

namespace havlorn {

// Where each of `from` (persistent indices of `model`) goes when its rows
// change from `before` to `after`, the same listing indices (of `count`) in
// a new order: a model that only reorders keeps its selection on its app.
QModelIndexList reorderedIndices(const QAbstractItemModel& model, const QModelIndexList& from,
                                 const std::vector<std::size_t>& before,
                                 const std::vector<std::size_t>& after, std::size_t count);

} // namespace havlorn
