// Doubles of the state's smaller services: notifications and shell asks
// recorded in order (the notification recorder can also press a button), a
// desktop probe the test sets, an idle-sleep assertion, a command runner
// that records, a power source, and monitor readers that start no program.
// Thread-safety: GUI thread only, as the real services.
#pragma once

#include "Havlorn/State/DesktopProbe.h"
#include "Havlorn/State/NotificationPort.h"
#include "Havlorn/State/ShellPort.h"

#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/keepawake/SleepAssertion.h"
#include "HavlornCore/power/PowerSource.h"
#include "HavlornCore/reaper/Reaper.h"
#include "HavlornCore/system/CommandRunning.h"
#include "HavlornCore/vitals/VitalsSources.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace havlorn {

// Keeps every notification in one list, posted, in the order of the calls. Hog alerts and reap
// results are also kept whole, since their Posted entry holds only part of them.
class RecordingNotifications final : public NotificationPort {
  public:
    struct Posted {
        // Set by the method that was called, not by the category; count() compares it exactly.
        std::string kind; // "hog", "reap", "plan", "tool", "agent", "plain"
        std::string title;
        std::string body;
        std::string id;
        // Empty for the plan, tool and plain kinds, which take no category.
        std::optional<Category> category;
        // Agent notifications only.
        std::optional<std::int32_t> agentPID = std::nullopt;
        std::vector<ProcessIdentity> leftovers = {};
        // Compares all fields, so a test can match a whole entry; one without an agent pid or
        // leftovers can leave those to their defaults.
        bool operator==(const Posted&) const = default;
    };
    std::vector<Posted> posted;
    std::vector<HogAlert> hogAlerts;
    std::vector<ReapResult> reaps;

    void postPlanUsage(const std::string& title, const std::string& body, const std::string& id) override;
    void postHogAlert(const HogAlert& alert, const std::string& detail, const std::string& chips) override;
    void postAgentToolAlert(const std::string& title, const std::string& body,
                            const std::string& id) override;
    void post(const std::string& title, const std::string& body, Category category,
              std::optional<std::int32_t> agentPID, const std::vector<ProcessIdentity>& leftovers,
              const std::string& id) override;
    void postReapResult(const ReapResult& result) override;
    void postPlain(const std::string& title, const std::string& body, const std::string& id) override;

    // A button of a hog-style notification, as the controller would deliver it.
    void press(Action action, std::optional<HogTarget> target = std::nullopt);
    // Goes through onAgentAction, separate from the onAction that press() uses, and does nothing
    // while that is unset.
    void pressAgent(Action action, AgentTarget target = {});
    int count(const std::string& kind) const;
};

// Turns each request into one string, with the argument after a colon where there is one, so a
// test can compare a whole sequence at once. Nothing is opened or copied.
class RecordingShell final : public ShellPort {
  public:
    std::vector<std::string> calls; // "openMain:agents", "openSettings:history", "activate", …
    void openMain(const std::string& tab) override { calls.push_back("openMain:" + tab); }
    void openSettings(const std::string& pane) override { calls.push_back("openSettings:" + pane); }
    void activate() override { calls.push_back("activate"); }
    void dismissPopover() override { calls.push_back("dismissPopover"); }
    void clipboard(const std::string& text) override { calls.push_back("clipboard:" + text); }
};

// Answers desktop questions from public fields. Assigning pid or desktopID directly changes the
// answers silently; only bringForward() also emits frontmostChanged.
class FakeDesktopProbe final : public DesktopProbe {
  public:
    using DesktopProbe::DesktopProbe;
    std::optional<std::int32_t> pid;
    std::optional<std::string> desktopID;
    // Doubles as the list of pids that activate() accepts.
    std::vector<std::int32_t> windows;
    // A pid without an entry here has no desktop id, even if it is the frontmost one.
    std::map<std::int32_t, std::string> desktopIDs;
    // Every pid passed to activate(), including those it refused.
    std::vector<std::int32_t> activated;

    // Sets the frontmost window and says so.
    void bringForward(std::optional<std::int32_t> newPID, std::optional<std::string> id = std::nullopt);

