// The storage workspace's History pane: "Moved to the Trash" (the newest
// 100 items that can still be put back, each with Put Back) over "Scans"
// (every saved scan, newest first, with its count, size and free space).
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Views/Storage/DiskHistoryLists.h"

class QVBoxLayout;

namespace havlorn {

class StorageHistoryView : public DiskHistoryLists {
  public:
    explicit StorageHistoryView(AppState& state, QWidget* parent = nullptr);

    static constexpr std::size_t trashLimit = 100;

  protected:
    void rebuild() override;

  private:
    QVBoxLayout* trashRows_;
    QVBoxLayout* scanRows_;
};

} // namespace havlorn
