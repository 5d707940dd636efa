/*
 * Keeps one token per account name in a map, where a missing entry is the only form of "no token",
 * and hands out copies made under the lock.
 */
#include "HavlornCore/planusage/MemoryPlanTokenStore.h"

#include "HavlornLogic/foundation/Text.h"

namespace havlorn {

MemoryPlanTokenStore::MemoryPlanTokenStore(std::map<std::string, std::string> tokens) : tokens_(std::move(tokens)) {}

std::optional<std::string> MemoryPlanTokenStore::token(const PlanAccount& account) const {
    const std::string key = account.keychainAccount();
    std::lock_guard guard(lock_);
    auto it = tokens_.find(key);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

void MemoryPlanTokenStore::setToken(const std::optional<std::string>& token, const PlanAccount& account) {
    // Nullopt and blank text both end up empty here and erase the entry: " abc\n" is stored as
    // "abc", " \n" forgets the token.
    const std::string trimmed = token ? text::trimWhitespaceAndNewlines(*token) : std::string();
    const std::string key = account.keychainAccount();
    std::lock_guard guard(lock_);
    if (trimmed.empty()) tokens_.erase(key);
    else tokens_[key] = trimmed;
}

} // namespace havlorn
