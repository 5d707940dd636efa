/*
 * Turns posts from the application into Notify calls and button presses back into typed actions.
 * Each post method fills a Request and hands it to enqueue(), which sends it at once when ready_
 * is set and otherwise queues it and starts prepare(). The replies to prepare() set owner_,
 * markup_ and ready_ and then flush the queue through send(). The reply to Notify files the
 * server's id in two maps: one lets a later post replace the same notification, the other lets
 * actionInvoked() find the category and user info that route() needs. When the service changes
 * owner, all of that is dropped and the next post starts the handshake again.
 */
#include "Havlorn/State/NotificationController.h"

#include "HavlornCore/control/HogWatchdog.h"
#include "HavlornCore/ghosts/GhostClassifier.h"
#include "HavlornCore/reaper/Reaper.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

#include <charconv>

namespace havlorn {

namespace {

// The well-known name serves only to watch the service and to look up its owner. Method calls and
// signal subscriptions go to the unique name in owner_, so they stay bound to the server that was
// asked for its capabilities.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The length is passed along, so the text is not measured up to a first zero byte.
QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The whole text must be the number: "12x" stops before the end and is refused, as are an empty
// text, a leading space or plus sign, and a value too large for T. With an unsigned T a minus sign
// is refused too.
template <typename T> std::optional<T> decimal(std::string_view text) {
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// A missing key, a fraction, a number in quotes and a value outside 32 bits all give nullopt
// instead of a truncated pid; 3000000000 is refused, not wrapped to a negative number.
std::optional<std::int32_t> int32Field(const Json& info, const char* key) {
    if (!info.is_object() || !info.contains(key)) return std::nullopt;
    const Json& v = info[key];
    if (!v.is_number_integer()) return std::nullopt;
    // Unsigned values are checked in their own type first, because one above the signed 64-bit
    // range would turn negative when read as int64_t and could then pass the range check below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT32_MAX)) return std::nullopt;
        return static_cast<std::int32_t>(u);
    }
    const auto i = v.get<std::int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(i);
}

std::optional<std::string> stringField(const Json& info, const char* key) {
    if (!info.is_object() || !info.contains(key) || !info[key].is_string()) return std::nullopt;
    return info[key].get<std::string>();
}

} // namespace

// --- values -----------------------------------------------------------------

std::string_view NotificationController::toString(Action action) {
    // These strings travel to the server as action keys and come back in ActionInvoked, so they
    // must equal the keys that actions() lists. There is no default case, which lets a compiler
    // warn about an enumerator left out.
    switch (action) {
    case Action::killTree:
        return "KILL_TREE";
    case Action::snooze:
        return "SNOOZE_1H";
    case Action::alwaysAllow:
        return "ALWAYS_ALLOW";
    case Action::openLog:
        return "OPEN_LOG";
    case Action::turnOnReaper:
        return "TURN_ON_REAPER";
    case Action::openSettings:
        return "OPEN_SETTINGS";
    case Action::openTerminal:
        return "OPEN_TERMINAL";
    case Action::cleanUp:
        return "CLEAN_UP";
    case Action::showAgents:
        return "SHOW_AGENTS";
    }
    return "";
}

std::optional<NotificationController::Action>
NotificationController::actionFromString(std::string_view text) {
    // Searching through toString() keeps both directions in step, but a new Action must also be
    // added to this list or its button does nothing. The "default" key matches none and gives
    // nullopt, which route() relies on.
    for (Action a :
         {Action::killTree, Action::snooze, Action::alwaysAllow, Action::openLog, Action::turnOnReaper,
          Action::openSettings, Action::openTerminal, Action::cleanUp, Action::showAgents})
        if (toString(a) == text) return a;
    return std::nullopt;
}

std::string_view NotificationController::identifier(Category category) {
    switch (category) {
    case Category::hogAlert:
        return "HOG_ALERT";
    case Category::reapDone:
        return "REAP_DONE";
    case Category::reapDryRun:
        return "REAP_DRYRUN";
    case Category::agentApproval:
        return "AGENT_APPROVAL";
    case Category::agentFinished:
        return "AGENT_FINISHED";
    case Category::agentLeftovers:
        return "AGENT_LEFTOVERS";
    }
    return "";
}

// AGENT_TOOL_ALERT shares the prefix but is posted without user info or buttons, so it must not be
// routed as an agent notification or offer a click action.
bool NotificationController::isAgentCategory(std::string_view id) {
    return id.starts_with("AGENT_") && id != "AGENT_TOOL_ALERT";
}

std::vector<std::pair<std::string, std::string>> NotificationController::actions(std::string_view id) {
    std::vector<std::pair<std::string, std::string>> out;
    if (id == "HOG_ALERT")
        out = {{"KILL_TREE", "Kill tree"}, {"SNOOZE_1H", "Snooze 1h"}, {"ALWAYS_ALLOW", "Always allow"}};
    else if (id == "REAP_DONE")
        out = {{"OPEN_LOG", "Open log"}};
    else if (id == "REAP_DRYRUN")
        out = {{"TURN_ON_REAPER", "Turn on auto-reaper"}, {"OPEN_SETTINGS", "Open settings"}};
    else if (id == "AGENT_APPROVAL" || id == "AGENT_FINISHED")
        out = {{"OPEN_TERMINAL", "Open terminal"}};
    else if (id == "AGENT_LEFTOVERS")
        out = {{"CLEAN_UP", "Clean up"}, {"SHOW_AGENTS", "Show"}};
    // Only agent categories react to a click on the notification itself. AGENT_FINISHED, for
    // example, offers OPEN_TERMINAL and then the default key, while a hog alert offers just its
    // three buttons.
    if (isAgentCategory(id)) out.emplace_back(defaultAction, "");
    return out;
}

// Works only from its arguments, so it can be called without a bus. An agent category fills
// agentTarget and returns early; any other may fill hog. Data that does not parse is left out of
// the response rather than failing it.
NotificationController::Response
NotificationController::route(std::string_view categoryID, std::string_view actionID, const Json& userInfo) {
    Response r;
    r.agent = isAgentCategory(categoryID);
    r.action = actionFromString(actionID);
    if (r.agent) {
        if (userInfo.is_object() && userInfo.contains("agentLeftovers") &&
            userInfo["agentLeftovers"].is_array()) {
            for (const auto& item : userInfo["agentLeftovers"]) {
                if (!item.is_string()) continue;
                std::vector<std::string_view> pieces;
                const std::string& s = item.get_ref<const std::string&>();
                std::string_view rest = s;
                // Splits "4711:98765" into "4711" and "98765", giving pid 4711 and start time
                // 98765. Empty pieces are dropped, so "4711:" yields one piece and the item is
                // skipped below. The break has to come before remove_prefix, since npos + 1 is 0
                // and the loop would not end.
                while (true) {
                    const auto colon = rest.find(':');
                    const auto piece = rest.substr(0, colon);
                    if (!piece.empty()) pieces.push_back(piece);
                    if (colon == std::string_view::npos) break;
                    rest.remove_prefix(colon + 1);
                }
                if (pieces.size() != 2) continue;
                const auto pid = decimal<std::int32_t>(pieces[0]);
                const auto start = decimal<std::uint64_t>(pieces[1]);
                if (pid && start) r.agentTarget.leftovers.push_back({*pid, *start});
            }
        }
        r.agentTarget.agentPID = int32Field(userInfo, "agentPID");
        // A click on the notification itself carries no action of its own. With leftovers it shows
        // the agents, so cleaning up still takes its own button; without any it opens the
        // terminal.
        if (!r.action && actionID == defaultAction)
            r.action = r.agentTarget.leftovers.empty() ? Action::openTerminal : Action::showAgents;
        return r;
    }
    const auto pid = int32Field(userInfo, "pid");
    const auto startText = stringField(userInfo, "start");
    const auto start = startText ? decimal<std::uint64_t>(*startText) : std::nullopt;
    const auto command = stringField(userInfo, "command");
    // The target needs pid, start time and command together, because a pid alone may have been
    // reused by another process. If one is missing, the action is still returned with an empty
    // hog, as it is for the reap buttons, whose notifications carry no user info.
    if (pid && start && command) r.hog = HogTarget{{*pid, *start}, *command};
    return r;
}

// The body names each ghost in the result, joined by commas, for a real run and a dry run alike;
// only the wording and the source of the count and the size differ.
std::pair<std::string, std::string> NotificationController::reapTexts(const ReapResult& result) {
    std::string summaries;
    for (const auto& ghost : result.ghosts) {
        if (!summaries.empty()) summaries += ", ";
        summaries += GhostClassifier::summary(ghost.root);
    }
    if (!result.dryRun) {
        // A negative count becomes 0 before the conversion to an unsigned type, where it would
        // turn into a huge number.
        const auto caught = static_cast<std::size_t>(std::max(0, result.caught()));
        return {"Havlorn caught " + text::counted(std::int64_t(caught), "ghost") + " and freed " +
                    ByteCountFormatter::memoryString(result.freedBytes()),
                summaries};
    }
    const std::size_t n = result.ghosts.size();
    return {"Havlorn would have caught " + text::counted(std::int64_t(n), "ghost"),
            "Dry run, nothing was killed. It would free about " +
                ByteCountFormatter::memoryString(result.wouldFree()) + ": " + summaries};
}

// Goes through the text once and appends to a new string, so the ampersand of an entity just
// written is not escaped a second time. The text must not be escaped already, or its entities
// would show literally.
std::string NotificationController::escapeMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

// --- bounded maps -------------------------------------------------------------

template <typename K, typename V> void NotificationController::Bounded<K, V>::put(const K& key, V value) {
    // Only a new key joins the order, so each key of items stands in it exactly once. Overwriting
    // a key keeps its old place, which means eviction goes by first insertion and not by last use:
    // the 257th distinct key pushes out the first.
    if (items.insert_or_assign(key, std::move(value)).second) order.push_back(key);
    while (items.size() > mapLimit) {
        items.erase(order.front());
        order.pop_front();
    }
}

// The pointer is good only until that entry is erased, pushed out or cleared, so callers use it
// before anything else can change the map.
template <typename K, typename V> const V* NotificationController::Bounded<K, V>::find(const K& key) const {
    auto it = items.find(key);
    return it == items.end() ? nullptr : &it->second;
}

template <typename K, typename V> void NotificationController::Bounded<K, V>::erase(const K& key) {
    // The order must lose the key as well, or put() would later evict by a key that is already
    // gone. The search is linear, over at most mapLimit entries.
    if (items.erase(key)) std::erase(order, key);
}

// --- the controller -----------------------------------------------------------

NotificationController::NotificationController(QDBusConnection connection, QObject* parent)
    : QObject(parent), bus_(std::move(connection)) {
    // Follows the service appearing, vanishing or changing hands. Nothing is asked of the server
    // yet; the handshake waits for the first post.
    auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &NotificationController::ownerChanged);
}

