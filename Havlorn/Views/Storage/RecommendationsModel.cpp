/*
 * Flattens nested recommendations into one vector of nodes that a Qt view can address. A model
 * index carries its node's position in `nodes_` as internal id, so kind, item, parent and data are
 * read by direct access, and parents and children refer to each other by those positions too. Item
 * and group nodes point into `content_`, which the model owns; both change together, inside a
 * model reset.
 */
#include "Havlorn/Views/Storage/RecommendationsModel.h"

#include "HavlornCore/disk/DiskSize.h"

namespace havlorn {

RecommendationsModel::RecommendationsModel(QObject* parent) : QAbstractItemModel(parent) {}

void RecommendationsModel::setContent(Recommendations content) {
    beginResetModel();
    content_ = std::move(content);
    // Only after the move, because the nodes store addresses of items inside `content_`. Indexes
    // held by views go stale at the same time, hence the reset around both steps.
    build();
    endResetModel();
}

void RecommendationsModel::build() {
    nodes_.clear();
    top_.clear();
    // Indices, never references: the vector grows while the tree is built.
    const auto add = [this](Node node) {
        std::vector<int>& siblings = node.parent < 0 ? top_ : nodes_[node.parent].children;
        node.row = static_cast<int>(siblings.size());
        const int id = static_cast<int>(nodes_.size());
        // Done before the node itself is added: `siblings` may lie inside `nodes_`, and growing
        // that vector could leave the reference dangling.
        siblings.push_back(id);
        nodes_.push_back(std::move(node));
        return id;
    };
    // For one section with a single item and a gathered pair, the nodes come out as 0 section, 1
    // item (row 0), 2 group (row 1), 3 and 4 members (rows 0 and 1 under node 2). `top_` is then
    // {0}, the section's children {1, 2} and the group's {3, 4}.
    for (std::size_t s = 0; s < content_.groups.size(); ++s) {
        const int section = add({Kind::section, -1, 0, {}, s, nullptr, nullptr});
        for (const DiskListRow& row : content_.groups[s].rows) {
            if (const auto* one = std::get_if<DiskItem>(&row.value)) {
                add({Kind::item, section, 0, {}, s, one, nullptr});
                continue;
            }
            const auto* gathered = &std::get<DiskItemGroup>(row.value);
            const int groupNode = add({Kind::group, section, 0, {}, s, nullptr, gathered});
            for (const DiskItem& member : gathered->items)
                add({Kind::item, groupNode, 0, {}, s, &member, nullptr});
        }
    }
}

RecommendationsModel::Kind RecommendationsModel::kind(const QModelIndex& index) const {
    // An invalid index also reads as a section, so a caller that must tell them apart tests
    // validity first.
    return index.isValid() ? nodes_[index.internalId()].kind : Kind::section;
}

const DiskItem* RecommendationsModel::item(const QModelIndex& index) const {
    return index.isValid() ? nodes_[index.internalId()].item : nullptr;
}

const DiskItemGroup* RecommendationsModel::group(const QModelIndex& index) const {
    return index.isValid() ? nodes_[index.internalId()].group : nullptr;
}

const RecommendationGroup* RecommendationsModel::section(const QModelIndex& index) const {
    if (!index.isValid() || nodes_[index.internalId()].kind != Kind::section) return nullptr;
    return &content_.groups[nodes_[index.internalId()].sectionIndex];
}

QModelIndex RecommendationsModel::indexOf(const std::string& id) const {
    // A linear scan in display order, members of groups included; the first match wins, and an id
    // that the filter or search left out gives an invalid index.
    for (std::size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].item && nodes_[i].item->id == id) return createIndex(nodes_[i].row, 0, i);
    return {};
}

QModelIndex RecommendationsModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    const std::vector<int>& siblings = parent.isValid() ? nodes_[parent.internalId()].children : top_;
    if (row >= static_cast<int>(siblings.size())) return {};
    return createIndex(row, 0, static_cast<quintptr>(siblings[row]));
}

QModelIndex RecommendationsModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    const int p = nodes_[child.internalId()].parent;
    if (p < 0) return {};
    // The row is the parent's place among its own siblings, not the child's: a member of a group
    // that sits second in its section gets a parent index with row 1.
    return createIndex(nodes_[p].row, 0, static_cast<quintptr>(p));
}

int RecommendationsModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention only column 0 has children.
    if (parent.column() > 0) return 0;
    return static_cast<int>((parent.isValid() ? nodes_[parent.internalId()].children : top_).size());
}

int RecommendationsModel::columnCount(const QModelIndex&) const { return 1; }

QVariant RecommendationsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const Node& node = nodes_[index.internalId()];
    switch (role) {
    case KindRole:
        return static_cast<int>(node.kind);
    case IDRole:
        if (node.item) return QString::fromStdString(node.item->id);
        if (node.group) return QString::fromStdString(node.group->id);
        // Section nodes carry neither item nor group, so the name of their safety level serves as
        // id.
        return QString::fromStdString(std::string(toString(content_.groups[node.sectionIndex].safety)));
    case FiguresRole:
        if (node.kind == Kind::section)
            return QString::fromStdString(content_.groups[node.sectionIndex].figures());
        return {};
    case Qt::DisplayRole:
        if (node.item) return QString::fromStdString(node.item->label);
        if (node.group) return QString::fromStdString(node.group->title);
        return QString::fromStdString(content_.groups[node.sectionIndex].title());
    case Qt::AccessibleTextRole:
        // The model knows nothing of ticks, so this text is the unticked wording; the row's
        // accessible element passes the real tick instead.
        if (node.item) return QString::fromStdString(node.item->accessibilityLabel(false));
        if (node.group)
            return QString::fromStdString(node.group->title + ", " +
                                          DiskSize::spoken(node.group->uniqueBytes()));
        return QString::fromStdString(content_.groups[node.sectionIndex].title() + ", " +
                                      content_.groups[node.sectionIndex].figures());
    default:
        return {};
    }
}

Qt::ItemFlags RecommendationsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Only items are selected: the inspector shows one item.
    return nodes_[index.internalId()].kind == Kind::item ? Qt::ItemIsEnabled | Qt::ItemIsSelectable
                                                         : Qt::ItemIsEnabled;
}

} // namespace havlorn
