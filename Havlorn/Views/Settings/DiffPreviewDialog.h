// The sheet shown before a hook change is written: which file changes, an
// optional note, the change itself as a read-only, wrapping monospaced text
// that can be selected and copied (as the installer's preview makes it, "+ ",
// "- " and "  " marks, no colour), Cancel (Escape) and the install button
// (Return, the default, also while the text has the focus).
// The install button runs `install` after the sheet has closed, so the
// outcome shows where the sheet came from. Opened with open(), window-modal,
// deleted on close.
// Thread-safety: GUI thread.
#pragma once

#include <QDialog>
#include <QSize>

#include <exception>
#include <functional>
#include <string>

class QPlainTextEdit;
class QPushButton;
class QThreadPool;

namespace havlorn {

class DiffPreviewDialog : public QDialog {
  public:
    struct Texts {
        QString title; // "This change will be made to ~/.claude/settings.json"
        QString note;  // empty: none
        QString diff;
        QString installButton;
        QSize size;
    };
    // The two sheets' sizes.
    static constexpr QSize notifySize{560, 380};
    static constexpr QSize reapSize{520, 360};

    DiffPreviewDialog(Texts texts, std::function<void()> install, QWidget* parent);
    QPlainTextEdit* diffView() const { return diff_; }
    QPushButton* installButton() const { return install_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    QPlainTextEdit* diff_;
    QPushButton* install_;
    QPushButton* cancel_;
};

// Runs `make` (an installer's preview, which reads and compares the whole
// file) on `pool`, away from the GUI thread; then, on the GUI thread and only
// while `owner` lives, passes its diff to `shown` or what it threw to
// `failed`.
void previewOnPool(QObject* owner, QThreadPool& pool, std::function<std::string()> make,
                   std::function<void(const QString& diff)> shown,
                   std::function<void(const std::exception& error)> failed);

} // namespace havlorn
