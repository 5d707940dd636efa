// A column of row widgets kept by row key: applying a new list updates the
// rows that stay, makes the new ones, deletes the gone ones and moves rows
// into the list's order, so a refresh every 2 s never recreates a widget
// that is still shown.
// Thread-safety: GUI thread.
#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace havlorn {

template <typename W> class KeyedRows {
  public:
    explicit KeyedRows(QVBoxLayout* column, int firstIndex = 0) : column_(column), first_(firstIndex) {}

    // make(index) builds the row of items[index]; update(widget, index) refreshes a kept one.
    template <typename Item>
    void apply(const std::vector<Item>& items, const std::function<std::string(const Item&)>& keyOf,
               const std::function<W*(const Item&)>& make,
               const std::function<void(W*, const Item&)>& update) {
        std::map<std::string, W*> next;
        std::vector<W*> order;
        order.reserve(items.size());
        for (const auto& item : items) {
            const auto key = keyOf(item);
            if (next.contains(key)) continue; // equal keys: the first row stands for both
            W* widget = nullptr;
            if (auto it = rows_.find(key); it != rows_.end()) {
                widget = it->second;
                rows_.erase(it);
                update(widget, item);
            } else {
                widget = make(item);
            }
            next.emplace(key, widget);
            order.push_back(widget);
        }
        for (auto& [key, widget] : rows_)
            delete widget;
        rows_ = std::move(next);
        // Rows already in order (other widgets between them aside) are not
        // touched: moving one lays the whole column out again.
        std::vector<W*> current;
        current.reserve(order.size());
        for (int i = 0; i < column_->count(); ++i)
            if (auto* w = dynamic_cast<W*>(column_->itemAt(i)->widget())) current.push_back(w);
        if (current != order) {
            for (auto* widget : order)
                column_->removeWidget(widget);
            for (int i = 0; i < static_cast<int>(order.size()); ++i)
                column_->insertWidget(first_ + i, order[static_cast<std::size_t>(i)]);
        }
        order_ = std::move(order);
    }

    W* row(const std::string& key) const {
        const auto it = rows_.find(key);
        return it == rows_.end() ? nullptr : it->second;
    }
    const std::vector<W*>& rows() const { return order_; }
    std::size_t size() const { return order_.size(); }

  private:
    QVBoxLayout* column_;
    int first_;
    std::map<std::string, W*> rows_;
    std::vector<W*> order_;
};

} // namespace havlorn
