// How much of each Claude plan account's 5-hour and 7-day windows is used:
// the accounts, their latest readings, the alert record and the 600 s poll.
// Kept in the preferences ("planUsage.accounts", "planUsage.samples",
// "planUsage.alerts"; start-up reads only those, never the keyring). Tokens
// come from the token store on the keyring lane (a timer poll never prompts
// for an unlock; Save and "Check now" may) and stay in memory for the run;
// requests go out on the request lane. Alerts go through onAlert.
// The application state owns the one instance; views read it through the
// accessors and follow the per-field signals.
// Thread-safety: a QObject of the GUI thread.
#pragma once

#ifndef Q_MOC_RUN
#include "Havlorn/State/Lane.h"
#include "Havlorn/State/Preferences.h"
#include "Havlorn/State/Task.h"
#include "Havlorn/State/Timekeeper.h"

#include "HavlornCore/planusage/PlanTokenStoring.h"
#include "HavlornCore/planusage/PlanUsageRequest.h"
#include "HavlornLogic/plan-usage/PlanAccount.h"
#include "HavlornLogic/plan-usage/PlanAlertTracker.h"
#include "HavlornLogic/plan-usage/PlanForecast.h"
#include "HavlornLogic/plan-usage/PlanSample.h"
#include "HavlornLogic/plan-usage/PlanUsageParser.h"
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"
#endif

#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace havlorn {


class PlanUsage final : public QObject {
    Q_OBJECT

  public:
    static constexpr double period = 600;       // seconds between polls
    static constexpr double keyringLimit = 120; // a prompting lookup gives up after this
    static constexpr double requestLimit = 15;  // each request, as the sender enforces
    static constexpr const char* enabledKey = "planUsage.enabled";
    static constexpr const char* alertKey = "planUsage.alert";
    static constexpr const char* proKey = "planUsage.pro";
    static constexpr const char* accountsKey = "planUsage.accounts";
    static constexpr const char* samplesKey = "planUsage.samples";
    static constexpr const char* alertsKey = "planUsage.alerts";

    static constexpr const char* noToken = "No token";
    static constexpr const char* saved = "Saved";
    static constexpr const char* checking = "Checking";
    static constexpr const char* upToDate = "Up to date";
    static constexpr const char* keyringLocked = "Keyring locked";
    static constexpr const char* noKeyring = "No keyring";
    static constexpr const char* notSavedNoKeyring = "Not saved: no keyring (Secret Service) is running.";
    static constexpr const char* couldNotCheck = "Could not check: ";

    struct Window {
        double used = 0; // percent
        std::optional<Timestamp> resets;
        bool operator==(const Window&) const = default;
    };

    struct Reading {
        std::optional<Window> session;
        std::optional<Window> week;
        std::string status = noToken;
        std::optional<Timestamp> checkedAt;
        std::vector<PlanSample> samples; // the session window's, oldest first
        PlanForecast::Outcome forecast(PlanWindowKind kind, Timestamp now) const;
        bool operator==(const Reading&) const = default;
    };

    struct Shown {
        PlanAccount account;
        Reading reading;
        bool operator==(const Shown&) const = default;
    };

    struct Options {
        std::string baseURL = "https://api.anthropic.com";
        std::optional<std::string> caFile; // none: the system's trust store
        PlanUsageSend send;
    };

    using AlertHandler =
        std::function<void(const std::string& title, const std::string& body, const std::string& identifier)>;

    // Reads the three stored values (a value that does not decode counts as
    // absent); touches neither the keyring nor the network.
    PlanUsage(Preferences& defaults, std::shared_ptr<PlanTokenStoring> tokens, Timekeeper& time,
              Options options, QObject* parent = nullptr);
    ~PlanUsage() override;

    TaskScope& taskScope() { return scope_; }

