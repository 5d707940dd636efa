/*
 * Stores, finds and removes plan tokens as Secret Service items, matched by the pair of service
 * and account attributes. Reading has two routes: token() folds every failure into nullopt, while
 * lookup() walks the search by hand so that it can tell a locked item from a missing one or an
 * absent service. Saving first checks that a service answers, then clears the old item, then
 * stores the new one. The calls block, and each GLib object obtained along the way has to be
 * released on every path.
 */
#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"

#include "HavlornLogic/foundation/Text.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

namespace havlorn {

namespace {

// libsecret matches items by these attribute names and, in the password calls, by the schema name
// too. Changing any of them would leave tokens saved earlier unfindable. The null name ends the
// attribute list.
const SecretSchema* schema() {
    static const SecretSchema value = {
        "app.havlorn.PlanUsageToken",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

// Frees a GError on every way out of a scope. GLib expects the error pointer to be null when a
// call starts, so each holder serves one call.
struct ErrorHolder {
    GError* error = nullptr;
    ~ErrorHolder() {
        if (error) g_error_free(error);
    }
    std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

// Whether a Secret Service answers on the session bus right now.
bool secretServiceAnswers(std::string& why) {
    ErrorHolder failure;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &failure.error);
    if (!service) {
        why = failure.message();
        return false;
    }
    g_object_unref(service);
    return true;
}

} // namespace

KeychainPlanTokenStore::KeychainPlanTokenStore(std::string service) : service_(std::move(service)) {}

std::optional<std::string> KeychainPlanTokenStore::token(const PlanAccount& account) const {
    const std::string name = account.keychainAccount();
    ErrorHolder failure;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &failure.error, "service", service_.c_str(),
                                                "account", name.c_str(), nullptr);
    // Null means either no item or an error; both read as no token, and the holder frees the error
    // if there is one.
    if (!secret) return std::nullopt;
    std::string value(secret);
    // This frees the secret with libsecret's own function, which also wipes the buffer; the
    // std::string copy made above is not covered by that.
    secret_password_free(secret);
    if (!text::isValidUtf8(value)) return std::nullopt;
    return value;
}

PlanTokenLookup KeychainPlanTokenStore::lookup(const PlanAccount& account, bool mayPrompt) const {
    const std::string name = account.keychainAccount();
    GCancellable* cancellable = g_cancellable_new();
    // A prompt nobody answers must not hold the caller's worker for ever.
    std::jthread watchdog;
    if (mayPrompt)
        watchdog = std::jthread([cancellable](std::stop_token stop) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            cv.wait_for(lock, stop, std::chrono::duration<double>(promptLimit), [] { return false; });
            if (!stop.stop_requested()) g_cancellable_cancel(cancellable);
        });

    // The lambda lets every early return inside it still pass through the watchdog shutdown below.
    PlanTokenLookup answer = [&] {
        ErrorHolder failure;
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &failure.error);
        if (!service) return PlanTokenLookup::noStore(failure.message());
        GHashTable* attributes =
            secret_attributes_build(schema(), "service", service_.c_str(), "account", name.c_str(), nullptr);
        // Without SECRET_SEARCH_UNLOCK a locked item comes back locked and
        // nothing asks for the keyring's password.
        const auto flags = static_cast<SecretSearchFlags>(
            SECRET_SEARCH_LOAD_SECRETS | (mayPrompt ? SECRET_SEARCH_UNLOCK : SECRET_SEARCH_NONE));
        ErrorHolder searchFailure;
        // No schema here: it would add the schema name to the attributes, and a
        // keyring locked since its start matches only the stored (hashed) ones.
        GList* items = secret_service_search_sync(service, nullptr, attributes, flags, cancellable,
                                                  &searchFailure.error);
        g_hash_table_unref(attributes);
        g_object_unref(service);
        // The error is checked before the empty list, because a failed search must read as
        // unavailable and not as "no item".
        if (searchFailure.error) {
            if (items) g_list_free_full(items, g_object_unref);
            return PlanTokenLookup::noStore(searchFailure.message());
        }
        if (!items) return PlanTokenLookup::nothing();
        // SECRET_SEARCH_ALL is not among the flags, so the search yields at most one match and the
        // first entry is enough.
        auto* item = SECRET_ITEM(items->data);
        PlanTokenLookup result = PlanTokenLookup::nothing();
        // An item can still be locked after a search that was allowed to unlock, for example when
        // the user dismisses the dialog.
        if (secret_item_get_locked(item)) {
            result = PlanTokenLookup::lockedStore();
        } else if (SecretValue* value = secret_item_get_secret(item)) {
            const gchar* text = secret_value_get_text(value);
            // The text belongs to the SecretValue, so found() must copy it before the unref. A
            // secret that is not valid UTF-8 leaves the result at "none".
            if (text && text::isValidUtf8(text)) result = PlanTokenLookup::found(text);
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        return result;
    }();
    // The thread holds a bare pointer to the cancellable, so it must have ended before the unref
    // below. The jthread's own destructor would join it too, but only after that unref.
    if (watchdog.joinable()) {
        watchdog.request_stop();
        watchdog.join();
    }
    g_object_unref(cancellable);
    return answer;
}

void KeychainPlanTokenStore::setToken(const std::optional<std::string>& token, const PlanAccount& account) {
    const std::string name = account.keychainAccount();
    const std::string trimmed = token ? text::trimWhitespaceAndNewlines(*token) : std::string();

    std::string why;
    if (!secretServiceAnswers(why)) {
        // Nothing can be stored, so nothing is stored: forgetting succeeds,
        // saving tells the caller.
        if (trimmed.empty()) return;
        throw PlanTokenStoreError(PlanTokenStoreError::Kind::noSecretService, 0,
                                  "No keyring (Secret Service) is running, so the token was not saved: " + why, why);
    }

    {
        ErrorHolder ignored; // a failed delete is not reported; the add decides
        secret_password_clear_sync(schema(), nullptr, &ignored.error, "service", service_.c_str(), "account",
                                   name.c_str(), nullptr);
    }
    // A blank token has done its work once the old item is cleared.
    if (trimmed.empty()) return;

    const std::string label = "Havlorn plan usage (" + name + ")";
    ErrorHolder failure;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), trimmed.c_str(),
                                                 nullptr, &failure.error, "service", service_.c_str(), "account",
                                                 name.c_str(), nullptr);
    // A failure without a GError is reported with code -1. The old token is already gone by now,
    // so the account is left with none.
    if (!stored)
        throw PlanTokenStoreError(PlanTokenStoreError::Kind::saveFailed, failure.error ? failure.error->code : -1,
                                  "The keyring did not save the token: " + failure.message(), failure.message());
}

} // namespace havlorn
