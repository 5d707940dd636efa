/*
 * Splits a byte stream into messages with a state machine that keeps its place between calls.
 * append() buffers new bytes, or drops them at once while something is being skipped; drain() then
 * runs the states until one of them needs more input. The `between` state looks at the first bytes
 * and picks the line or the header path, and both paths come back to it after a message. finish()
 * drains once more, turns what is left into a last item where there is one, and empties the
 * reader. Consumed bytes are only marked by an offset and are erased later.
 */
#include "HavlornLogic/mcp/MCPFraming.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace havlorn {

namespace {

constexpr std::string_view kLengthName = "content-length:";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isTokenChar(unsigned char c) {
    // RFC 7230 token characters: what a header name may hold.
    if (c >= '0' && c <= '9') return true;
    // Setting bit 0x20 folds upper case onto lower case ('A' 0x41 becomes 'a' 0x61), so one range
    // check covers both; no byte other than a letter lands in the range.
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// How far `text` goes as the start of a header line: a header name and its
// colon (yes), something else (no), or token characters still arriving.
enum class HeaderStart { yes, no, arriving };
HeaderStart headerStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isTokenChar(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == text.size()) return HeaderStart::arriving;
    // A line that starts with a colon has an empty name and is no header.
    return i > 0 && text[i] == ':' ? HeaderStart::yes : HeaderStart::no;
}

// The length a "Content-Length:" line gives: the pieces after the name
// (further colons simply disappear), trimmed of white space, read as a
// signed base-10 integer; nullopt when it does not read or is negative.
std::optional<std::uint64_t> lengthValue(std::string_view line) {
    std::string value;
    bool name = true;
    // Walks the pieces between colons and skips empty ones. The first piece is the header name and
    // is left out: "Content-Length: 1:2" yields " 1" and "2", joined to " 12" and read as 12.
    for (std::size_t from = 0; from <= line.size();) {
        const std::size_t colon = std::min(line.find(':', from), line.size());
        if (colon > from) {
            if (!name) value.append(line.substr(from, colon - from));
            name = false;
        }
        from = colon + 1;
    }
    value = text::trimWhitespace(value);
    std::string_view digits = value;
    const bool negative = digits.starts_with('-');
    if (digits.starts_with('+') || negative) digits.remove_prefix(1);
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint64_t n = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Digits that overflow 64 bits fail in from_chars; values that fit unsigned but exceed the
    // signed range are refused here as well.
    if (result.ec != std::errc() || n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    // "-0" still reads as 0, while "-5" gives no length.
    if (negative && n != 0) return std::nullopt;
    return n;
}

// Whether the line names the length, in any case.
bool isLengthLine(std::string_view line) {
    if (line.size() < kLengthName.size()) return false;
    for (std::size_t i = 0; i < kLengthName.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kLengthName[i]) return false;
    }
    return true;
}

std::string_view withoutCarriageReturn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

} // namespace

// The unfinished line counts too: a block cut off inside its first length line is already known to
// use header framing.
MCPFraming::Framing MCPFraming::blockFraming(std::string_view partialLine) const {
    return lengthSeen_ || isLengthLine(partialLine) ? Framing::header : Framing::newline;
}

