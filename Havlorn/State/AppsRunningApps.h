// The running-app service the apps model hands the engine, in two layers:
//  - SerialRunningApps: one caller at a time (the /proc enumerator keeps a
//    cache), since a leftover load, the orphan scan and a plan's lookup can
//    overlap on the apps pool. The service it guards can be made on first
//    use, on the pool, so start-up reads no desktop entries.
//  - ClosingRunningApps: makes the quit request real. Records are grouped by
//    app (same app ID, else same path); a group can be asked to quit when it
//    has X windows, which get the close request of their own close button,
//    so unsaved work makes the app ask its user or refuse. Where every
//    window can be seen (an X11 session), a windowless app gets SIGTERM,
//    each pid re-checked by its start time. Under Wayland, or without a
//    display, an app without an X window cannot be asked. Havlorn's own
//    pids never can.
// Thread-safety: both may be called from any thread.
#pragma once

#include "HavlornCore/apps/AppReaders.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace havlorn {

class ProcFsProcessTable;

class SerialRunningApps final : public RunningAppChecking {
  public:
    using Factory = std::function<std::shared_ptr<RunningAppChecking>()>;
    explicit SerialRunningApps(std::shared_ptr<RunningAppChecking> inner) : inner_(std::move(inner)) {}
    explicit SerialRunningApps(Factory make) : make_(std::move(make)) {}

    std::vector<RunningAppInfo> runningApps() override;
    bool terminate(const RunningAppInfo& app) override;
    LivenessInput processes() override;

  private:
    RunningAppChecking& inner();

    std::shared_ptr<RunningAppChecking> inner_;
    Factory make_;
    std::mutex lock_;
};

class ClosingRunningApps final : public RunningAppChecking {
  public:
    // What the decorator asks of the desktop; the live one is WindowCloser
    // with its own connection per call, and pidfd signals.
    struct Desktop {
        // Those of the pids that own a window.
        std::function<std::set<std::int32_t>(const std::set<std::int32_t>&)> withWindows;
        std::function<std::vector<std::uint32_t>(const std::set<std::int32_t>&)> close;
        // Sends the signal only while pid still has that start time.
        std::function<bool(std::int32_t pid, std::uint64_t startTime, int signal)> signal;
        // Every window is an X window (an X11 session, not Wayland).
        bool seesEveryWindow = false;

        // Signals re-check the start time through `table` (none: a table of its own).
        static Desktop live(std::shared_ptr<const ProcFsProcessTable> table = nullptr);
    };

    ClosingRunningApps(std::shared_ptr<RunningAppChecking> inner, Desktop desktop,
                       std::set<std::int32_t> ownPIDs);

    std::vector<RunningAppInfo> runningApps() override;
    bool terminate(const RunningAppInfo& app) override;
    LivenessInput processes() override { return inner_->processes(); }

  private:
    std::shared_ptr<RunningAppChecking> inner_;
    Desktop desktop_;
    std::set<std::int32_t> own_;
    std::mutex lock_;
    // From the latest listing: the pids of groups that have windows.
    std::set<std::int32_t> windowed_;
    std::set<std::int32_t> owners_; // the pids that own the windows
};

} // namespace havlorn
