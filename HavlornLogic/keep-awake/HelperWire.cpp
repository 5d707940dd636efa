/*
 * Carries requests and replies between structs and length-prefixed JSON. Encoding builds an object
 * whose "op" names the message, and frame puts a four-byte length before its text. On the
 * receiving side, FrameReader::next takes one body at a time out of its buffer, and decodeRequest
 * or decodeReply picks the struct by "op". Requests and replies share the same names, so the
 * receiver must know which kind it expects.
 */
#include "HavlornLogic/keep-awake/HelperWire.h"

#include <cmath>
#include <cstdint>

namespace havlorn::HelperWire {

namespace {

// Merges several lambdas into one callable, so std::visit picks the one matching the held
// alternative, and an alternative without a lambda fails to compile.
template <class... F> struct Overloaded : F... { using F::operator()...; };
template <class... F> Overloaded(F...) -> Overloaded<F...>;

std::optional<std::string> op(const Json& body) {
    // A body that is not an object, or whose "op" is absent or not text, gives nullopt, and both
    // decoders then refuse it.
    if (!body.is_object()) return std::nullopt;
    auto it = body.find("op");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

} // namespace

std::string frame(const Json& body) {
    std::string text = json::write(body, JsonStyle::CompactFieldOrder, false);
    // The reader fails on a longer frame, so the sender refuses it before writing a length.
    if (text.size() > maxFrame) throw HavlornError(ErrorCode::InvalidArgument, "helper message too long");
    const auto n = static_cast<std::uint32_t>(text.size());
    std::string out;
    out.reserve(4 + text.size());
    // The length goes out most significant byte first and does not count these four bytes: 300
    // becomes 00 00 01 2C.
    out.push_back(static_cast<char>((n >> 24) & 0xff));
    out.push_back(static_cast<char>((n >> 16) & 0xff));
    out.push_back(static_cast<char>((n >> 8) & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
    return out + text;
}

std::string encode(const Request& request) {
    Json body = Json::object();
    std::visit(Overloaded{[&](const SetSleepDisabled& r) {
                              body["op"] = "setSleepDisabled";
                              body["disable"] = r.disable;
                              // JSON has no infinity or NaN, so such a duration is sent as 0.
                              body["maxDuration"] = std::isfinite(r.maxDuration) ? r.maxDuration : 0.0;
                          },
                          [&](const Heartbeat&) { body["op"] = "heartbeat"; },
                          [&](const Status&) { body["op"] = "status"; }},
               request);
    return frame(body);
}

std::string encode(const Reply& reply) {
    Json body = Json::object();
    std::visit(Overloaded{[&](const SetSleepDisabledReply& r) {
                              body["op"] = "setSleepDisabled";
                              body["ok"] = r.ok;
                              body["message"] = r.message;
                          },
                          [&](const HeartbeatReply& r) {
                              body["op"] = "heartbeat";
                              body["sleepDisabled"] = r.sleepDisabled;
                          },
                          [&](const StatusReply& r) {
                              body["op"] = "status";
                              body["sleepDisabled"] = r.sleepDisabled;
                              body["secondsLeft"] = r.secondsLeft;
                              body["version"] = r.version;
                          }},
               reply);
    return frame(body);
}

std::optional<Request> decodeRequest(const Json& body) {
    const auto name = op(body);
    if (!name) return std::nullopt;
    try {
        json::ObjectReader reader(body);
        if (*name == "setSleepDisabled")
            return SetSleepDisabled{reader.required<bool>("disable"),
                                    reader.optional<double>("maxDuration").value_or(0)};
        if (*name == "heartbeat") return Heartbeat{};
        if (*name == "status") return Status{};
    } catch (const DecodeError&) {
    }
    return std::nullopt;
}

std::optional<Reply> decodeReply(const Json& body) {
    const auto name = op(body);
    if (!name) return std::nullopt;
    try {
        json::ObjectReader reader(body);
        if (*name == "setSleepDisabled")
            return SetSleepDisabledReply{reader.required<bool>("ok"),
                                         reader.required<std::string>("message")};
        if (*name == "heartbeat") return HeartbeatReply{reader.required<bool>("sleepDisabled")};
        if (*name == "status")
            return StatusReply{reader.required<bool>("sleepDisabled"), reader.required<double>("secondsLeft"),
                               reader.required<std::int64_t>("version")};
    } catch (const DecodeError&) {
    }
    return std::nullopt;
}

std::optional<Json> FrameReader::next() {
    // Failure is lasting: once a frame is bad, its end can't be trusted as the start of the next,
    // so nothing more is read.
    if (failed_ || buffer_.size() < 4) return std::nullopt;
    const auto byte = [&](std::size_t i) {
        // Going through unsigned char stops a byte such as 0x80 from being sign-extended and
        // spoiling the length.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(buffer_[i]));
    };
    const std::uint32_t n = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    if (n == 0 || n > maxFrame) {
        failed_ = true;
        return std::nullopt;
    }
    // The frame is still incomplete; the buffer stays as it is, so a later call can try again with
    // more bytes.
    if (buffer_.size() < 4 + static_cast<std::size_t>(n)) return std::nullopt;
    // The view points into buffer_, so parsing must finish before the erase. Bytes of a following
    // frame stay for the next call.
    auto body = json::parseObject(std::string_view(buffer_).substr(4, n));
    buffer_.erase(0, 4 + n);
    if (!body) {
        failed_ = true;
        return std::nullopt;
    }
    return body;
}

} // namespace havlorn::HelperWire
