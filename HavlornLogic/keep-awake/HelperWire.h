// The messages between the application's helper client and the privileged
// helper over its Unix socket: each a JSON object, compact, behind a 4-byte
// big-endian length. A frame over 4 KiB, a zero length, bad JSON or an
// unknown operation is a protocol error, which both sides treat as a lost
// connection. Requests carry "op"; each reply repeats the request's "op".
//   setSleepDisabled {"disable":bool,"maxDuration":seconds} -> {"ok":bool,"message":text}
//   heartbeat        {}                                      -> {"sleepDisabled":bool}
//   status           {}                                      ->
//   {"sleepDisabled":bool,"secondsLeft":seconds,"version":1}
// Thread-safe: FrameReader is a plain value with one owner; the rest is pure.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace havlorn::HelperWire {

inline constexpr std::size_t maxFrame = 4096;

struct SetSleepDisabled {
    bool disable = false;
    double maxDuration = 0;
};
struct Heartbeat {};
struct Status {};
using Request = std::variant<SetSleepDisabled, Heartbeat, Status>;

struct SetSleepDisabledReply {
    bool ok = false;
    std::string message;
};
struct HeartbeatReply {
    bool sleepDisabled = false;
};
struct StatusReply {
    bool sleepDisabled = false;
    double secondsLeft = 0;
    std::int64_t version = 0;
};
using Reply = std::variant<SetSleepDisabledReply, HeartbeatReply, StatusReply>;

// Length prefix and body. Throws HavlornError(InvalidArgument) when the body
// would exceed maxFrame (no message of the contract comes close).
std::string frame(const Json& body);
std::string encode(const Request& request);
std::string encode(const Reply& reply);

// Decoding of a frame's body; nullopt for anything that is not a well-formed
// message of the contract.
std::optional<Request> decodeRequest(const Json& body);
std::optional<Reply> decodeReply(const Json& body);

// Cuts frames out of a byte stream.
class FrameReader {
  public:
    void append(std::string_view bytes) { buffer_.append(bytes); }
    // Next whole frame's JSON; nullopt when more bytes are needed. Sets
    // failed() on a protocol error, after which it yields nothing more.
    std::optional<Json> next();
    bool failed() const { return failed_; }
    std::size_t buffered() const { return buffer_.size(); }

  private:
    std::string buffer_;
    bool failed_ = false;
};

} // namespace havlorn::HelperWire
