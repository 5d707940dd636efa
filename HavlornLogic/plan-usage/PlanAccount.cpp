/*
 * Cleans the list of plan accounts and converts it to and from its stored JSON text. Cleaning
 * fixes which accounts stay and their order before it touches names, and the active list builds on
 * that result. Encoding and decoding do not clean, so a decoded list can still hold duplicates or
 * lack the primary account.
 */
#include "HavlornLogic/plan-usage/PlanAccount.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <unordered_set>

namespace havlorn {

PlanAccount PlanAccount::primary() { return PlanAccount{std::string(primaryID), "Claude"}; }

std::string PlanAccount::keychainAccount() const {
    if (id == primaryID) return std::string(primaryID);
    return std::string(primaryID) + "." + id;
}

std::vector<PlanAccount> PlanAccount::normalised(const std::vector<PlanAccount>& accounts) {
    std::vector<PlanAccount> out;
    std::unordered_set<std::string> seen;
    // insert reports false for an id already seen, so the first account with that id wins and its
    // name is the one kept.
    for (const auto& account : accounts)
        if (seen.insert(account.id).second) out.push_back(account);

    const auto primaryIt =
        std::find_if(out.begin(), out.end(), [](const PlanAccount& a) { return a.id == primaryID; });
    if (primaryIt != out.end()) {
        // Moves the primary to the front and shifts those before it by one, keeping their order:
        // a, b, claude, c becomes claude, a, b, c.
        std::rotate(out.begin(), primaryIt, primaryIt + 1);
    } else {
        out.insert(out.begin(), primary());
    }
    // Must follow the step that puts the primary first; cutting earlier could drop it, or adding
    // it later could exceed the limit.
    if (out.size() > maxAccounts) out.resize(maxAccounts);

    for (auto& account : out) {
        // Trimming comes before the cut, so leading spaces do not use up the 40 characters and a
        // name of spaces alone counts as empty.
        const std::string trimmed = text::trimWhitespaceAndNewlines(account.name);
        if (trimmed.empty()) {
            account.name = account.id == primaryID ? "Claude" : "Claude account";
        } else {
            account.name = text::graphemePrefix(trimmed, maxNameLength);
        }
    }
    return out;
}

std::vector<PlanAccount> PlanAccount::active(const std::vector<PlanAccount>& accounts, bool multiple) {
    auto list = normalised(accounts);
    // Keeping one entry keeps the primary, because normalised has put it first.
    if (!multiple && list.size() > 1) list.resize(1);
    return list;
}

Json toJson(const PlanAccount& account) {
    Json out = Json::object();
    out["id"] = account.id;
    out["name"] = account.name;
    return out;
}

PlanAccount planAccountFromJson(const Json& value) {
    const json::ObjectReader reader(value);
    return PlanAccount{reader.required<std::string>("id"), reader.required<std::string>("name")};
}

std::string encodePlanAccounts(const std::vector<PlanAccount>& accounts) {
    Json array = Json::array();
    for (const auto& account : accounts)
        array.push_back(toJson(account));
    return json::write(array, JsonStyle::CompactFieldOrder, false);
}

std::optional<std::vector<PlanAccount>> decodePlanAccounts(std::string_view stored) {
    const auto value = json::parse(stored);
    if (!value || !value->is_array()) return std::nullopt;
    try {
        std::vector<PlanAccount> out;
        // One account that fails to decode discards the whole list, so callers never get a partial
        // one.
        for (const auto& element : *value)
            out.push_back(planAccountFromJson(element));
        return out;
    } catch (const DecodeError&) {
        return std::nullopt;
    }
}

} // namespace havlorn
