// How the application state posts notifications and hears their buttons:
// NotificationController (freedesktop Notify over D-Bus) is the real one,
// tests use a recorder that can also press buttons. There is no permission
// step on Linux: a post to a missing server simply vanishes.
// Thread-safety: GUI thread only.
#pragma once

#ifndef Q_MOC_RUN
#include "HavlornCore/process/ProcessIdentity.h"
#endif

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct HogAlert;
struct ReapResult;

class NotificationPort {
  public:
    enum class Action {
        killTree,
        snooze,
        alwaysAllow,
        openLog,
        turnOnReaper,
        openSettings,
        openTerminal,
        cleanUp,
        showAgents
    };
    enum class Category { hogAlert, reapDone, reapDryRun, agentApproval, agentFinished, agentLeftovers };

    struct HogTarget {
        ProcessIdentity identity;
        std::string command; // masked, as the alert carried it
        bool operator==(const HogTarget&) const = default;
    };
    struct AgentTarget {
        std::optional<std::int32_t> agentPID;
        std::vector<ProcessIdentity> leftovers;
        bool operator==(const AgentTarget&) const = default;
    };

    virtual ~NotificationPort() = default;

    // The state installs these at start-up.
    std::function<void(Action, std::optional<HogTarget>)> onAction;
    std::function<void(Action, const AgentTarget&)> onAgentAction;

    virtual void postPlanUsage(const std::string& title, const std::string& body, const std::string& id) = 0;
    virtual void postHogAlert(const HogAlert& alert, const std::string& detail, const std::string& chips) = 0;
    virtual void postAgentToolAlert(const std::string& title, const std::string& body,
                                    const std::string& id) = 0;
    virtual void post(const std::string& title, const std::string& body, Category category,
                      std::optional<std::int32_t> agentPID, const std::vector<ProcessIdentity>& leftovers,
                      const std::string& id) = 0;
    virtual void postReapResult(const ReapResult& result) = 0;
    // A notification without category or buttons (the system alerts).
    virtual void postPlain(const std::string& title, const std::string& body, const std::string& id) = 0;
};

} // namespace havlorn
