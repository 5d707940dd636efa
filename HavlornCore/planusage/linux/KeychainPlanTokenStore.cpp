#include "HavlornCore/planusage/linux/KeychainPlanTokenStore.h"

#include "HavlornLogic/foundation/Text.h"

#include <libsecret/secret.h>

namespace havlorn {

namespace {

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
    if (!secret) return std::nullopt;
    std::string value(secret);
    secret_password_free(secret);
    if (!text::isValidUtf8(value)) return std::nullopt;
    return value;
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
                                  "No keyring (Secret Service) is running, so the token was not saved: " + why);
    }

    {
        ErrorHolder ignored; // a failed delete is not reported; the add decides
        secret_password_clear_sync(schema(), nullptr, &ignored.error, "service", service_.c_str(), "account",
                                   name.c_str(), nullptr);
    }
    if (trimmed.empty()) return;

    const std::string label = "Havlorn plan usage (" + name + ")";
    ErrorHolder failure;
    gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), trimmed.c_str(),
                                                 nullptr, &failure.error, "service", service_.c_str(), "account",
                                                 name.c_str(), nullptr);
    if (!stored)
        throw PlanTokenStoreError(PlanTokenStoreError::Kind::saveFailed, failure.error ? failure.error->code : -1,
                                  "The keyring did not save the token: " + failure.message());
}

} // namespace havlorn
