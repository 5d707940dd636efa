// The system signaller: kill()/killpg() by pid, and pidfds (pidfd_open,
// pidfd_send_signal, poll for exit) for pinned processes. When no pidfd can
// be opened (old kernel, descriptors exhausted on a large tree) pin() says
// unavailable and the killer signals by pid: a kill never fails for that.
// Thread-safe: stateless; each pin owns its descriptor.
#pragma once

#include "HavlornCore/control/Signaller.h"

namespace havlorn {

class SystemSignaller final : public Signaller {
  public:
    SignalOutcome send(std::int32_t signal, std::int32_t pid) const override;
    SignalOutcome sendToGroup(std::int32_t signal, std::int32_t pgid) const override;
    PinResult pin(std::int32_t pid) const override;
};

} // namespace havlorn
