/*
 * Checks the plan usage of each active account and keeps one Reading per account id. The timer and
 * the refresh methods lead to refreshAccount(), which takes the token from the cache or the
 * keyring, sends the request and passes the parsed windows to apply(). That stores the reading,
 * extends the samples behind it and raises alerts. Accounts, samples and the alert tracker are
 * loaded from the preferences in the constructor and written back after changes. Keyring and
 * network work goes through two lanes, whose results the coroutines await.
 */
#include "Havlorn/State/PlanUsage.h"

#include "HavlornCore/planusage/PlanUsageRequest.h"

#include <QLocale>
#include <QTimeZone>

#include <QUuid>

namespace havlorn {

namespace {

std::optional<PlanUsage::Window> windowOf(const std::optional<PlanUsageParser::Window>& w) {
    if (!w) return std::nullopt;
    return PlanUsage::Window{w->used, w->resets};
}

std::string systemTimeZone() { return QTimeZone::systemTimeZoneId().toStdString(); }
std::string systemLocale() { return QLocale().name().toStdString(); }

} // namespace

// A window that was not reported gives an unknown outcome. Any kind other than session is read as
// the week.
PlanForecast::Outcome PlanUsage::Reading::forecast(PlanWindowKind kind, Timestamp now) const {
    const auto& window = kind == PlanWindowKind::session ? session : week;
    if (!window) return PlanForecast::Outcome::unknown();
    return PlanForecast::forecast(window->used, window->resets, kind, now);
}

PlanUsage::PlanUsage(Preferences& defaults, std::shared_ptr<PlanTokenStoring> tokens, Timekeeper& time,
                     Options options, QObject* parent)
    : QObject(parent), defaults_(defaults), tokens_(std::move(tokens)), time_(time),
      options_(std::move(options)) {
    // Stored data that is missing or cannot be decoded leaves the list empty, and normalised()
    // runs on it either way, so a first start and a damaged entry take the same path.
    std::vector<PlanAccount> stored;
    if (const auto data = defaults_.dataValue(accountsKey))
        if (auto decoded = decodePlanAccounts(*data)) stored = std::move(*decoded);
    accounts_ = PlanAccount::normalised(stored);
    if (const auto data = defaults_.dataValue(alertsKey))
        if (auto decoded = decodePlanAlertTracker(*data)) alerts_ = std::move(*decoded);
    // Only the samples are restored. Such a reading has no session window yet, so shown() passes
    // over it until a check succeeds.
    if (const auto data = defaults_.dataValue(samplesKey))
        if (auto decoded = decodePlanSamples(*data))
            for (auto& [id, samples] : *decoded)
                readings_[id].samples = std::move(samples);

    // The period is in seconds and QTimer takes milliseconds. The timer is only set up here;
    // startTimer() starts it.
    timer_.setInterval(static_cast<int>(period * 1000));
    timer_.setTimerType(Qt::VeryCoarseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

PlanUsage::~PlanUsage() { shutdown(); }

void PlanUsage::shutdown() {
    // Read before the stop, so the signal goes out only when the timer really ran. The destructor
    // calls this again after an explicit shutdown, and that second call then emits nothing.
    const bool wasRunning = timer_.isActive();
    timer_.stop();
    scope_.stop();
    if (wasRunning) Q_EMIT runningChanged();
}

// ---- derived -------------------------------------------------------------------

bool PlanUsage::enabled() const { return defaults_.boolValue(enabledKey).value_or(false); }

// A flag that was never stored counts as on, whereas enabled() counts as off until it is switched
// on.
bool PlanUsage::flag(const char* key) const { return defaults_.boolValue(key).value_or(true); }

PlanUsage::Reading PlanUsage::reading() const { return reading(std::string(PlanAccount::primaryID)); }

PlanUsage::Reading PlanUsage::reading(const std::string& id) const {
    const auto it = readings_.find(id);
    return it == readings_.end() ? Reading{} : it->second;
}

// Picks the active account with the highest session use. The comparison is strict, so a tie goes
// to the earlier account: of 40, 70 and 70 the second is shown. Accounts without a session window
// do not compete.
std::optional<PlanUsage::Shown> PlanUsage::shown() const {
    std::optional<Shown> best;
    for (const auto& account : PlanAccount::active(accounts_, true)) {
        const auto it = readings_.find(account.id);
        if (it == readings_.end() || !it->second.session) continue;
        if (!best || it->second.session->used > best->reading.session->used)
            best = Shown{account, it->second};
    }
    return best;
}

std::optional<WidgetSnapshot::Plan> PlanUsage::widgetPlan() const {
    if (!enabled()) return std::nullopt;
    const auto top = shown();
    if (!top || !top->reading.session) return std::nullopt;
    WidgetSnapshot::Plan plan;
    plan.account = top->account.name;
    plan.used = top->reading.session->used;
    plan.resets = top->reading.session->resets;
    const auto outcome = top->reading.forecast(PlanWindowKind::session, time_.now());
    // At most one of emptyAt and onPace is set; for any other outcome both stay unset.
    if (outcome.kind == PlanForecast::Outcome::Kind::runsOut) plan.emptyAt = outcome.at;
    if (outcome.kind == PlanForecast::Outcome::Kind::onPace) plan.onPace = true;
    return plan;
}

// ---- polling -------------------------------------------------------------------

void PlanUsage::setEnabled(bool on) {
    // The preference must be stored first, because the poll in startTimer() asks enabled() and
    // would return without checking anything.
    defaults_.setBool(enabledKey, on);
    if (on) {
        startTimer();
    } else if (timer_.isActive()) {
        timer_.stop();
        Q_EMIT runningChanged();
    }
}

// Polls at once, so the first figures do not wait a whole period. Calling it while the timer runs
// gives an extra check but neither restarts the timer nor emits, and after shutdown() the timer
// stays off.
void PlanUsage::startTimer() {
    poll();
    if (timer_.isActive() || scope_.stopped()) return;
    timer_.start();
    Q_EMIT runningChanged();
}

void PlanUsage::refresh() { refreshAll(true); }

void PlanUsage::poll() { refreshAll(false); }

// mayPrompt reaches only the token lookup: it is true for a refresh asked for and false for the
// timer's poll. Nothing here waits for one account before going on to the next.
void PlanUsage::refreshAll(bool mayPrompt) {
    if (!enabled()) return;
    for (const auto& account : PlanAccount::active(accounts_, true))
        refreshAccount(account, mayPrompt);
}

void PlanUsage::refresh(PlanAccount account) { refreshAccount(std::move(account), true); }

// The account is taken by value, because the coroutine goes on after the caller's loop and its
// list are gone.
Task PlanUsage::refreshAccount(PlanAccount account, bool mayPrompt) {
    if (!enabled()) co_return;
    std::string token;
    // A cached token skips the keyring, so mayPrompt has no effect then. It is copied, since the
    // cache may change while the request is out.
    if (const auto cached = tokenCache_.find(account.id); cached != tokenCache_.end()) {
        token = cached->second;
    } else {
        const PlanTokenLookup found = co_await await(scope_, lookUp(account, mayPrompt));
        noteLocked(account.id, found);
        switch (found.kind) {
        // Without a token the check ends with a status line only; setStatus() leaves the windows
        // of the last good check in place.
        case PlanTokenLookup::Kind::none:
            setStatus(account.id, noToken);
            co_return;
        case PlanTokenLookup::Kind::locked:
            setStatus(account.id, keyringLocked);
            co_return;
        case PlanTokenLookup::Kind::unavailable:
            setStatus(account.id, noKeyring);
            co_return;
        case PlanTokenLookup::Kind::token:
            token = found.token;
            tokenCache_[account.id] = token;
            break;
        }
    }
    setStatus(account.id, checking);
    const PlanUsageResponse response = co_await await(scope_, send(token));
    // Status 0 with an error text means that no HTTP answer came, so the time of the last check
    // stays. Any answer other than 200 goes to the last branch, which does set that time.
    if (response.status == 0 && !response.error.empty()) {
        setStatus(account.id, couldNotCheck + response.error);
    } else if (response.status == 200) {
        const auto parsed = PlanUsageParser::parse(response.body);
        apply(parsed.session, parsed.week, account, time_.now());
    } else {
        setStatus(account.id, PlanUsageRequest::status(response.status), true);
    }
}

void PlanUsage::apply(const std::optional<PlanUsageParser::Window>& session,
                      const std::optional<PlanUsageParser::Window>& week, PlanAccount account,
                      Timestamp now) {
    // Starting from the current reading keeps its samples. Both windows are replaced even when the
    // answer lacks one, so an old figure does not linger beside a new check time.
    Reading reading = this->reading(account.id);
    reading.session = windowOf(session);
    reading.week = windowOf(week);
    reading.status = upToDate;
    reading.checkedAt = now;
    // Only the session use is sampled, and without a session window the samples stay as they were.
    if (reading.session)
        reading.samples = PlanSampleLog::appending(PlanSample{now, reading.session->used}, reading.samples,
                                                   reading.session->resets, PlanWindowKind::session);
    // Stored before the alerts, so a handler that asks for the reading gets the new one.
    setReading(account.id, reading);
    saveSamples();
    if (!alertOn()) return;

    for (const PlanWindowKind kind : kAllPlanWindowKinds) {
        const auto& window = kind == PlanWindowKind::session ? reading.session : reading.week;
        if (!window) continue;
        if (!alerts_.shouldAlert(account.id, kind, window->used, window->resets, now)) continue;
        const auto outcome = reading.forecast(kind, now);
        std::string body;
        // The body is the forecast sentence if there is one, else the reset text with a full stop,
        // else empty.
        if (auto sentence =
                PlanForecast::sentence(outcome, window->resets, systemTimeZone(), systemLocale(), now))
            body = std::move(*sentence);
        else if (auto reset = PlanUsageParser::resetText(window->resets, now))
            body = *reset + ".";
        if (!onAlert) continue;
        // The id depends only on the account and the window kind, so later alerts for the same
        // pair carry the same id.
        onAlert(PlanAlertTracker::title(account.name, window->used, kind), body,
                "plan-" + account.id + "-" + std::string(toString(kind)));
    }
    saveAlerts();
}

QFuture<PlanTokenLookup> PlanUsage::lookUp(const PlanAccount& account, bool mayPrompt) {
    // The job holds copies and its own share of the token store, not this object, so it does not
    // depend on the object still being there.
    return keyringLane_.run(
        [tokens = tokens_, account, mayPrompt] { return tokens->lookup(account, mayPrompt); });
}

QFuture<PlanUsageResponse> PlanUsage::send(const std::string& token) {
    // The request is built now, on the caller's side; only the sending is left to the lane.
    return requestLane_.run([request = PlanUsageRequest::make(token, options_.baseURL), ca = options_.caFile,
                             sendRequest = options_.send] { return sendRequest(request, ca); });
}

// A refusal, then what the store reads back (which may unlock: the user saved).
QFuture<PlanUsage::SaveOutcome> PlanUsage::store(std::string token, const PlanAccount& account) {
    return keyringLane_.run([tokens = tokens_, token = std::move(token), account] {
        SaveOutcome result;
        try {
            tokens->setToken(token, account);
        } catch (const PlanTokenStoreError& e) {
            result.refused = e.kind();
            result.reason = e.reason();
        } catch (const std::exception& e) {
            // Any other exception from setToken() counts as a failed save. The lookup below runs
            // even after a refusal and shows what the store still holds.
            result.refused = PlanTokenStoreError::Kind::saveFailed;
            result.reason = e.what();
        }
        result.readBack = tokens->lookup(account, true);
        return result;
    });
}

// ---- tokens --------------------------------------------------------------------

void PlanUsage::saveToken(const std::string& token, PlanAccount account) { storeToken(token, account); }

Task PlanUsage::storeToken(std::string token, PlanAccount account) {
    const SaveOutcome outcome = co_await await(scope_, store(std::move(token), account));
    // A new token starts from an empty reading, so the windows and samples gathered with the old
    // one are dropped, also from the preferences through saveSamples().
    Reading fresh;
    // The cache follows what the store gives back, not what was typed, so later checks use the
    // token a restart would find.
    if (outcome.readBack.kind == PlanTokenLookup::Kind::token)
        tokenCache_[account.id] = outcome.readBack.token;
    else
        tokenCache_.erase(account.id);
    noteLocked(account.id, outcome.readBack);
    // A refusal outranks what was read back, so an older token that is still stored does not get
    // reported as saved.
    if (outcome.refused == PlanTokenStoreError::Kind::noSecretService)
        fresh.status = notSavedNoKeyring;
    else if (outcome.refused)
        fresh.status = "Not saved: the keyring refused it (" + outcome.reason + ").";
    else if (outcome.readBack.kind == PlanTokenLookup::Kind::token)
        fresh.status = saved;
    else if (outcome.readBack.kind == PlanTokenLookup::Kind::locked)
        fresh.status = keyringLocked;
    else
        fresh.status = noToken;
    setReading(account.id, std::move(fresh));
    saveSamples();
    if (enabled() && tokenCache_.contains(account.id)) refreshAccount(account, false);
}

// An unavailable keyring says nothing about the lock, so the mark stays as it was. A token found,
// or a clear answer that there is none, removes it.
void PlanUsage::noteLocked(const std::string& id, const PlanTokenLookup& found) {
    if (found.kind == PlanTokenLookup::Kind::locked)
        lockedTokens_.insert(id);
    else if (found.kind != PlanTokenLookup::Kind::unavailable)
        lockedTokens_.erase(id);
}

void PlanUsage::forgetToken(PlanAccount account) {
    // Cache and mark go at once, without waiting for the keyring job that removes the stored
    // token.
    tokenCache_.erase(account.id);
    lockedTokens_.erase(account.id);
    keyringLane_.run([tokens = tokens_, account] {
        try {
            tokens->setToken(std::nullopt, account);
        } catch (const std::exception&) {
            // Nothing stored is what forgetting wants.
        }
    });
    setReading(account.id, Reading{});
    saveSamples();
}

// ---- accounts ------------------------------------------------------------------

std::optional<std::string> PlanUsage::addAccount(const std::string& name) {
    // A full list gives nullopt and changes nothing.
    if (accounts_.size() >= PlanAccount::maxAccounts) return std::nullopt;
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto next = accounts_;
    next.push_back(PlanAccount{id, name});
    setAccounts(PlanAccount::normalised(next));
    saveAccounts();
    return id;
}

void PlanUsage::rename(std::string id, std::string name) {
    auto next = accounts_;
    const auto it = std::find_if(next.begin(), next.end(), [&](const PlanAccount& a) { return a.id == id; });
    // An unknown id changes nothing and saves nothing.
    if (it == next.end()) return;
    it->name = name;
    setAccounts(PlanAccount::normalised(next));
    saveAccounts();
}

// The primary account only loses its token and reading; its entry stays. The account is a copy, so
// account.id is still valid after setAccounts() has replaced the list it may have come from.
void PlanUsage::removeAccount(PlanAccount account) {
    forgetToken(account);
    if (account.id == PlanAccount::primaryID) return;
    auto next = accounts_;
    std::erase_if(next, [&](const PlanAccount& a) { return a.id == account.id; });
    setAccounts(std::move(next));
    // forgetToken() has just left an empty reading under this id, which has to go together with
    // the account.
    if (readings_.erase(account.id)) Q_EMIT readingsChanged();
    saveAccounts();
    saveSamples();
}

// ---- state and storage ---------------------------------------------------------

void PlanUsage::setStatus(const std::string& id, const std::string& status, bool checkedNow) {
    Reading next = reading(id);
    next.status = status;
    if (checkedNow) next.checkedAt = time_.now();
    setReading(id, std::move(next));
}

void PlanUsage::setReading(const std::string& id, Reading reading) {
    const auto it = readings_.find(id);
    // An equal reading emits nothing, so repeating the same status does not make listeners update.
    if (it != readings_.end() && it->second == reading) return;
    readings_[id] = std::move(reading);
    Q_EMIT readingsChanged();
}

void PlanUsage::setAccounts(std::vector<PlanAccount> accounts) {
    if (accounts == accounts_) return;
    accounts_ = std::move(accounts);
    Q_EMIT accountsChanged();
}

void PlanUsage::saveAccounts() { defaults_.setData(accountsKey, encodePlanAccounts(accounts_)); }

void PlanUsage::saveSamples() {
    PlanSampleHistory history;
    // Accounts without samples are left out, which is how a cleared reading also clears its stored
    // history.
    for (const auto& [id, reading] : readings_)
        if (!reading.samples.empty()) history[id] = reading.samples;
    try {
        defaults_.setData(samplesKey, encodePlanSamples(history));
    } catch (const std::exception&) {
        // If the samples cannot be encoded the key is removed, so a later start does not load a
        // history that no longer matches.
        defaults_.remove(samplesKey);
    }
}

void PlanUsage::saveAlerts() {
    try {
        defaults_.setData(alertsKey, encodePlanAlertTracker(alerts_));
    } catch (const std::exception&) {
        defaults_.remove(alertsKey);
    }
    // Emitted whether the tracker was stored or its key removed.
    Q_EMIT alertsChanged();
}

} // namespace havlorn
