// The application's one poster of desktop notifications, over the
// freedesktop notification service (org.freedesktop.Notifications) on the
// session bus. It posts plan-usage, hog, agent-tool, agent-event and reap
// notifications with their action buttons, the plain system alerts, and turns
// a pressed button or a click (ActionInvoked) into a typed action for the
// handlers the application state installs.
// Everything is asynchronous: a post is queued until the server's name owner
// and capabilities are known, then sent; with no server, posts vanish
// silently. Bodies carry process names, so &, < and > are escaped when the
// server renders body markup. Signals are taken only from the connection
// that owns the service name, so no other client can invoke an action.
// Request ids map to server ids (replacing an earlier notification of the
// same id) and server ids to their category and user info until the server
// says the notification closed; each map keeps at most 256 entries.
// Thread-safe: no; a QObject of the GUI thread.
#pragma once

#ifndef Q_MOC_RUN // moc cannot parse the standard library's C++20 headers
#include "Havlorn/State/NotificationPort.h"
#include "HavlornCore/process/ProcessIdentity.h"
#include "HavlornLogic/foundation/Json.h"
#endif

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace havlorn {

class NotificationController : public QObject, public NotificationPort, protected QDBusContext {
    Q_OBJECT

  public:
    static std::string_view toString(Action action); // "KILL_TREE", ...
    static std::optional<Action> actionFromString(std::string_view text);

    static std::string_view identifier(Category category); // "HOG_ALERT", ...

    // What a button or a click on a notification asks for.
    struct Response {
        bool agent = false; // an agent notification: goes to onAgentAction
        std::optional<Action> action;
        std::optional<HogTarget> hog;
        AgentTarget agentTarget;
        bool operator==(const Response&) const = default;
    };

    static constexpr std::size_t mapLimit = 256;
    static constexpr std::string_view desktopID = "app.havlorn.Havlorn";
    // The action key a server sends for a click on the notification itself.
    static constexpr std::string_view defaultAction = "default";

    // The buttons of a category identifier as (key, label) pairs, with
    // ("default", "") after them for agent categories; empty for others.
    static std::vector<std::pair<std::string, std::string>> actions(std::string_view categoryID);
    static bool isAgentCategory(std::string_view categoryID);
    static Response route(std::string_view categoryID, std::string_view actionID, const Json& userInfo);
    // Title and body of a reap result.
    static std::pair<std::string, std::string> reapTexts(const ReapResult& result);
    // &, < and > as entities.
    static std::string escapeMarkup(std::string_view text);

    explicit NotificationController(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);
    ~NotificationController() override;

    int postedCount = 0;

    void postPlanUsage(const std::string& title, const std::string& body, const std::string& id) override;
    void postHogAlert(const HogAlert& alert, const std::string& detail, const std::string& chips) override;
    void postAgentToolAlert(const std::string& title, const std::string& body,
                            const std::string& id) override;
    void post(const std::string& title, const std::string& body, Category category,
              std::optional<std::int32_t> agentPID, const std::vector<ProcessIdentity>& leftovers,
              const std::string& id) override;
    void postReapResult(const ReapResult& result) override;
    // A notification without category or buttons (the system alerts).
    void postPlain(const std::string& title, const std::string& body, const std::string& id) override;

    // Server ids whose category and user info are still held (tests).
    std::size_t heldNotifications() const { return byServerID_.items.size(); }

  private Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey);
    void notificationClosed(uint id, uint reason);
    void ownerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

  private:
    struct Request {
        std::string title, body, category, id;
        Json userInfo;
    };
    struct Shown {
        std::string category;
        Json userInfo;
    };
    template <typename K, typename V> struct Bounded {
        std::map<K, V> items;
        std::deque<K> order;
        void put(const K& key, V value);
        const V* find(const K& key) const;
        void erase(const K& key);
        void clear() { items.clear(), order.clear(); }
    };

    void enqueue(Request request);
    void prepare();
    void subscribe(const QString& owner);
    void unsubscribe();
    void send(const Request& request);

    QDBusConnection bus_;
    QString owner_; // the server's unique name while subscribed
    bool preparing_ = false;
    bool ready_ = false;
    bool markup_ = false;
    std::vector<Request> queued_;
    Bounded<std::string, std::uint32_t> byRequestID_;
    Bounded<std::uint32_t, Shown> byServerID_;
};

} // namespace havlorn
