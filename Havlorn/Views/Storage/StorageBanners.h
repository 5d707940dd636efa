// The notices over the storage content while a result is on show, one card
// each and in this order: a scan running (its progress and Stop), a scan
// that stopped early, folders that couldn't be read, and a scan the history
// couldn't keep. With none of them the column is hidden and takes no room.
// Thread-safety: GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/Model/Storage/StorageTexts.h"
#endif

#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace havlorn {

class DiskState;
class Label;

class StorageBanners : public QWidget {
  public:
    explicit StorageBanners(DiskState& disk, QWidget* parent = nullptr);
    const StorageBannerFlags& flags() const { return flags_; }
    // The banners' texts, top to bottom.
    QStringList texts() const;
    QPushButton* stopButton() const { return stop_; }

  private:
    void refresh();
    QWidget* banner(QWidget* mark, Label** text, QPushButton* control = nullptr);

    DiskState& disk_;
    StorageBannerFlags flags_;
    bool built_ = false;
    QVBoxLayout* column_;
    QWidget* scanning_;
    QWidget* partial_;
    QWidget* unreadable_;
    QWidget* warning_;
    Label* scanningText_;
    Label* partialText_;
    Label* unreadableText_;
    Label* warningText_;
    QPushButton* stop_;
};

} // namespace havlorn
