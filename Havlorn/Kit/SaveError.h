// The message a failed export shows over its window: "Couldn't save FILE:
// REASON." in a QMessageBox opened with open(), so no nested event loop runs.
// Thread-safety: GUI thread.
#pragma once

#include <QString>

class QMessageBox;
class QWidget;

namespace havlorn::Kit {

// `parent`'s window carries the box; FILE is the path's file name.
QMessageBox* showSaveError(QWidget* parent, const QString& path, const QString& reason);
QString saveErrorText(const QString& path, const QString& reason);

} // namespace havlorn::Kit
