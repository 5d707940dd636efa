// Cuts JSON-RPC messages out of the MCP command's standard input and frames
// the replies. Two input framings may be mixed on one stream:
//  - newline-delimited JSON: a line whose first byte is "{" or "[";
//  - header framing: a header block ("Name: value" lines, one of them
//    "Content-Length: N") ended by CR LF CR LF, then exactly N bytes of body.
// Every message remembers the framing it arrived in, and its reply is written
// in that same framing: current clients read newline-delimited JSON, older
// ones read headers.
// Before a message, white space and a byte-order mark are skipped; a line
// that starts neither a message nor a header is dropped up to its line feed
// and comes out as an `unreadable` item (answered -32700), so stray bytes
// never stall the stream. A header block without a usable length is dropped
// silently. One message may hold at most maxMessageBytes: a larger one comes
// out as an `oversized` item (answered -32600) and its bytes are skipped as
// they arrive, so the reader never holds much more than that limit.
// Owned by the `mcp` command's loop; append() every chunk read, then drain().
// Thread-safe: no; one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class MCPFraming {
  public:
    static constexpr std::size_t maxMessageBytes = 16u * 1024u * 1024u;

    enum class Framing { newline, header };

    struct Item {
        enum class Kind {
            message,    // `body` holds one message as received (not validated)
            oversized,  // a message over the limit: answer -32600 without id
            unreadable, // a line that is neither a message nor a header: answer -32700
        };
        Kind kind = Kind::message;
        Framing framing = Framing::newline;
        std::string body; // empty unless kind is message

        bool operator==(const Item&) const = default;
    };

    // Takes the next bytes of the stream. Bytes that belong to an oversized
    // message being skipped are dropped here and never buffered.
    void append(std::string_view bytes);
    // The complete items found so far, in arrival order; what is incomplete
    // stays for the next call.
    std::vector<Item> drain();

    // The reply in the given framing: "Content-Length: N\r\n\r\n" + reply, or
    // the reply and one line feed.
    static std::string encode(std::string_view reply, Framing framing);

    // Bytes waiting in the buffer (for tests).
    std::size_t buffered() const { return buffer_.size() - start_; }

  private:
    std::string_view pending() const { return std::string_view(buffer_).substr(start_); }
    void consume(std::size_t n);
    void compact();

    std::string buffer_;
    std::size_t start_ = 0;       // consumed bytes at the front of buffer_
    std::uint64_t skipBytes_ = 0; // body bytes of an oversized header message still to drop
    bool skipToLineFeed_ = false; // dropping an oversized or unreadable line up to its line feed
};

} // namespace havlorn
