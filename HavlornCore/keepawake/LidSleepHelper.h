// The application's client of the privileged helper: installs and removes the
// helper's systemd units (pkexec systemctl, as argument vectors through the
// injected runner), asks the helper over its Unix socket to disable or
// restore sleep, sends the heartbeat while sleep is disabled, and restores at
// termination within 2.0 s. It decides nothing: the lid-sleep policy says
// when, and the client reports back through onChange and onRefused.
//
// It has no thread and no timer of its own. The owner watches fd() for
// reading (fd() changes when a connection opens or closes; -1 means none) and
// calls onReadable(), and calls tick(now) every few seconds: the heartbeat
// goes out 30 s after a disable was first asked for and every 30 s after.
// Callbacks run from inside those calls and from setSleepDisabled(); they may
// call back into the client. One persistent connection while sleep is
// disabled, closed after a confirmed restore. Before it sends anything the
// client checks the socket's folder is owned by the trusted owner (root) and
// closed to others, and that the peer runs as that owner.
// Thread-safety: one owner, one thread.
#pragma once

#include "HavlornCore/system/CommandRunning.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/keep-awake/HelperIdentity.h"
#include "HavlornLogic/keep-awake/HelperInstallState.h"
#include "HavlornLogic/keep-awake/HelperWire.h"

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace havlorn {

struct LidSleepHelperOptions {
    std::filesystem::path socketPath{std::string(HelperIdentity::socketPath)};
    std::filesystem::path socketDirectory{std::string(HelperIdentity::socketDirectory)};
    unsigned trustedUid = 0;
    std::filesystem::path systemRoot{"/"}; // where the units are looked for
    // The running application, whose build may carry the helper's program
    // while its units are not installed (empty: none known).
    std::filesystem::path application;
    std::string pkexec = "/usr/bin/pkexec";
    std::string systemctl = "/usr/bin/systemctl";
    std::function<Timestamp()> clock = &Timestamp::now;
};

class LidSleepHelper {
  public:
    static constexpr double restoreWaitSeconds = 2.0;

    explicit LidSleepHelper(CommandRunning& runner, LidSleepHelperOptions options = {});
    ~LidSleepHelper();
    LidSleepHelper(const LidSleepHelper&) = delete;
    LidSleepHelper& operator=(const LidSleepHelper&) = delete;

    HelperInstallState installState() const;
    // pkexec systemctl enable --now havlorn-helper.socket; the state after it.
    // A failure's text goes to lastMessage(). Nothing is run when the units
    // are not installed: systemctl could not find them.
    HelperInstallState registerHelper();
    // Restores sleep first when the helper is enabled, drops the connection,
    // then pkexec systemctl disable --now both units.
    void unregisterHelper();

    void setSleepDisabled(bool disabled, double maxDuration);
    // Termination: when a disable is requested and connected, sends a restore
    // and waits for its reply at most 2.0 s. True when the reply came.
    bool restoreAndWait();

    int fd() const { return fd_; }
    void onReadable();
    void tick(Timestamp now);

    bool requestedDisabled() const { return requestedDisabled_; }
    const std::optional<std::string>& lastMessage() const { return lastMessage_; }

    std::function<void()> onChange;
    std::function<void(const std::string&)> onRefused;

    // The system's own flag (logind's inhibitor list), not the helper's word.
    static bool systemSleepDisabled();

  private:
    struct Pending {
        bool isHeartbeat = false;
        bool disabled = false;
    };

    bool connect(std::string& error);
    void closeConnection();
    bool send(const HelperWire::Request& request, Pending pending);
    // Reads what is there; false when the connection ended or broke.
    bool readAvailable();
    void handleReply(const HelperWire::Reply& reply, Pending pending);
    void handleRefusal(bool disabled, const std::string& message);
    void connectionLost();
    void startHeartbeat();
    void stopHeartbeat() { nextHeartbeat_.reset(); }
    void changed();

    CommandRunning& runner_;
    LidSleepHelperOptions options_;
    int fd_ = -1;
    unsigned long generation_ = 0; // bumped whenever the connection opens or closes
    HelperWire::FrameReader reader_;
    std::deque<Pending> pending_;
    std::optional<Timestamp> nextHeartbeat_;
    bool requestedDisabled_ = false;
    std::optional<std::string> lastMessage_;
};

} // namespace havlorn