NotificationController::~NotificationController() { unsubscribe(); }

void NotificationController::postPlanUsage(const std::string& title, const std::string& body,
                                           const std::string& id) {
    // Counts posts asked for, not shown: it also rises for one that is later dropped because no
    // server answers. postPlain() does not count.
    ++postedCount;
    enqueue({title, body, "PLAN_USAGE", id, Json()});
}

void NotificationController::postHogAlert(const HogAlert& alert, const std::string& detail,
                                          const std::string& chips) {
    ++postedCount;
    // These are the three keys route() reads back when a button is pressed. The start time is
    // written as text and must stay so, since route() takes it with stringField() and would refuse
    // a number. The notification id comes from the identity, so a repeated alert for one process
    // replaces the earlier one.
    Json info = {{"pid", alert.identity.pid},
                 {"start", text::formatUInt(alert.identity.startTime)},
                 {"command", alert.command}};
    enqueue({"Hog alert: " + alert.name,
             detail + " has been over your limits for 3 checks in a row. Kill it?\n" + chips, "HOG_ALERT",
             "hog-" + alert.identity.description(), std::move(info)});
}

void NotificationController::postAgentToolAlert(const std::string& title, const std::string& body,
                                                const std::string& id) {
    ++postedCount;
    enqueue({title, body, "AGENT_TOOL_ALERT", id, Json()});
}

