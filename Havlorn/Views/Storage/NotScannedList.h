// The storage workspace's pane of the places the last scan left out: one
// row per place in the result's order, its "~" path and why; a place left
// out until the user includes it carries "Include…", which asks the
// workspace to raise the folder question. With nothing left out, a message
// over the empty list says so.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/disk/DiskScanResult.h"

#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace havlorn {

class StorageMessage;

class NotScannedList : public QWidget {
  public:
    NotScannedList(const DiskScanResult& result, std::function<void()> include, QWidget* parent = nullptr);
    void setResult(const DiskScanResult& result);

    StorageMessage* message() const { return message_; }
    QVBoxLayout* rows() const { return rows_; }

    static constexpr const char* includeTitle = "Include\u2026";

  private:
    std::function<void()> include_;
    QVBoxLayout* rows_;
    StorageMessage* message_;
};

} // namespace havlorn
