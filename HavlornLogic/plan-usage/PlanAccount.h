// One Claude plan account that the application polls, each with its own
// token in the token store (under `keychainAccount()`). The application keeps
// the list in its user defaults as "planUsage.accounts" and always cleans it
// with `normalised` after loading and after every edit; the token store of
// the developer services uses `keychainAccount()`.
// Thread-safe: plain value.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

struct PlanAccount {
    std::string id;   // stable key of the account
    std::string name; // display name chosen by the user

    static constexpr std::string_view primaryID = "claude";
    static constexpr std::size_t maxAccounts = 6;
    // Names are cut to this many user-perceived characters.
    static constexpr std::size_t maxNameLength = 40;

    // The account with id "claude" and name "Claude".
    static PlanAccount primary();

    // "claude" for the primary account, else "claude." + id.
    std::string keychainAccount() const;

    // Drops later duplicates of an id, puts the primary first (adding it when
    // missing), keeps at most six, trims names and cuts them to 40 characters;
    // an empty name becomes "Claude" (primary) or "Claude account". Never empty.
    static std::vector<PlanAccount> normalised(const std::vector<PlanAccount>& accounts);
    // The normalised list when `multiple`, else only its first (the primary).
    static std::vector<PlanAccount> active(const std::vector<PlanAccount>& accounts, bool multiple);

    bool operator==(const PlanAccount&) const = default;
};

// {"id": ..., "name": ...}; both keys required when decoding (DecodeError).
Json toJson(const PlanAccount& account);
PlanAccount planAccountFromJson(const Json& value);

// The stored value "planUsage.accounts": a JSON array of accounts. Decoding
// gives nullopt when the text or any account in it does not decode.
std::string encodePlanAccounts(const std::vector<PlanAccount>& accounts);
std::optional<std::vector<PlanAccount>> decodePlanAccounts(std::string_view stored);

} // namespace havlorn
