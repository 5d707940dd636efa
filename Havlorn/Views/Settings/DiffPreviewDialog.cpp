/*
 * Shows a proposed file change for approval and provides the helper that prepares such a diff away
 * from the GUI thread. previewOnPool() runs the maker on a pool and reports back in the owner's
 * thread with either the text or the error; the caller then opens the dialog with that text. The
 * dialog writes nothing itself: accepting it queues the install callback on the parent.
 */
#include "Havlorn/Views/Settings/DiffPreviewDialog.h"

#include "Havlorn/Kit/Colors.h"
#include "Havlorn/Kit/Fonts.h"
#include "Havlorn/Kit/Label.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

namespace havlorn {

// The parent is also the receiver of the queued install call, so it has to be a real object that
// outlives the dialog.
DiffPreviewDialog::DiffPreviewDialog(Texts texts, std::function<void()> install, QWidget* parent)
    : QDialog(parent) {
    setObjectName("diffPreview");
    setWindowModality(Qt::WindowModal);
    // The dialog is deleted once closed, so whoever keeps a pointer to it needs one that clears
    // itself, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(texts.size);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    auto* title = Kit::plainLabel(texts.title, Fonts::sans(TextStyle::headline), ColorRole::primary, this);
    title->setObjectName("diffTitle");
    title->setWordWrap(true);
    column->addWidget(title);
    if (!texts.note.isEmpty()) {
        auto* note = Kit::plainLabel(texts.note, Fonts::sans(TextStyle::caption), ColorRole::secondary, this);
        note->setObjectName("diffNote");
        note->setWordWrap(true);
        column->addWidget(note);
    }
    diff_ = new QPlainTextEdit(this);
    diff_->setObjectName("diffText");
    diff_->setReadOnly(true);
    diff_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    diff_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    diff_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    diff_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    diff_->setFont(Fonts::mono(TextStyle::caption));
    diff_->setMinimumHeight(200);
    diff_->setPlainText(texts.diff);
    // The text takes the focus so it can be selected and copied from the
    // keyboard; being read-only it leaves Return and Escape to the dialog's
    // buttons.
    diff_->setFocusPolicy(Qt::StrongFocus);
    column->addWidget(diff_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName("diffCancel");
    // Otherwise Cancel would become the default button when focused and take Return from Install.
    cancel_->setAutoDefault(false);
    install_ = new QPushButton(texts.installButton, this);
    install_->setObjectName("diffInstall");
    install_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(install_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(install_, &QPushButton::clicked, this, &QDialog::accept);
    // The sheet closes first; the write runs on the next turn, whatever
    // happens to the dialog meanwhile.
    connect(
        this, &QDialog::accepted, parent, [install = std::move(install)] { install(); },
        Qt::QueuedConnection);
}

namespace {

// Carries the outcome from the pool's thread: the diff, or the exception that stopped it.
struct Made {
    QString diff;
    std::exception_ptr error;
};

} // namespace

// The watcher is the owner's child, so if the owner is destroyed neither callback runs, though a
// job already started still finishes.
void previewOnPool(QObject* owner, QThreadPool& pool, std::function<std::string()> make,
                   std::function<void(const QString& diff)> shown,
                   std::function<void(const std::exception& error)> failed) {
    auto* watcher = new QFutureWatcher<Made>(owner);
    // Connected before setFuture(), so even a job that ends at once is noticed.
    QObject::connect(watcher, &QFutureWatcherBase::finished, owner,
                     [watcher, shown = std::move(shown), failed = std::move(failed)] {
                         // Deferred, because the watcher is still emitting this signal.
                         watcher->deleteLater();
                         // Without a result there is nothing to read, and neither callback is
                         // called.
                         if (!watcher->future().resultCount()) return;
                         const Made made = watcher->result();
                         if (!made.error) {
                             shown(made.diff);
                             return;
                         }
                         // Rethrowing recovers the exception's real type; anything outside
                         // std::exception is reported as an unknown error.
                         try {
                             std::rethrow_exception(made.error);
                         } catch (const std::exception& error) {
                             failed(error);
                         } catch (...) {
                             failed(std::runtime_error("unknown error"));
                         }
                     });
    watcher->setFuture(QtConcurrent::run(&pool, [make = std::move(make)] {
        Made made;
        try {
            made.diff = QString::fromStdString(make());
        } catch (...) {
            // Kept as a pointer because QtConcurrent would not hand an ordinary exception on with
            // its own type.
            made.error = std::current_exception();
        }
        return made;
    }));
}

} // namespace havlorn
