// An export: asks for a path, then builds the bytes and writes them through
// QSaveFile on the state's I/O pool; a failure shows Kit::showSaveError over
// `owner`'s window when the worker returns. The result comes back through a
// watcher owned by `owner`, so a window closed meanwhile drops it.
// Thread-safety: GUI thread; `bytes` runs on the pool.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QThreadPool;
class QWidget;

namespace havlorn {

class FileChooser;

struct SaveRequest {
    QString title;
    QString fileName;
    std::function<QByteArray()> bytes;
    // Runs on the GUI thread after the write, with the error text or empty.
    std::function<void(const QString& error)> done;
};

void saveOnPool(QWidget* owner, FileChooser& files, QThreadPool& pool, SaveRequest request);

} // namespace havlorn
