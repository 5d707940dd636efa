// Where the plan-usage bearer token of each plan account is kept, keyed by
// PlanAccount::keychainAccount(). The plan-usage poller reads the token before
// each request (nullopt: send nothing for that account) and saves or forgets
// it when the user pastes or removes one in the settings.
// Contract of every store: a saved token is trimmed of white space and
// newlines; nullopt or a blank token forgets the stored one; a read failure of
// any kind reads as nullopt; one entry per keychainAccount; no copy leaves the
// user's machine and none is written in the clear.
// Implementations: KeychainPlanTokenStore (Secret Service, planusage/linux/)
// and MemoryPlanTokenStore. Thread-safe: implementations may be shared.
#pragma once

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/plan-usage/PlanAccount.h"

#include <optional>
#include <string>

namespace havlorn {

// A token that could not be saved. After a failed save the account has no
// stored token (the old one was removed first).
class PlanTokenStoreError : public HavlornError {
public:
    enum class Kind {
        noSecretService, // nothing answers as a Secret Service: the token was not stored anywhere
        saveFailed       // the store refused the item; `storeCode` is its error code
    };
    PlanTokenStoreError(Kind kind, int storeCode, const std::string& message)
        : HavlornError(ErrorCode::System, message), kind_(kind), storeCode_(storeCode) {}
    Kind kind() const noexcept { return kind_; }
    int storeCode() const noexcept { return storeCode_; }

private:
    Kind kind_;
    int storeCode_;
};

class PlanTokenStoring {
public:
    virtual ~PlanTokenStoring() = default;
    virtual std::optional<std::string> token(const PlanAccount& account) const = 0;
    // Throws PlanTokenStoreError when a token could not be saved.
    virtual void setToken(const std::optional<std::string>& token, const PlanAccount& account) = 0;
};

} // namespace havlorn