// Advances the offset without moving bytes, and clears the buffer once it is used up. Views taken
// from pending() may be stale afterwards, so callers copy what they need first and then take a new
// view. scanned_ is not adjusted here.
void MCPFraming::consume(std::size_t n) {
    start_ += n;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

void MCPFraming::compact() {
    // Erasing moves the unread tail to the front, so it waits until about half the buffer has been
    // consumed. Erasing on every call would move a large unread message again for each small
    // chunk.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

void MCPFraming::append(std::string_view bytes) {
    // Drop what is being skipped before it is ever buffered.
    if (buffered() == 0 && state_ == State::skipBody) {
        // Only with an empty buffer do the new bytes directly follow the ones being skipped;
        // otherwise drain() has to drop the buffered bytes first. Bytes beyond the skipped body
        // stay in `bytes` and are buffered below.
        const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
        remaining_ -= drop;
        bytes.remove_prefix(drop);
        if (remaining_ == 0) state_ = State::between;
    }
    if (buffered() == 0 && state_ == State::skipLine) {
        const auto lf = bytes.find('\n');
        // No line feed yet, so the whole chunk belongs to the line being dropped.
        if (lf == std::string_view::npos) return;
        state_ = State::between;
        bytes.remove_prefix(lf + 1);
    }
    compact();
    buffer_.append(bytes);
}

std::vector<MCPFraming::Item> MCPFraming::drain() {
    std::vector<Item> items;
    const auto unreadable = [&](Framing framing) { items.push_back({Item::Kind::unreadable, framing, {}}); };
    for (;;) {
        switch (state_) {
        case State::skipBody: {
            const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffered()));
            remaining_ -= drop;
            consume(drop);
            // The buffer is used up here, and remaining_ carries the rest of the skip over to the
            // next call.
            if (remaining_ > 0) return items;
            state_ = State::between;
            break;
        }
        case State::skipLine: {
            const auto lf = pending().find('\n');
            if (lf == std::string_view::npos) {
                consume(buffered());
                return items;
            }
            consume(lf + 1);
            state_ = State::between;
            break;
        }
        case State::between: {
            // White space and byte-order marks between messages.
            std::string_view rest = pending();
            std::size_t skip = 0;
            for (;;) {
                if (skip < rest.size() &&
                    (rest[skip] == ' ' || rest[skip] == '\t' || rest[skip] == '\r' || rest[skip] == '\n')) {
                    ++skip;
                } else if (rest.substr(skip).starts_with(kBom)) {
                    skip += kBom.size();
                } else {
                    break;
                }
            }
            consume(skip);
            // consume() may have cleared the buffer, so the old view must not be used any longer.
            rest = pending();
            if (rest.empty()) return items;
            // One or two bytes that match the start of the mark decide nothing yet; judging them
            // now would report a split mark as an unreadable line.
            if (rest.size() < kBom.size() && kBom.starts_with(rest)) return items; // a mark still arriving
            // scanned_ counts from the start of pending(), so a value left over from the previous
            // message would make the search miss line feeds.
            scanned_ = 0;
            if (rest.front() == '{' || rest.front() == '[') {
                state_ = State::line;
                break;
            }
            // The view is cut one byte past the limit, which bounds the search for the colon yet
            // still lets a name of exactly maxHeaderBytes show it.
            switch (headerStart(rest.substr(0, maxHeaderBytes + 1))) {
            case HeaderStart::yes:
                state_ = State::headers;
                headerBytes_ = 0;
                lengthSeen_ = false;
                headerLength_.reset();
                break;
            case HeaderStart::arriving:
                if (rest.size() <= maxHeaderBytes) return items; // the name is still arriving
                [[fallthrough]];
            case HeaderStart::no:
                // The line is reported as soon as it is recognised, before its end has arrived;
                // skipLine then drops the rest without a second item.
                unreadable(Framing::newline);
                state_ = State::skipLine;
                break;
            }
            break;
        }
        case State::line: {
            const std::string_view rest = pending();
            // The search resumes where the last one stopped, so a long line that arrives in many
            // chunks is not searched from its start each time.
            const auto lf = rest.find('\n', scanned_);
            if (lf == std::string_view::npos) {
                scanned_ = rest.size();
                // A line that never ends must not grow the buffer without bound, so it is reported
                // and dropped before its line feed is seen.
                if (rest.size() > maxMessageBytes) {
                    items.push_back({Item::Kind::oversized, Framing::newline, {}});
                    consume(rest.size());
                    state_ = State::skipLine;
                }
                return items;
            }
            // lf is the line's length without its line feed, so a line of exactly maxMessageBytes
            // still passes.
            if (lf > maxMessageBytes) {
                items.push_back({Item::Kind::oversized, Framing::newline, {}});
            } else {
                items.push_back({Item::Kind::message, Framing::newline, std::string(rest.substr(0, lf))});
            }
            consume(lf + 1);
            state_ = State::between;
            break;
        }
        case State::headers: {
            const std::string_view rest = pending();
            const auto lf = rest.find('\n', scanned_);
            if (lf == std::string_view::npos) {
                scanned_ = rest.size();
                // headerBytes_ holds the finished lines and rest the unfinished one; the limit
                // covers both together.
                if (headerBytes_ + rest.size() > maxHeaderBytes) {
                    unreadable(blockFraming(rest));
                    consume(rest.size());
                    state_ = State::skipLine;
                }
                return items;
            }
            scanned_ = 0;
            const std::string_view line = withoutCarriageReturn(rest.substr(0, lf));
            if (line.empty()) {
                consume(lf + 1);
                if (!headerLength_) {
                    // No usable length: the block goes, silently, and what
                    // follows it is read afresh.
                    state_ = State::between;
                } else if (*headerLength_ > maxMessageBytes) {
                    // The count goes into remaining_ although the body is refused, because
                    // skipBody must know where the next message starts.
                    remaining_ = *headerLength_;
                    items.push_back({Item::Kind::oversized, Framing::header, {}});
                    state_ = State::skipBody;
                } else {
                    // A length of 0 is valid: the body state is satisfied at once and gives a
                    // message with an empty body.
                    remaining_ = *headerLength_;
                    state_ = State::body;
                }
            } else if (headerStart(line) != HeaderStart::yes || headerBytes_ + lf + 1 > maxHeaderBytes) {
                // The block broke off: this line is read again as whatever it is.
                unreadable(blockFraming({}));
                state_ = State::between;
            } else {
                // The first length line counts; a second one is ignored.
                if (!lengthSeen_ && isLengthLine(line)) {
                    // Being seen and being usable are kept apart. After "Content-Length: x" a
                    // later "Content-Length: 5" is not read, so the block ends without a length.
                    lengthSeen_ = true;
                    headerLength_ = lengthValue(line);
                }
                // The size includes line ends, so a block of many short lines reaches the limit
                // too.
                headerBytes_ += lf + 1;
                consume(lf + 1);
            }
            break;
        }
        case State::body: {
            // The body is taken in one piece; remaining_ stays unchanged while its bytes gather in
            // the buffer.
            if (buffered() < remaining_) return items;
            const auto n = static_cast<std::size_t>(remaining_);
            items.push_back({Item::Kind::message, Framing::header, std::string(pending().substr(0, n))});
            consume(n);
            remaining_ = 0;
            state_ = State::between;
            break;
        }
        }
    }
}

