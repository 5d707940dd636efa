/*
 * Builds the text for a failed save and shows it in a warning box without waiting for an answer.
 */
#include "Havlorn/Kit/SaveError.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace havlorn::Kit {

QString saveErrorText(const QString& path, const QString& reason) {
    QString text = QStringLiteral("Couldn't save %1: %2").arg(QFileInfo(path).fileName(), reason);
    // A reason that already ends in a full stop gets no second one.
    if (!text.endsWith(u'.')) text += u'.';
    return text;
}

QMessageBox* showSaveError(QWidget* parent, const QString& path, const QString& reason) {
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Couldn't save"), saveErrorText(path, reason),
                        QMessageBox::Ok, parent ? parent->window() : nullptr);
    box->setObjectName("saveError");
    // The box deletes itself once closed, so a caller must not use the returned pointer after
    // that.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return box;
}

} // namespace havlorn::Kit
