// A PlanTokenStoring that keeps tokens in memory only, for callers that want
// no keyring (tests, previews). The application itself does not make one.
// Thread-safe: one mutex guards the table; tokens are trimmed outside it.
#pragma once

#include "HavlornCore/planusage/PlanTokenStoring.h"

#include <map>
#include <mutex>
#include <string>

namespace havlorn {

class MemoryPlanTokenStore final : public PlanTokenStoring {
public:
    // Seeded by keychainAccount name.
    explicit MemoryPlanTokenStore(std::map<std::string, std::string> tokens = {});

    std::optional<std::string> token(const PlanAccount& account) const override;
    void setToken(const std::optional<std::string>& token, const PlanAccount& account) override; // never throws

private:
    mutable std::mutex lock_;
    std::map<std::string, std::string> tokens_;
};

} // namespace havlorn
