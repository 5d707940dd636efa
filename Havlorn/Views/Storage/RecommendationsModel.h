// The recommendations list as a tree: one top row per safety section (its
// title and figures), under it the item rows and the group rows, and under a
// group its items. Rebuilt from Recommendations when the result, the search,
// the filter or the settings change; ticks and growth only repaint.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/Recommendations.h"

#include <QAbstractItemModel>

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class RecommendationsModel : public QAbstractItemModel {
  public:
    enum class Kind { section, item, group };
    enum Role { KindRole = Qt::UserRole + 1, IDRole, FiguresRole };

    explicit RecommendationsModel(QObject* parent = nullptr);

    void setContent(Recommendations content);
    const Recommendations& content() const { return content_; }

    Kind kind(const QModelIndex& index) const;
    // The item of an item row; null for sections and groups.
    const DiskItem* item(const QModelIndex& index) const;
    const DiskItemGroup* group(const QModelIndex& index) const;
    const RecommendationGroup* section(const QModelIndex& index) const;
    QModelIndex indexOf(const std::string& id) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Node {
        Kind kind = Kind::section;
        int parent = -1;
        int row = 0;
        std::vector<int> children;
        std::size_t sectionIndex = 0;
        const DiskItem* item = nullptr;
        const DiskItemGroup* group = nullptr;
    };
    void build();

    Recommendations content_;
    std::vector<Node> nodes_;
    std::vector<int> top_;
};

} // namespace havlorn
