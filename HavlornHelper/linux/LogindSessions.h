// Whether a peer of the helper is a user at this machine now, by logind: the
// session of the peer's process (GetSessionByPID) must belong to the peer's
// uid, be active and not remote. A process in no session (an app the user's
// manager started, outside the login session) passes when its uid owns an
// active local session. Anything logind cannot answer within the time limit
// is a refusal. Asked on the helper's SessionAsker thread, while the helper
// holds the peer's pidfd.
// Thread-safe: no shared state; each call has its own bus connection.
#pragma once

#include <chrono>
#include <string>

namespace havlorn::LogindSessions {

inline constexpr std::chrono::milliseconds defaultTimeout{5000};

// Empty when the peer may be served, else why not.
std::string refusal(int pid, unsigned uid, std::chrono::milliseconds timeout = defaultTimeout);

} // namespace havlorn::LogindSessions