std::vector<MCPFraming::Item> MCPFraming::finish() {
    // After this, state_ tells what the input broke off in, and pending() holds its bytes.
    std::vector<Item> items = drain();
    const std::string_view rest = pending();
    switch (state_) {
    case State::line:
        // drain() has already reported a line over the limit.
        items.push_back({Item::Kind::message, Framing::newline, std::string(rest)});
        break;
    case State::headers:
        items.push_back({Item::Kind::unreadable, blockFraming(rest), {}});
        break;
    case State::body:
        items.push_back({Item::Kind::unreadable, Framing::header, {}});
        break;
    case State::between:
        // What can remain here is a header name without its colon, which is unreadable, or the
        // first bytes of a byte-order mark, which pass silently.
        if (!rest.empty() && !(rest.size() < kBom.size() && kBom.starts_with(rest)))
            items.push_back({Item::Kind::unreadable, Framing::newline, {}});
        break;
    case State::skipLine:
    case State::skipBody:
        break;
    }
    // The header fields need no reset, since `between` sets them anew when a block opens.
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    remaining_ = 0;
    state_ = State::between;
    return items;
}

std::string MCPFraming::encode(std::string_view reply, Framing framing) {
    if (framing == Framing::newline) {
        std::string out(reply);
        out.push_back('\n');
        return out;
    }
    // The length counts bytes, not characters: "é" in UTF-8 adds 2.
    return "Content-Length: " + text::formatUInt(reply.size()) + "\r\n\r\n" + std::string(reply);
}

} // namespace havlorn
