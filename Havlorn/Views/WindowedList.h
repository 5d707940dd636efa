// A column of keyed rows where only the rows the scroll area shows (and two
// beyond each edge) have a widget, with the open row's detail under it. Row
// widgets are reused by key and, for new keys, by position, and placed at
// the top their index gives; a row's height comes from the subclass, so no
// widget is needed to lay out the whole list. Hundreds of rows would
// otherwise be hundreds of row widgets laid out, shown and updated on every
// pass. A new selection is scrolled into view (with its detail when it is the
// open row) by the nearest scroll area above. Assistive technology still sees
// every row: a row without a widget stands in with its name and its action.
// Subclasses make and fill the row widgets and measure the rows.
// Thread-safety: GUI thread.
#pragma once

#include <QAccessible>
#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

class RowDetailView;

class WindowedList : public QWidget {
  public:
    ~WindowedList() override;

    // The panel under the open row; made on first use.
    RowDetailView* detail();
    RowDetailView* detail() const { return detail_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // A hidden row kept to measure others holds a real row's object names
    // (its kill tile's among them): clear them, so a name finds the row on show.
    static void unnameProbe(QWidget* probe);

  protected:
    // `hiddenExtent`: how far down a list that is not shown yet makes rows,
    // so its first paint finds them ready.
    WindowedList(int hiddenExtent, QWidget* parent);

    // A new list: `keys` unique and in order; the selected and the open row by key.
    void setRows(std::vector<std::string> keys, std::optional<std::string> selection,
                 std::optional<std::string> expanded);
    const std::vector<std::string>& keys() const { return keys_; }
    // The widget of `key` while it has one (it is in or near the shown part).
    QWidget* widgetFor(const std::string& key) const;
    // The heights changed without a new list (a font, a new measure).
    void relayout();

    virtual QWidget* makeRow(std::size_t index) = 0;
    virtual void fillRow(QWidget* row, std::size_t index) = 0;
    virtual int rowHeight(std::size_t index, int width) const = 0;
    virtual int rowMinimumWidth() const = 0;
    virtual int rowWidthHint() const = 0;
    // What assistive technology reads for a row without a widget, and the
    // actions it offers: the row widget's own.
    virtual QString rowAccessibleName(std::size_t index) const = 0;
    virtual QStringList rowActionNames() const { return {}; }
    virtual void runRowAction(std::size_t /*index*/, const QString& /*name*/) {}

    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class WindowedListAccessible;
    friend class WindowedRowAccessible;
    struct Slot {
        std::string key;
        QWidget* view;
    };
    int detailHeight(int width) const;
    // The rows' tops at the current width, the open row's detail left out.
    const std::vector<int>& tops() const;
    int top(std::size_t index, int detailBlock) const;
    int listHeight(int width, int detail) const;
    void watchAncestors();
    void place();
    // Scrolls the selected row into view; stays pending while the layout above has yet to
    // make room for it (tried again on the next resize there).
    void reveal();
    // The interface of the row `key`: its widget's, or a stand-in.
    QAccessibleInterface* accessibleRow(const std::string& key) const;
    // The rows and the open detail as assistive technology lists them.
    std::vector<QAccessibleInterface*> accessibleChildren() const;
    QRect rowRect(std::size_t index) const;

    int hiddenExtent_;
    std::vector<std::string> keys_;
    std::optional<std::string> selection_;
    std::optional<std::size_t> expandedIndex_;
    std::vector<Slot> slots_;
    RowDetailView* detail_ = nullptr;
    std::vector<QPointer<QWidget>> ancestors_;
    mutable std::vector<int> tops_;
    mutable int topsWidth_ = -1;
    int hintHeight_ = -1;
    bool placing_ = false;
    bool revealPending_ = false;
    // Stand-ins by row key, registered with QAccessible.
    mutable std::map<std::string, QAccessible::Id> standIns_;
};

} // namespace havlorn
