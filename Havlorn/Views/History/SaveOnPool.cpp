/*
 * Runs an export in three steps: the file dialog, the work on the pool, and the report back on the
 * GUI thread. Each step starts from the callback of the one before, so saveOnPool() does not wait
 * for the write. Only the path, the byte builder and the error text cross between threads.
 */
#include "Havlorn/Views/History/SaveOnPool.h"

#include "Havlorn/Kit/FileChooser.h"
#include "Havlorn/Kit/SaveError.h"

#include <QDir>
#include <QFutureWatcher>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace havlorn {

void saveOnPool(QWidget* owner, FileChooser& files, QThreadPool& pool, SaveRequest request) {
    FileChooser::Request ask;
    ask.mode = FileChooser::Mode::saveFile;
    ask.title = request.title;
    ask.start = QDir::home().filePath(request.fileName);
    ask.nameFilters = {QStringLiteral("CSV (*.csv)")};
    QPointer<QWidget> guard(owner);
    files.choose(owner, ask, [guard, &pool, request = std::move(request)](std::optional<QString> path) {
        // A cancelled dialog or a vanished owner ends the export here, and request.done is not
        // called.
        if (!path || !guard) return;
        QWidget* owner = guard.data();
        auto* watcher = new QFutureWatcher<QString>(owner);
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, owner, [owner, watcher, path = *path, request] {
                watcher->deleteLater();
                const QString error = watcher->future().resultCount() ? watcher->result() : QString();
                if (!error.isEmpty()) Kit::showSaveError(owner, path, error);
                if (request.done) request.done(error);
            });
        // The worker gets copies and no pointer to the owner, so it can finish after the window is
        // gone.
        watcher->setFuture(QtConcurrent::run(&pool, [bytes = request.bytes, path = *path]() -> QString {
            return FileChooser::write(path, bytes()).value_or(QString());
        }));
    });
}

} // namespace havlorn