    std::optional<std::int32_t> frontmostPID() const override { return pid; }
    std::optional<std::string> frontmostDesktopID() const override { return desktopID; }
    std::vector<std::int32_t> windowPIDs() const override { return windows; }
    std::optional<std::string> desktopIDOf(std::int32_t p) const override;
    bool activate(std::int32_t p) override;
};

// Tracks whether sleep is being held off without asking the system. A hold never fails here.
class FakeSleepAssertion final : public SleepAssertion {
  public:
    // One reason per hold() call, including calls made while already held, so its size can exceed
    // the number of releases even after the last one.
    std::vector<std::string> holds;
    int releases = 0;
    bool hold(const std::string& reason) override;
    void release() override;
    bool isHeld() const override { return held_; }

  private:
    bool held_ = false;
};

// Records every command; answers with `result`. Thread-safe: lanes call it.
class RecordingCommandRunner final : public CommandRunning {
  public:
    // Returned for every command alike. run() reads it under the lock but a test writes it
    // without, so set it before other threads start running commands.
    CommandResult result;
    using CommandRunning::run;
    // The options are ignored. The using-declaration above keeps any other run overloads of the
    // base visible, which this override would otherwise hide.
    CommandResult run(const std::vector<std::string>& argv, const CommandOptions& options) override;
    std::vector<std::vector<std::string>> commands() const;

  private:
    // Mutable so that the const commands() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::vector<std::string>> commands_;
};

// Reports no internal battery until a test sets the flag; the answer is read afresh on each call.
class FakePowerSource final : public PowerSourceProviding {
  public:
    bool battery = false;
    bool hasInternalBattery() const override { return battery; }
};

// Monitor readers with fixed figures; no program is ever started.
class FakeVitalsSources final : public VitalsSources {
  public:
    // Sizes are in bytes: 16ull << 30 is 16 GiB, with half of it used. The ull suffix matters, as
    // the shift would overflow a 32-bit int.
    HostVitals::Memory memory{.total = 16ull << 30, .used = 8ull << 30};
    std::optional<HostVitals::CPU> readCPU(std::vector<HostVitals::CPUTicks>&) override;
    HostVitals::Memory readMemory() override { return memory; }
    double readPressure() override { return 0; }
    HostVitals::Network readNetwork(std::optional<HostVitals::NetworkTotals>& last) override;
    // Free and used add up to 480 GiB of the 500, so used cannot be derived as total minus free.
    // FakeAppServices copies this value for the home volume when it is constructed.
    HostVitals::Disk disk{.total = 500ull << 30, .free = 200ull << 30, .used = 280ull << 30};
    HostVitals::Disk readDisk() override { return disk; }
    // Like the other public fields below, returned as it stands on each read, so a change shows at
    // the next reading.
    HostVitals::Battery battery;
    HostVitals::Battery readBattery() override { return battery; }
    AppUsageSample usage;
    AppUsageSample sampleApps() override { return usage; }
    // Returned by reference to a member, so it lives only as long as this object. Both tables stay
    // empty.
    const PidTable<std::string>& appOfPID() const override { return apps_; }
    const PidTable<double>& cpuByPID() const override { return cpus_; }
    std::optional<std::map<std::string, NetUsageSampler::Rates>>
    sampleNet(bool, const PidTable<std::string>&) override {
        return std::nullopt;
    }
    GPUReader::GPU readGPU(bool) override { return {}; }
    // No reading at all, rather than a reading of zero; sampleNet() answers in the same way.
    std::optional<PowerReader::Reading> readPower() override { return std::nullopt; }
    std::vector<Sensor> sensors;
    std::vector<Sensor> readSensors() override { return sensors; }
    std::vector<Fan> fans;
    std::vector<Fan> readFans() override { return fans; }
    AudioReader::Snapshot audio;
    AudioReader::Snapshot readAudio() override { return audio; }
    std::vector<BluetoothDevice> bluetooth;
    // Passed on beside the device list, so a test can tell an absent adapter from an empty list.
    bool bluetoothMissing = false;
    BluetoothDevice::Reading readBluetooth() override { return {bluetooth, bluetoothMissing}; }

  private:
    PidTable<std::string> apps_;
    PidTable<double> cpus_;
};

} // namespace havlorn
