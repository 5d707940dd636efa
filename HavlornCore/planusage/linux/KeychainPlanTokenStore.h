// The plan-usage token store of the application, on the Secret Service
// (libsecret, usually GNOME Keyring or KWallet): one item per account with the
// attributes service (the store's service) and account (keychainAccount()),
// in the default collection. The keychain's "after first unlock, this device
// only" class has no Secret Service equivalent: the item is as reachable as
// the collection it lives in, and Secret Service items never sync anywhere.
// With no Secret Service a save throws PlanTokenStoreError::noSecretService and
// nothing is written anywhere: never a clear-text file.
// Thread-safe: holds only its service name; libsecret's calls are thread-safe.
#pragma once

#include "HavlornCore/planusage/PlanTokenStoring.h"

#include <string>

namespace havlorn {

class KeychainPlanTokenStore final : public PlanTokenStoring {
public:
    static constexpr const char* defaultService = "app.havlorn.plan-usage";

    explicit KeychainPlanTokenStore(std::string service);

    const std::string& service() const { return service_; }

    // nullopt for no item, any error, or bytes that are not UTF-8.
    std::optional<std::string> token(const PlanAccount& account) const override;
    // Searches with the secrets loaded; unlocks (which may raise the
    // keyring's password dialog) only with `mayPrompt`, and gives up on such
    // a prompt after promptLimit seconds.
    PlanTokenLookup lookup(const PlanAccount& account, bool mayPrompt) const override;
    static constexpr double promptLimit = 120;
    // Removes the account's item, then stores the trimmed token (nothing for
    // nullopt or blank). Throws PlanTokenStoreError when storing fails.
    void setToken(const std::optional<std::string>& token, const PlanAccount& account) override;

private:
    std::string service_;
};

} // namespace havlorn
