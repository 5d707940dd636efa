// What fills the storage area when there is no treemap or list to show:
// StorageMessage, the one layout for a centred message (a symbol, or the
// storage illustration without one; a title; a text; a row of actions);
// EmptyStorageState, the welcome before the first scan with Scan (Ctrl+R);
// NothingLeftState, a scan that found nothing;
// and ScanningState, the first scan's spinner, folder, running total and Stop.
// Thread-safety: GUI thread.
#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QPushButton;
class QHBoxLayout;

namespace havlorn {

class AppState;
class Label;

// The drive with its magnifier and sparkles over a soft violet disc.
class StorageIllustration : public QWidget {
  public:
    explicit StorageIllustration(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {140, 130}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
};

class StorageMessage : public QWidget {
  public:
    // Actions go into actions() after construction; none leaves the row empty.
    StorageMessage(std::optional<std::string> symbol, const QString& title, const QString& text,
                   QWidget* parent = nullptr);
    QHBoxLayout* actions() const { return actions_; }
    // The symbol shown, or null for the illustration.
    QWidget* picture() const { return picture_; }
    Label* titleLabel() const { return title_; }
    Label* textLabel() const { return text_; }

    static constexpr int textWidth = 420;

  private:
    QWidget* picture_;
    Label* title_;
    Label* text_;
    QHBoxLayout* actions_;
};

class EmptyStorageState : public StorageMessage {
  public:
    explicit EmptyStorageState(AppState& state, QWidget* parent = nullptr);
    QPushButton* scanButton() const { return scan_; }

  private:
    AppState& state_;
    QPushButton* scan_;
};

// A scan that found nothing: the sparkles, a word of it and Scan again.
class NothingLeftState : public StorageMessage {
  public:
    explicit NothingLeftState(AppState& state, QWidget* parent = nullptr);
    QPushButton* scanButton() const { return scan_; }

  private:
    AppState& state_;
    QPushButton* scan_;
};

class ScanningState : public QWidget {
  public:
    explicit ScanningState(AppState& state, QWidget* parent = nullptr);
    QString title() const;
    QString line() const;
    QPushButton* stopButton() const { return stop_; }

  private:
    void refresh();

    AppState& state_;
    Label* title_;
    Label* line_;
    QPushButton* stop_;
};

} // namespace havlorn
