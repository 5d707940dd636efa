/*
 * Asks for a path, through a dialog or from a stored answer, and saves bytes to one. Both choosers
 * answer through `done`: the dialog once it finishes, the given one before `choose` returns, so a
 * caller must be ready for either.
 */
#include "Havlorn/Kit/FileChooser.h"

#include <QFileDialog>
#include <QSaveFile>

namespace havlorn {

std::optional<QString> FileChooser::write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // A short write counts as a failure too. The error text is taken before the cancel, which
    // leaves the target file as it was.
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

void DialogFileChooser::choose(QWidget* parent, const Request& request, Done done) {
    auto* dialog = new QFileDialog(parent, request.title);
    // Closing frees the dialog, so it needs no owner even when `parent` is null.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!request.acceptLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.acceptLabel);
    switch (request.mode) {
    case Mode::saveFile:
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!request.start.isEmpty()) dialog->selectFile(request.start);
        break;
    case Mode::openFile:
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!request.start.isEmpty()) dialog->setDirectory(request.start);
        break;
    case Mode::folder:
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        if (!request.start.isEmpty()) dialog->setDirectory(request.start);
        break;
    }
    if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
    // finished() comes once, for accept and reject alike.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const auto files = dialog->selectedFiles();
        // Accepting without a file counts as cancelling.
        if (result == QDialog::Accepted && !files.isEmpty())
            done(files.front());
        else
            done(std::nullopt);
    });
    dialog->open();
}

void GivenFileChooser::choose(QWidget*, const Request& request, Done done) {
    // Kept before `done` runs, so the callback can already read lastRequest().
    last_ = request;
    done(path_);
}

} // namespace havlorn
