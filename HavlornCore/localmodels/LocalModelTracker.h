// Since when each loaded local model has gone unused, from successive polls
// alone: a model counts as used again only when the expiry its server reports
// moved later by more than 1 s since the previous poll; a model without an
// expiry (every LM Studio model) is unused from the poll that first saw it.
// Each update() replaces the whole memory, so it is given every provider's
// models in one call. The memory is never written to disk.
// The application state owns one and calls update() on its own thread;
// idle() and toUnload() are pure. Not thread-safe: one owner.
#pragma once

#include "HavlornCore/localmodels/LoadedModel.h"
#include "HavlornCore/localmodels/LocalModelRules.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct TrackedModel {
    LoadedModel model;
    Timestamp lastActive;

    std::string id() const { return model.id(); }
    // Seconds since lastActive, never below 0.
    double idle(Timestamp now) const;

    bool operator==(const TrackedModel&) const = default;
};

class LocalModelTracker {
public:
    // One tracked model per given model, in the given order.
    std::vector<TrackedModel> update(const std::vector<LoadedModel>& models, Timestamp now);

    // Models idle for at least rules.idleAfter; enabled/autoUnload not consulted.
    static std::vector<TrackedModel> idle(const std::vector<TrackedModel>& tracked, const LocalModelRules& rules,
                                          Timestamp now);
    // Idle models whose server can unload, only with enabled and autoUnload set.
    static std::vector<TrackedModel> toUnload(const std::vector<TrackedModel>& tracked, const LocalModelRules& rules,
                                              Timestamp now);

private:
    struct Seen {
        std::optional<Timestamp> expires;
        Timestamp lastActive;
    };
    std::map<std::string, Seen> seen_;
};

} // namespace havlorn
