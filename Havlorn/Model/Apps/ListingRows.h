// Rows that are indices into the apps listing, as the apps list and the
// installed grid keep them.
// Thread-safety: GUI thread (it reads a model's indices).
#pragma once

#include <QAbstractItemModel>
#include <QAbstractListModel>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace havlorn {

// A list model that answers index() with one count: the base asks for the row
// and the column count each time, and a view's layout asks for every row's
// index.
class CountedListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override {
        if (parent.isValid() || column != 0 || row < 0 || row >= rowCount()) return {};
        return createIndex(row, column);
    }
};

// Where each of `from` (persistent indices of `model`) goes when its rows
// change from `before` to `after`, the same listing indices (of `count`) in
// a new order: a model that only reorders keeps its selection on its app.
QModelIndexList reorderedIndices(const QAbstractItemModel& model, const QModelIndexList& from,
                                 const std::vector<std::size_t>& before,
                                 const std::vector<std::size_t>& after, std::size_t count);

// Whether `a` and `b` hold the same listing indices (of `count`), each once.
bool sameApps(const std::vector<std::size_t>& a, const std::vector<std::size_t>& b, std::size_t count);

// The runs of rows, first and last, that show another app than `before` had
// there or another size than `shown` holds for them (every row when `all`),
// from `sizes`, each listed app's size; `shown` then holds the rows' sizes.
// A batch of sizes changes a few rows in sight: only those are painted again.
std::vector<std::pair<int, int>> changedRows(const std::vector<std::size_t>& before,
                                             const std::vector<std::size_t>& after,
                                             std::vector<std::optional<std::uint64_t>>& shown,
                                             const std::vector<std::optional<std::uint64_t>>& sizes,
                                             bool all);

} // namespace havlorn
