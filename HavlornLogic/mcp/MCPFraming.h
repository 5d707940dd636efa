// Cuts JSON-RPC messages out of the MCP command's standard input and frames
// the replies. Two input framings may be mixed on one stream:
//  - newline-delimited JSON: a line whose first byte is "{" or "[";
//  - header framing: "Name: value" lines, one of them "Content-Length: N"
//    (any case, N a base-10 integer, a sign allowed), an empty line (CR LF or
//    LF), then exactly N bytes of body. A block without a usable length (none,
//    not a number, negative) is dropped silently, and the bytes after it are
//    read afresh.
// Every message remembers the framing it arrived in, and its reply is written
// in that same framing: current clients read newline-delimited JSON, older
// ones read headers.
// Before a message, white space and a byte-order mark are skipped. A line
// that is neither a message nor a header ("Name:" first) is dropped up to its
// line feed and comes out as one `unreadable` item (answered -32700). A
// header block that breaks off (a line that is no header before the empty
// line, or more than maxHeaderBytes) is unreadable too, and the line that
// broke it is read afresh, so no stray line makes the reader wait for a
// block that never comes. Such an item is answered in header framing once
// the block held a length line, else as a line.
// One message may hold at most maxMessageBytes: a larger one comes out as an
// `oversized` item (answered -32600) and its bytes are skipped as they
// arrive. Bytes that are skipped are never held, and every byte is looked at
// a bounded number of times, so the cost is linear in the input.
// Owned by the `mcp` command's loop; append() every chunk read, then drain();
// finish() at the end of the input.
// Thread-safe: no; one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

class MCPFraming {
  public:
    static constexpr std::size_t maxMessageBytes = 16u * 1024u * 1024u;
    static constexpr std::size_t maxHeaderBytes = 8u * 1024u;

    enum class Framing { newline, header };

    struct Item {
        enum class Kind {
            message,    // `body` holds one message as received (not validated)
            oversized,  // a message over the limit: answer -32600 with a null id
            unreadable, // a line that is neither a message nor a header: answer -32700
        };
        Kind kind = Kind::message;
        Framing framing = Framing::newline;
        std::string body; // empty unless kind is message

        bool operator==(const Item&) const = default;
    };

    // Takes the next bytes of the stream. Bytes that belong to a line or a
    // body being skipped are dropped here and never buffered.
    void append(std::string_view bytes);
    // The complete items found so far, in arrival order; what is incomplete
    // stays for the next call.
    std::vector<Item> drain();
    // The input has ended: what drain() gives, then a last message line that
    // lacks its line feed; a header block or body cut short is unreadable.
    // The reader is empty afterwards.
    std::vector<Item> finish();

    // The reply in the given framing: "Content-Length: N\r\n\r\n" + reply, or
    // the reply and one line feed.
    static std::string encode(std::string_view reply, Framing framing);

    // Bytes waiting in the buffer (for tests).
    std::size_t buffered() const { return buffer_.size() - start_; }

  private:
    enum class State {
        between,  // before a message
        line,     // in a newline-delimited message
        headers,  // in a header block
        body,     // in a header-framed body of remaining_ bytes
        skipLine, // dropping up to the next line feed
        skipBody, // dropping remaining_ bytes of an oversized body
    };

    std::string_view pending() const { return std::string_view(buffer_).substr(start_); }
    void consume(std::size_t n);
    void compact();
    // The framing an unreadable header block is answered in.
    Framing blockFraming(std::string_view partialLine) const;

    std::string buffer_;
    std::size_t start_ = 0;   // consumed bytes at the front of buffer_
    std::size_t scanned_ = 0; // bytes of pending() already searched for a line feed
    State state_ = State::between;
    std::uint64_t remaining_ = 0;               // body bytes to read or to drop
    std::size_t headerBytes_ = 0;               // size of the header block so far
    bool lengthSeen_ = false;                   // the block had a length line
    std::optional<std::uint64_t> headerLength_; // its usable value
};

} // namespace havlorn
