// The privileged helper: serves lid-closed keep-awake to the one allowed
// application over a Unix socket, and turns sleep back on whenever in doubt:
// at start, on SIGTERM, when a connection is lost while sleep is disabled,
// when heartbeats stop for more than 90 s and at the maximum duration. It
// exits by itself after 120 s with sleep on and no connection.
//
// One event loop (sd-event) carries everything: the listening socket, each
// connection (non-blocking, so a stalled peer never holds up the tick), the
// tick timer, SIGTERM and a stop descriptor. The policy, the connection table
// and idleSince live on that loop only; logind is asked about peers on a
// thread of its own (SessionAsker), whose answers come back to the loop.
//
// Peers that fail PeerCheck are closed before they are tracked. No user can
// hold up another's: a connection waits for its check in a queue of its
// uid (at most maxWaitingPerUser; more are closed at once), the uids take
// turns, one peer each, and each has at most one question before logind.
//
// A period of disabled sleep belongs to the uid that started it: a connection
// of another uid can neither start one meanwhile nor end it, and its
// heartbeats do not count. The period holds on to the connection that last
// asked for it: that one going restores sleep, another one going does not. Log lines go to the log function
// (standard error, hence the journal, in the real program). The clock and the tick period are injected so
// tests can walk through minutes in milliseconds. Thread-safety: run() on one thread; stop() may be called
// from any thread.
#pragma once

#include "HavlornHelper/PeerCheck.h"
#include "HavlornHelper/SleepSwitch.h"
#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/foundation/UniqueFd.h"
#include "HavlornLogic/keep-awake/HelperRevertPolicy.h"
#include "HavlornLogic/keep-awake/HelperWire.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace havlorn {

struct HelperOptions {
    int listenFd = -1; // a listening Unix stream socket; the helper owns it from now on
    std::filesystem::path allowedClient;
    unsigned trustedUid = 0;
    std::function<Timestamp()> clock = &Timestamp::now;
    std::chrono::milliseconds tickInterval{5000};
    double idleLimit = 120; // seconds, by the clock
    // Route SIGTERM into the loop. The caller must have blocked SIGTERM in
    // every thread first (the program's main does).
    bool handleSigterm = false;
    std::function<void(const std::string&)> log;
};

class Helper {
  public:
    Helper(HelperOptions options, SleepSwitch& sleepSwitch);
    ~Helper();
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    // Restores sleep, then serves until SIGTERM (status 0), idleness (0),
    // stop() (0) or a failure of the loop itself (1).
    int run();
    // Ends run() soon, without touching sleep: for tests and shutdown paths
    // that have already restored.
    void stop();

    static constexpr std::size_t maxPendingOutput = 64 * 1024;
    // Refused peers each get a log line up to this many per window (by the
    // clock); the rest are counted in one line when the window is over, so a
    // flood of connections cannot flood the journal.
    static constexpr int refusalLinesPerWindow = 10;
    static constexpr double refusalWindow = 60; // seconds
    // Connections of one uid that may wait for their check; more are closed
    // at once, counted in the window's last line.
    static constexpr std::size_t maxWaitingPerUser = 16;
    // Connections taken from the listening socket before the loop turns to
    // the rest, so the ones already taken are served while a flood goes on.
    static constexpr int acceptsPerTurn = 64;

  private:
    struct Loop;
    struct Connection;
    struct Checking {
        UniqueFd fd;
        PeerCheck::Examined peer;
    };

    void log(const std::string& line) const;
    bool runCommand(PmsetCommand command, std::optional<RevertReason> reason);
    void accept();
    // Examines the next waiting peer of the uid whose turn it is.
    void serveTurn();
    void takeAnswers();
    void track(UniqueFd fd, unsigned uid);
    // Puts uid at the end of the turns when a peer of it waits and none is being checked.
    void queueTurn(unsigned uid);
    void logRefusal(const std::string& line);
    // Closes the refusal window once it is over, with its count of unlogged refusals.
    void endRefusalWindow(Timestamp now);
    void readFrom(std::uint64_t id);
    void flush(std::uint64_t id);
    void lose(std::uint64_t id);
    HelperWire::Reply handle(const HelperWire::Request& request, const Connection& from);
    void tick();
    void terminate();

    HelperOptions options_;
    SleepSwitch& sleepSwitch_;
    HelperRevertPolicy policy_;
    // Who holds the current period; meaningful while policy_.sleepDisabled.
    std::uint64_t holder_ = 0;
    unsigned holderUid_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Connection>> connections_;
    std::uint64_t nextId_ = 1;
    // Accepted, not yet checked, by uid in the order they came.
    std::map<unsigned, std::deque<UniqueFd>> waiting_;
    // The uids whose turn comes, in order.
    std::deque<unsigned> turns_;
    // The one peer of each uid that logind is being asked about.
    std::map<unsigned, Checking> checking_;
    Timestamp idleSince_;
    Timestamp refusalWindowStart_;
    int refusalsLogged_ = 0;
    std::uint64_t refusalsUnlogged_ = 0;
    std::uint64_t refusalsOverWaiting_ = 0; // of refusalsUnlogged_
    int stopFd_ = -1;
    std::unique_ptr<Loop> loop_;
};

} // namespace havlorn
