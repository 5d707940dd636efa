// One fuzz input through the MCP framing reader and the server with stub
// inputs, the way the `mcp` command's loop drives them. The first byte picks
// the read sizes, so a message split across reads is exercised too. Aborts
// (through the sanitizers or std::abort) when an invariant breaks: every
// reply is one compact JSON-RPC object, the reader never holds more than one
// message's worth of bytes. Shared by the replay-and-mutate test and the
// libFuzzer target (tests/fuzz/McpFuzzTarget.cpp).
// Thread-safe: no state between calls.
#pragma once

#include "HavlornLogic/mcp/MCPFraming.h"
#include "HavlornLogic/mcp/MCPServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace havlorn::fuzz {

inline void checkReply(const std::string& reply) {
    const auto value = json::parse(reply);
    if (!value || !value->is_object() || value->value("jsonrpc", "") != "2.0") std::abort();
    if (value->contains("result") == value->contains("error")) std::abort();
    // JSON-RPC 2.0: every reply names its request, or null when it is unknown.
    if (!value->contains("id")) std::abort();
}

inline int mcpFuzzOne(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t step = 1 + data[0] % 64;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    MCPServer server((data[0] & 0x40) == 0, (data[0] & 0x80) != 0,
                     [] { return std::string("{\n  \"command\" : \"status\"\n}"); },
                     [] { return std::string("{}"); },
                     []() -> std::string { throw std::runtime_error("agents failed"); },
                     [](auto pid, auto, auto) {
                         return pid && *pid % 2
                                    ? MCPSafetyVerdict{"leaveAlone", "Owned by another user.", "x"}
                                    : MCPSafetyVerdict{"askFirst", "ok", std::nullopt};
                     },
                     [](const std::string&, auto, auto, auto, const std::string&) {
                         return MCPQuitReceipt{"ID", ""};
                     },
                     [](const MCPLogEntry&) {});
    server.clock = [] { return Timestamp::fromSecondsSince1970(0); };

    MCPFraming reader;
    const auto answer = [&](const std::vector<MCPFraming::Item>& items) {
        for (const auto& item : items) {
            std::string reply;
            switch (item.kind) {
            case MCPFraming::Item::Kind::message: {
                const auto answer = server.handle(item.body);
                if (!answer) continue;
                reply = *answer;
                break;
            }
            case MCPFraming::Item::Kind::oversized:
                reply = MCPServer::oversizedReply();
                break;
            case MCPFraming::Item::Kind::unreadable:
                reply = MCPServer::parseErrorReply();
                break;
            }
            checkReply(reply);
            const std::string framed = MCPFraming::encode(reply, item.framing);
            if (item.framing == MCPFraming::Framing::newline && framed.find('\n') != framed.size() - 1)
                std::abort();
        }
    };
    while (!input.empty()) {
        const auto chunk = input.substr(0, step);
        input.remove_prefix(chunk.size());
        reader.append(chunk);
        answer(reader.drain());
        if (reader.buffered() > MCPFraming::maxMessageBytes + 64 + step) std::abort();
    }
    answer(reader.finish());
    if (reader.buffered() != 0) std::abort();
    return 0;
}

} // namespace havlorn::fuzz