void NotificationController::post(const std::string& title, const std::string& body, Category category,
                                  std::optional<std::int32_t> agentPID,
                                  const std::vector<ProcessIdentity>& leftovers, const std::string& id) {
    ++postedCount;
    // Each leftover becomes "pid:start", the form route() splits again. The agentPID key is left
    // out when there is none, which reads back as nullopt.
    Json list = Json::array();
    for (const auto& l : leftovers)
        list.push_back(text::formatInt(l.pid) + ":" + text::formatUInt(l.startTime));
    Json info = {{"agentLeftovers", std::move(list)}};
    if (agentPID) info["agentPID"] = *agentPID;
    enqueue({title, body, std::string(identifier(category)), id, std::move(info)});
}

void NotificationController::postReapResult(const ReapResult& result) {
    ++postedCount;
    auto [title, body] = reapTexts(result);
    // The id carries the current time, so a later result appears beside an earlier one instead of
    // replacing it.
    enqueue({std::move(title), std::move(body), result.dryRun ? "REAP_DRYRUN" : "REAP_DONE",
             "reap-" + text::formatShortest(Timestamp::now().secondsSince1970()), Json()});
}

void NotificationController::postPlain(const std::string& title, const std::string& body,
                                       const std::string& id) {
    enqueue({title, body, "", id, Json()});
}

