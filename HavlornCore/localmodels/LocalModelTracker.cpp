/*
 * Derives idle times by comparing each poll's models with those remembered from the previous one.
 * The list from update() then feeds idle() and toUnload(), which filter it by the rules.
 */
#include "HavlornCore/localmodels/LocalModelTracker.h"

#include <algorithm>

namespace havlorn {

// A clock set back behind lastActive gives 0, not a negative time.
double TrackedModel::idle(Timestamp now) const { return std::max(0.0, now - lastActive); }

std::vector<TrackedModel> LocalModelTracker::update(const std::vector<LoadedModel>& models, Timestamp now) {
    std::map<std::string, Seen> next;
    std::vector<TrackedModel> result;
    result.reserve(models.size());
    for (const auto& model : models) {
        const std::string id = model.id();
        Timestamp lastActive = now;
        if (auto it = seen_.find(id); it != seen_.end()) {
            const Seen& previous = it->second;
            // With a previous expiry of 100.0 s, 100.5 keeps the old lastActive and 101.5 resets
            // it to now. If either expiry is absent, the old time stays.
            const bool movedLater =
                model.expiresAt && previous.expires && *model.expiresAt > *previous.expires + 1.0;
            lastActive = movedLater ? now : previous.lastActive;
        }
        next[id] = Seen{model.expiresAt, lastActive};
        result.push_back(TrackedModel{model, lastActive});
    }
    // Models absent from this poll are forgotten, so one that returns later starts again at its
    // new first sighting.
    seen_ = std::move(next);
    return result;
}

std::vector<TrackedModel> LocalModelTracker::idle(const std::vector<TrackedModel>& tracked,
                                                  const LocalModelRules& rules, Timestamp now) {
    std::vector<TrackedModel> out;
    for (const auto& t : tracked)
        if (t.idle(now) >= rules.idleAfter) out.push_back(t);
    return out;
}

std::vector<TrackedModel> LocalModelTracker::toUnload(const std::vector<TrackedModel>& tracked,
                                                      const LocalModelRules& rules, Timestamp now) {
    std::vector<TrackedModel> out;
    if (!rules.enabled || !rules.autoUnload) return out;
    for (auto& t : idle(tracked, rules, now))
        if (canUnload(t.model.provider)) out.push_back(std::move(t));
    return out;
}

} // namespace havlorn