    // ---- state
    const std::vector<PlanAccount>& accounts() const { return accounts_; }
    const std::map<std::string, Reading>& readings() const { return readings_; }
    const PlanAlertTracker& alerts() const { return alerts_; }
    bool running() const { return timer_.isActive(); }
    AlertHandler onAlert;

    // ---- derived
    bool enabled() const;
    bool alertOn() const { return flag(alertKey); }
    // "planUsage.pro"; nothing writes it.
    bool fullMode() const { return flag(proKey); }
    // The stored Bool, true when absent or not a Bool.
    bool flag(const char* key) const;
    Reading reading() const;
    Reading reading(const std::string& id) const;
    // The busiest account with a session window; the earlier wins a tie.
    std::optional<Shown> shown() const;
    std::optional<WidgetSnapshot::Plan> widgetPlan() const;
    // Whether the store holds a token for the account: one was read or saved
    // this run, or the store found its item in a locked keyring (the
    // keyring is never asked from the GUI thread).
    bool hasToken(const std::string& id) const {
        return tokenCache_.contains(id) || lockedTokens_.contains(id);
    }

    // ---- operations
    void setEnabled(bool on);
    // Polls now, then every `period` (one timer however often called).
    void startTimer();
    // "Check now": every account; a locked keyring may ask for its password.
    void refresh();
    void refresh(PlanAccount account);
    // A timer poll: never prompts.
    void poll();
    void saveToken(const std::string& token, PlanAccount account);
    void forgetToken(PlanAccount account);
    // The new id, or none at the limit of six.
    std::optional<std::string> addAccount(const std::string& name);
    void rename(std::string id, std::string name);
    // By value: callers often pass an element of accounts().
    void removeAccount(PlanAccount account);

    // Stores one 200 answer (exposed for tests).
    void apply(const std::optional<PlanUsageParser::Window>& session,
               const std::optional<PlanUsageParser::Window>& week, PlanAccount account, Timestamp now);

    // Stops the timer and ends every await; lanes finish on their own.
    void shutdown();

  Q_SIGNALS:
    void accountsChanged();
    void readingsChanged();
    void alertsChanged();
    void runningChanged();

  private:
    // What one Save did: the store's refusal, if any, then what it reads back.
    struct SaveOutcome {
        std::optional<PlanTokenStoreError::Kind> refused;
        std::string reason;
        PlanTokenLookup readBack;
    };
    // Lane jobs, made outside the coroutines so they capture copies only.
    QFuture<PlanTokenLookup> lookUp(const PlanAccount& account, bool mayPrompt);
    QFuture<PlanUsageResponse> send(const std::string& token);
    QFuture<SaveOutcome> store(std::string token, const PlanAccount& account);
    Task refreshAccount(PlanAccount account, bool mayPrompt);
    Task storeToken(std::string token, PlanAccount account);
    void setStatus(const std::string& id, const std::string& status, bool checkedNow = false);
    // Keeps what a lookup said of a locked item (nothing when no store answered).
    void noteLocked(const std::string& id, const PlanTokenLookup& found);
    void setReading(const std::string& id, Reading reading);
    void setAccounts(std::vector<PlanAccount> accounts);
    void saveAccounts();
    void saveSamples();
    void saveAlerts();
    void refreshAll(bool mayPrompt);

    Preferences& defaults_;
    std::shared_ptr<PlanTokenStoring> tokens_;
    Timekeeper& time_;
    Options options_;
    std::vector<PlanAccount> accounts_;
    std::map<std::string, Reading> readings_;
    PlanAlertTracker alerts_;
    // Tokens read or saved this run, by account id.
    std::map<std::string, std::string> tokenCache_;
    // Accounts whose item the store found in a locked keyring: saved, not readable yet.
    std::set<std::string> lockedTokens_;
    QTimer timer_;
    TaskScope scope_;
    Lane keyringLane_{"keyring", keyringLimit};
    Lane requestLane_{"plan-usage", requestLimit};
};

} // namespace havlorn
