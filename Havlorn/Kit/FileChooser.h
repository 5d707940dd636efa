// Where the views ask the user for a file or folder (exports, an added
// folder): a port, so tests hand in a path instead of a dialog. The dialog
// opens window-modal with open(), never exec(): a nested event loop would
// resume the state's coroutines inside a handler. `write` saves bytes
// through QSaveFile, so a failed export never leaves half a file.
// Thread-safety: GUI thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace havlorn {

class FileChooser {
  public:
    enum class Mode { saveFile, openFile, folder };
    struct Request {
        Mode mode = Mode::saveFile;
        QString title;
        // A folder to start in, or a suggested file path for saveFile.
        QString start;
        // "CSV (*.csv)", …; empty for any file.
        QStringList nameFilters;
        // The confirming button's text; empty: the platform's.
        QString acceptLabel;
    };
    // nullopt when the user cancelled.
    using Done = std::function<void(std::optional<QString> path)>;

    virtual ~FileChooser() = default;
    virtual void choose(QWidget* parent, const Request& request, Done done) = 0;

    // Replaces `path` with `bytes` whole; the error text when it fails.
    static std::optional<QString> write(const QString& path, const QByteArray& bytes);
};

// A QFileDialog per request.
class DialogFileChooser final : public FileChooser {
  public:
    void choose(QWidget* parent, const Request& request, Done done) override;
};

// Answers every request at once with a given path (nullopt: cancelled).
class GivenFileChooser final : public FileChooser {
  public:
    explicit GivenFileChooser(std::optional<QString> path) : path_(std::move(path)) {}
    void setPath(std::optional<QString> path) { path_ = std::move(path); }
    const std::optional<Request>& lastRequest() const { return last_; }
    void choose(QWidget* parent, const Request& request, Done done) override;

  private:
    std::optional<QString> path_;
    std::optional<Request> last_;
};

} // namespace havlorn
