// SessionWatcher: notices agent sessions that ended between two samples. A
// session counts as ended when its root was an agent root at the previous
// observation and is not one now (exited, pid reused, no longer recognised).
// The first observation only learns what runs. Owned by the sampler.
// Thread-safe: no; one owner (the sampler's thread).
#pragma once

#include "HavlornCore/process/ProcessSnapshot.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace havlorn {

class SessionWatcher {
  public:
    using AgentRootTest = std::function<std::optional<std::string>(const ProcessRecord&)>;

    // The ended sessions with the agent text they had, in identity order.
    std::vector<std::pair<ProcessIdentity, std::string>> observe(const ProcessSnapshot& snapshot,
                                                                 const AgentRootTest& isAgentRoot);

  private:
    std::map<ProcessIdentity, std::string> live_;
    bool primed_ = false;
};

} // namespace havlorn
