// The application's one system monitor: SystemMonitorCore on the GUI thread
// with a QTimer for its cadence and changed(MonitorField) for the views.
// A tick's read phase runs on a one-thread pool so the GUI thread only
// applies the readings; Bluetooth reads on a pool of their own. A tick asked
// for while a read runs is run once after it ends, never in parallel.
// shutdown() waits for both pools and for the metrics writer.
// Thread-safe: no; a QObject of the GUI thread (the pools only read).
#pragma once

#ifndef Q_MOC_RUN // moc cannot parse the standard library's C++20 headers
#include "HavlornCore/vitals/SystemMonitorCore.h"
#endif

#include <QObject>
#include <QThreadPool>

#include <memory>

namespace havlorn {

class SystemMonitor : public QObject, public SystemMonitorCore {
    Q_OBJECT

  public:
    // The machine's readers; metrics.json and alerts.json in the
    // application-support folder.
    static Options standardOptions(SystemAlerts::Poster poster);

    SystemMonitor(UserDefaults& defaults, Options options, QObject* parent = nullptr);
    SystemMonitor(std::unique_ptr<VitalsSources> sources, UserDefaults& defaults, Options options,
                  QObject* parent = nullptr);
    ~SystemMonitor() override;

    void tick() override;
    // Stops the timer, waits for running reads, and writes what the metrics
    // store has queued. Readings that arrive later are dropped.
    void shutdown();

    bool reading() const { return reading_; }

  Q_SIGNALS:
    void changed(havlorn::MonitorField field);

  protected:
    void announce(MonitorField field) override;
    void startBluetoothRead() override;

  private:
    void finishRead(std::shared_ptr<Readings> readings);

    QThreadPool readPool_;
    QThreadPool bluetoothPool_;
    bool reading_ = false;
    bool tickWanted_ = false;
    bool shutDown_ = false;
};

} // namespace havlorn
