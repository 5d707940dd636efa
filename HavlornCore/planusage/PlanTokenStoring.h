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
#include <utility>

namespace havlorn {

// What a lookup found. `locked` and `unavailable` say why no token could be
// read, so the caller can tell the user instead of claiming there is none.
struct PlanTokenLookup {
    enum class Kind {
        token,      // `token` holds it
        none,       // the store answered: no item for this account
        locked,     // the account's item exists, but its collection is locked
        unavailable // no store answers; `reason` says why
    };
    Kind kind = Kind::none;
    std::string token;
    std::string reason;

    static PlanTokenLookup found(std::string value) { return {Kind::token, std::move(value), {}}; }
    static PlanTokenLookup nothing() { return {}; }
    static PlanTokenLookup lockedStore() { return {Kind::locked, {}, {}}; }
    static PlanTokenLookup noStore(std::string why) { return {Kind::unavailable, {}, std::move(why)}; }
    bool operator==(const PlanTokenLookup&) const = default;
};

// A token that could not be saved. After a failed save the account has no
// stored token (the old one was removed first).
class PlanTokenStoreError : public HavlornError {
public:
    enum class Kind {
        noSecretService, // nothing answers as a Secret Service: the token was not stored anywhere
        saveFailed       // the store refused the item; `storeCode` is its error code
    };
    PlanTokenStoreError(Kind kind, int storeCode, const std::string& message, std::string reason = {})
        : HavlornError(ErrorCode::System, message), kind_(kind), storeCode_(storeCode), reason_(std::move(reason)) {}
    Kind kind() const noexcept { return kind_; }
    int storeCode() const noexcept { return storeCode_; }
    // The store's own words for the refusal (may be empty).
    const std::string& reason() const noexcept { return reason_; }

private:
    Kind kind_;
    int storeCode_;
    std::string reason_;
};

class PlanTokenStoring {
public:
    virtual ~PlanTokenStoring() = default;
    virtual std::optional<std::string> token(const PlanAccount& account) const = 0;
    // Like token(), but says why nothing was read. With `mayPrompt` false the
    // store never asks the user for anything (a locked store answers
    // `locked`); only a person's own action (save, check now) passes true.
    virtual PlanTokenLookup lookup(const PlanAccount& account, bool mayPrompt) const {
        (void)mayPrompt;
        auto value = token(account);
        return value ? PlanTokenLookup::found(std::move(*value)) : PlanTokenLookup::nothing();
    }
    // Throws PlanTokenStoreError when a token could not be saved.
    virtual void setToken(const std::optional<std::string>& token, const PlanAccount& account) = 0;
};

} // namespace havlorn
