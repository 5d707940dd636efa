// Which stop signals a process when several overlap: every program that stops
// the user's processes (the application, each run of the tool, the reaper)
// claims a tree's members before it looks at them and holds the claims until
// its kill ends. Of several stops over one process the first to claim it
// signals it and reports it stopped; the others wait for it to let go and
// then find the process gone, so one process is stopped once in the kill log.
// The system implementation (linux/FileKillClaims.h) keeps the claims as
// locks on a file beside the kill log; a claim ends with its kill or with
// the program that holds it.
// Thread-safe: implementations must be callable from any thread; one Session
// belongs to one kill.
#pragma once

#include <cstdint>
#include <memory>

namespace havlorn {

class KillClaims {
  public:
    enum class Claim {
        claimed,     // this kill holds it now
        busy,        // another stop holds it: ask again later
        unavailable, // no claim can be had here: go on unclaimed
    };

    // One kill's claims, all let go when it is destroyed.
    class Session {
      public:
        virtual ~Session() = default;
        virtual Claim claim(std::int32_t pid) = 0;
    };

    virtual ~KillClaims() = default;
    // nullptr when claims cannot be had at all (the kill goes on unclaimed).
    virtual std::unique_ptr<Session> begin() const = 0;
};

} // namespace havlorn
