// The application state's clock: the time now and sleeps that an await can
// wait for. QtTimekeeper is the real one (wall clock, Qt timers on the GUI
// thread); tests use ManualTimekeeper (Havlorn/Fakes), whose time moves only
// when the test says so.
// Thread-safety: GUI thread only.
#pragma once

#ifndef Q_MOC_RUN
#include "HavlornLogic/foundation/Time.h"
#endif

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <cstdint>
#include <map>
#include <memory>

namespace havlorn {

// The time before anything: what a "never" date compares as.
inline const Timestamp kDistantPast = Timestamp::fromMicrosSince1970(-62'135'596'800'000'000LL);

class Timekeeper {
  public:
    virtual ~Timekeeper() = default;
    virtual Timestamp now() const = 0;
    // Finishes after `seconds` (at once for 0 or less, and for NaN).
    virtual QFuture<void> sleep(double seconds) = 0;
};

class QtTimekeeper final : public QObject, public Timekeeper {
    Q_OBJECT

  public:
    explicit QtTimekeeper(QObject* parent = nullptr) : QObject(parent) {}
    // Pending sleeps are cancelled.
    ~QtTimekeeper() override;

    Timestamp now() const override { return Timestamp::now(); }
    QFuture<void> sleep(double seconds) override;

    // The timer's milliseconds for a sleep asked at `monotonicNanos`: a sleep
    // of 2 s or more ends on the nearest whole second of the monotonic clock,
    // so the loops' sleeps end together (one wake-up) instead of each on a
    // phase of its own; a shorter one keeps its length. 0 for no sleep.
    static int timerMilliseconds(double seconds, std::int64_t monotonicNanos);

  protected:
    void timerEvent(QTimerEvent* event) override;

  private:
    std::map<int, std::shared_ptr<QPromise<void>>> sleeps_;
};

} // namespace havlorn