// Posts made while the handshake runs pile up in order and share it, as prepare() returns at once
// when one is already under way.
void NotificationController::enqueue(Request request) {
    if (ready_) {
        send(request);
        return;
    }
    queued_.push_back(std::move(request));
    prepare();
}

// Finds the server's unique name, subscribes to its signals, then asks for its
// capabilities; queued posts go out once all three are done.
void NotificationController::prepare() {
    if (preparing_) return;
    preparing_ = true;
    auto ownerCall = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "GetNameOwner");
    ownerCall << kService;
    // The watchers are children of the controller and it is the context of their callbacks, so no
    // callback runs on a destroyed controller.
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(ownerCall), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QString> owner = *call;
        // Clearing preparing_ lets the next post ask again, so a server started later is still
        // found.
        if (owner.isError()) { // no server: posts vanish
            preparing_ = false;
            queued_.clear();
            return;
        }
        // Subscribing comes before the queue is sent, so a press on one of its first notifications
        // is not missed.
        subscribe(owner.value());
        auto caps = QDBusMessage::createMethodCall(owner_, kPath, kInterface, "GetCapabilities");
        auto* c = new QDBusPendingCallWatcher(bus_.asyncCall(caps), this);
        connect(c, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* capsCall) {
            capsCall->deleteLater();
            QDBusPendingReply<QStringList> reply = *capsCall;
            preparing_ = false;
            // A failed capabilities call does not stop the posts; it only means that bodies go out
            // unescaped, as for a server without markup.
            markup_ = !reply.isError() && reply.value().contains("body-markup");
            // ownerChanged() may have cleared owner_ while the call was out. Then there is nobody
            // to send to, ready_ stays false and the waiting posts are dropped.
            ready_ = !owner_.isEmpty();
            auto pending = std::move(queued_);
            queued_.clear();
            if (!ready_) return;
            for (const auto& r : pending)
                send(r);
        });
    });
}

