// SIGTERM, SIGINT and SIGHUP end the application the ordinary way, through
// QCoreApplication::quit() on the GUI thread: the handler only writes the
// signal's number to a pipe, which a QSocketNotifier reads. So a logout or
// a Ctrl+C runs the same shutdown as the Quit menu.
// Thread-safety: construct once, on the GUI thread, after the application.
#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace havlorn {

class QuitSignals : public QObject {
    Q_OBJECT

  public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    // False when the pipe or the handlers could not be set up.
    bool installed() const { return installed_; }

  Q_SIGNALS:
    void received(int signal);

  private:
    std::unique_ptr<QSocketNotifier> notifier_;
    bool installed_ = false;
};

} // namespace havlorn
