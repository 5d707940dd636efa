// The storage inspector for one item: header, path box with Show in File
// Manager, what removing it means, why it is listed, the command box with
// Copy, the note and terminal notice, the facts, Claude Code's chat
// retention, and a footer with More, Protect and the tick button.
// Thread-safety: GUI thread.
#pragma once

#include "Havlorn/Model/Storage/DetailPaneModel.h"

#include <QWidget>

#include <cstdint>
#include <optional>

class QLayout;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace havlorn {

class AppState;
class Label;

class DiskDetailPane : public QWidget {
  public:
    // Claude Code's chat retention as last read: absent until read, then the
    // days or none. It outlives a pane while the inspector shows one pane
    // after another, so the window may hand in its own.
    using ClaudeDays = std::optional<std::optional<std::int64_t>>;

    DiskDetailPane(AppState& state, DiskItem item, std::string home, QWidget* parent = nullptr,
                   ClaudeDays* claudeDays = nullptr);

    const DiskDetailPane* self() const { return this; }
    const DetailPaneModel& model() const { return model_; }
    QPushButton* tickButton() const { return tick_; }
    QPushButton* protectButton() const { return protect_; }
    QToolButton* moreButton() const { return more_; }
    QPushButton* readButton() const { return read_; }
    Label* readingLabel() const { return reading_; }

  private:
    // The pane's parts, top to bottom.
    QWidget* header(QWidget* content);
    QWidget* pathBox(QWidget* content);
    QLayout* removal(QWidget* content);
    QLayout* reasons(QWidget* content);
    void addCommand(QVBoxLayout* column, QWidget* content);
    QLayout* details(QWidget* content);
    QLayout* chatRetention(QWidget* content);
    QLayout* footer();
    void refreshTick();

    AppState& state_;
    DiskItem item_;
    std::string home_;
    DetailPaneModel model_;
    QPushButton* tick_ = nullptr;
    QPushButton* protect_ = nullptr;
    QToolButton* more_ = nullptr;
    QPushButton* read_ = nullptr;
    Label* reading_ = nullptr;
    ClaudeDays ownDays_;
    ClaudeDays* claudeDays_;
};

} // namespace havlorn