void NotificationController::subscribe(const QString& owner) {
    // Drops the earlier connections first, so a signal is not delivered twice.
    unsubscribe();
    owner_ = owner;
    bus_.connect(owner_, kPath, kInterface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.connect(owner_, kPath, kInterface, "NotificationClosed", this, SLOT(notificationClosed(uint, uint)));
}

// The disconnect calls must name the same owner as the connect calls, so owner_ is cleared last.
// An empty owner_ means not subscribed, which makes a second call harmless.
void NotificationController::unsubscribe() {
    if (owner_.isEmpty()) return;
    bus_.disconnect(owner_, kPath, kInterface, "ActionInvoked", this, SLOT(actionInvoked(uint, QString)));
    bus_.disconnect(owner_, kPath, kInterface, "NotificationClosed", this,
                    SLOT(notificationClosed(uint, uint)));
    owner_.clear();
}

void NotificationController::ownerChanged(const QString&, const QString&, const QString&) {
    // A new server knows none of the old ids; start afresh at the next post.
    unsubscribe();
    // preparing_ is left alone: a handshake under way clears it in its own callback.
    ready_ = false;
    byRequestID_.clear();
    byServerID_.clear();
}

void NotificationController::send(const Request& r) {
    QStringList actionList;
    // Notify takes keys and labels alternating in one flat list, so the three hog buttons become
    // six strings.
    for (const auto& [key, label] : actions(r.category))
        actionList << q(key) << q(label);
    QVariantMap hints{{"desktop-entry", QString::fromUtf8(desktopID.data(), desktopID.size())},
                      {"urgency", QVariant::fromValue<uchar>(1)}};
    // An id posted before passes its server id, which makes the server replace that notification;
    // 0 asks for a new one.
    const std::uint32_t* replaces = byRequestID_.find(r.id);
    auto call = QDBusMessage::createMethodCall(owner_, kPath, kInterface, "Notify");
    // The explicit uint and int fix the D-Bus types, which must match Notify's signature. Only the
    // body is escaped, since the summary is plain text, and -1 leaves the time on screen to the
    // server.
    call << QStringLiteral("Havlorn") << uint(replaces ? *replaces : 0)
         << QString::fromUtf8(desktopID.data(), desktopID.size()) << q(r.title)
         << q(markup_ ? escapeMarkup(r.body) : r.body) << actionList << hints << int(-1);
    auto* w = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // The callback holds copies of the id, category and user info, because the request may be gone
    // by the time the reply arrives.
    connect(w, &QDBusPendingCallWatcher::finished, this,
            [this, id = r.id, shown = Shown{r.category, r.userInfo}](QDBusPendingCallWatcher* done) mutable {
                done->deleteLater();
                QDBusPendingReply<uint> reply = *done;
                if (reply.isError()) return; // silent, as a refused notification is
                byRequestID_.put(id, reply.value());
                byServerID_.put(reply.value(), std::move(shown));
            });
}

void NotificationController::actionInvoked(uint id, const QString& actionKey) {
    // A direct call has no D-Bus message to check, so the sender is compared only for calls from
    // the bus.
    if (calledFromDBus() && message().service() != owner_) return;
    const Shown* shown = byServerID_.find(id);
    if (!shown) return; // not one of ours
    // The response owns its data, so a handler may post or otherwise change the maps without
    // harming what it was given.
    const Response r = route(shown->category, actionKey.toStdString(), shown->userInfo);
    if (!r.action) return;
    if (r.agent) {
        if (onAgentAction) onAgentAction(*r.action, r.agentTarget);
    } else if (onAction) {
        onAction(*r.action, r.hog);
    }
}

void NotificationController::notificationClosed(uint id, uint) {
    if (calledFromDBus() && message().service() != owner_) return;
    // Only the entry by server id goes. The request id keeps its number until it is overwritten,
    // pushed out or the owner changes.
    byServerID_.erase(id);
}

} // namespace havlorn
