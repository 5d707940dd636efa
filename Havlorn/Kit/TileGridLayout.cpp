/*
 * Arranges the tiles in balanced rows of equal columns for a given width. columnsFor settles the
 * column count and place walks the rows with it; heightForWidth uses that walk only to measure,
 * setGeometry also to move the items, so both follow one calculation. All sizing works on shown(),
 * so a hidden tile leaves no gap. items_ owns its items until takeAt hands one to the caller.
 */
#include "Havlorn/Kit/TileGridLayout.h"

#include <QWidget>

#include <algorithm>

namespace havlorn {

TileGridLayout::TileGridLayout(QWidget* parent) : QLayout(parent) {}

TileGridLayout::~TileGridLayout() {
    // Deletes the layout items only; a widget item does not own its widget.
    for (QLayoutItem* item : items_)
        delete item;
}

void TileGridLayout::addItem(QLayoutItem* item) {
    items_.push_back(item);
    invalidate();
}

QLayoutItem* TileGridLayout::itemAt(int index) const {
    // Qt walks a layout by index until it gets nullptr, so an index past the end is an ordinary
    // call.
    return index >= 0 && index < count() ? items_[std::size_t(index)] : nullptr;
}

QLayoutItem* TileGridLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[std::size_t(index)];
    items_.erase(items_.begin() + index);
    invalidate();
    return item;
}

std::vector<QLayoutItem*> TileGridLayout::shown() const {
    std::vector<QLayoutItem*> out;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) out.push_back(item);
    return out;
}

int TileGridLayout::columnsFor(int width) const {
    const auto tiles = shown();
    const int n = int(tiles.size());
    if (n == 0) return 1;
    int widest = 0;
    for (QLayoutItem* item : tiles)
        widest = std::max(widest, item->sizeHint().width());
    const int gap = std::max(0, spacing());
    int columns = n;
    // Hints of 150 with a gap of 10 in a width of 500: four columns need 630, three need 470, so
    // the loop stops at three.
    while (columns > 1 && width - (columns - 1) * gap < columns * widest)
        --columns;
    // As many rows as that takes, filled evenly.
    const int rows = (n + columns - 1) / columns;
    // Five tiles with room for four make two rows, then (5 + 1) / 2 = 3 columns: three and two,
    // not four and one.
    return (n + rows - 1) / rows;
}

int TileGridLayout::place(const QRect& rect, bool apply) const {
    const auto tiles = shown();
    if (tiles.empty()) return 0;
    const int gap = std::max(0, spacing());
    const int columns = columnsFor(rect.width());
    const int room = std::max(0, rect.width() - (columns - 1) * gap);
    int y = rect.top();
    for (std::size_t first = 0; first < tiles.size(); first += std::size_t(columns)) {
        const std::size_t end = std::min(tiles.size(), first + std::size_t(columns));
        // Whole pixels: the first columns take what the division leaves over.
        const auto left = [&](std::size_t column) {
            return rect.left() + int(column) * gap + room * int(column) / columns;
        };
        int height = 0;
        for (std::size_t i = first; i < end; ++i) {
            // The distance to the next column's start less the gap. A room of 302 in three columns
            // gives 100, 101 and 101, ending exactly at the right edge.
            const int w = left(i - first + 1) - gap - left(i - first);
            QLayoutItem* item = tiles[i];
            const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : item->sizeHint().height();
            height = std::max({height, h, item->minimumSize().height()});
        }
        if (apply)
            for (std::size_t i = first; i < end; ++i) {
                const int x = left(i - first);
                tiles[i]->setGeometry(QRect(x, y, left(i - first + 1) - gap - x, height));
            }
        y += height + gap;
    }
    // Every row added a gap below itself; the last one is taken off again.
    return y - gap - rect.top();
}

int TileGridLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    return place(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize TileGridLayout::sizeHint() const {
    const auto tiles = shown();
    const QMargins m = contentsMargins();
    int width = 0;
    for (QLayoutItem* item : tiles)
        width += item->sizeHint().width();
    width += std::max(0, int(tiles.size()) - 1) * std::max(0, spacing()) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize TileGridLayout::minimumSize() const {
    const QMargins m = contentsMargins();
    int width = 0;
    for (QLayoutItem* item : shown())
        width = std::max(width, item->minimumSize().width());
    // One column is the narrowest arrangement. The height stays 0 because it depends on the width
    // and comes from heightForWidth.
    return {width + m.left() + m.right(), 0};
}

void TileGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    // contentsRect derives from the geometry the base class has just stored, so the base call goes
    // first.
    place(contentsRect(), true);
}

} // namespace havlorn
