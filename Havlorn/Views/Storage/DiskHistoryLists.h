// What the history views share: the saved scans (newest first) and the
// items in the Trash that can still be put back, read on the storage
// state's file pool each time the view shows (the files are unbounded), and
// the put back of one listed item, whose outcome text replaces its button.
// A note belongs to its entry, wherever a later read lists it, and is kept
// while the view lives.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/cleanup/CleanupLog.h"
#include "HavlornCore/cleanup/DiskHistory.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QBoxLayout;
class QPushButton;

namespace havlorn {

class AppState;

class DiskHistoryLists : public QWidget {
  public:
    const std::vector<DiskHistory::Row>& scans() const { return scans_; }
    const std::vector<CleanupLogEntry>& trashed() const { return trashed_; }
    // The put back's outcome for a listed entry, or null.
    const std::string* noteFor(const CleanupLogEntry& entry) const;
    // Finished reads so far.
    int loads() const { return loads_; }

    // Reads both lists again (also done on every show).
    void load();

  protected:
    // A view lists at most `trashLimit` items in the Trash.
    DiskHistoryLists(AppState& state, std::size_t trashLimit, QWidget* parent);
    void showEvent(QShowEvent* event) override;
    // Shows scans_, trashed_ and notes_.
    virtual void rebuild() = 0;
    void putBack(std::size_t position);
    // After the history was cleared.
    void forget();

    // How a view draws its Trash rows.
    struct TrashRowLook {
        QFont pathFont;
        QFont detailFont;
        int lineSpacing = 1; // between the path and the detail
        bool symbol = false; // the "trash" symbol leads the row
        QString button;
        QString buttonTip;
    };
    // One Trash row, read as one element: the symbol, the path (mono, cut in
    // the middle), the detail under it, and the note or a button that puts
    // the item back (the element's action).
    QWidget* trashRow(std::size_t position, const TrashRowLook& look, const QString& detail, QWidget* parent);
    static void clear(QBoxLayout* layout);

    AppState& state_;

  private:
    std::vector<DiskHistory::Row> scans_;
    std::vector<CleanupLogEntry> trashed_;
    std::vector<std::pair<CleanupLogEntry, std::string>> notes_;
    std::size_t trashLimit_;
    std::uint64_t generation_ = 0;
    int loads_ = 0;
};

} // namespace havlorn
