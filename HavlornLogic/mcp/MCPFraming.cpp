#include "HavlornLogic/mcp/MCPFraming.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace havlorn {

namespace {

constexpr std::string_view kHeaderEnd = "\r\n\r\n";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool isTokenChar(unsigned char c) {
    // RFC 7230 token characters: what a header name may hold.
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// "Name:" at the start of a line.
bool looksLikeHeader(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isTokenChar(static_cast<unsigned char>(line[i])))
        ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

std::vector<std::string> splitCrLf(std::string_view block) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const auto at = block.find("\r\n", from);
        const auto piece =
            block.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from);
        if (!piece.empty()) lines.emplace_back(piece);
        if (at == std::string_view::npos) break;
        from = at + 2;
    }
    return lines;
}

// The length of a header block: the first "content-length:" line; further
// colons vanish; spaces and tabs trimmed; "+"/"-" then digits, int64 range.
std::optional<std::int64_t> contentLength(std::string_view block) {
    const std::string text = text::sanitizeUtf8(block);
    for (const auto& line : splitCrLf(text)) {
        const std::string lower = text::lowercased(line);
        if (lower.rfind("content-length:", 0) != 0) continue;
        std::string joined;
        bool first = true;
        std::size_t from = 0;
        while (from <= line.size()) {
            const auto colon = line.find(':', from);
            const auto piece =
                line.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
            if (!piece.empty()) {
                if (!first) joined += piece;
                first = false;
            }
            if (colon == std::string::npos) break;
            from = colon + 1;
        }
        // Unicode space separators and the tab, from both ends.
        std::u32string scalars = text::toUtf32(joined);
        const auto isBlank = [](char32_t c) {
            return c == U'\t' || (text::isWhitespace(c) && c != U'\v' && c != U'\f');
        };
        while (!scalars.empty() && isBlank(scalars.front()))
            scalars.erase(scalars.begin());
        while (!scalars.empty() && isBlank(scalars.back()))
            scalars.pop_back();
        std::string number = text::toUtf8(scalars);
        std::string_view digits = number;
        bool negative = false;
        if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::string signedDigits = (negative ? "-" : "") + std::string(digits);
        std::int64_t value = 0;
        const auto result =
            std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
        if (result.ec != std::errc() || result.ptr != signedDigits.data() + signedDigits.size())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace

void MCPFraming::consume(std::size_t n) {
    start_ += n;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    }
}

void MCPFraming::compact() {
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
}

void MCPFraming::append(std::string_view bytes) {
    // Skip what belongs to an oversized message before it is ever buffered.
    if (skipBytes_ > 0 && buffered() == 0) {
        const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(skipBytes_, bytes.size()));
        skipBytes_ -= drop;
        bytes.remove_prefix(drop);
    }
    if (skipToLineFeed_ && buffered() == 0) {
        const auto lf = bytes.find('\n');
        if (lf == std::string_view::npos) return;
        skipToLineFeed_ = false;
        bytes.remove_prefix(lf + 1);
    }
    compact();
    buffer_.append(bytes);
}

std::vector<MCPFraming::Item> MCPFraming::drain() {
    std::vector<Item> items;
    for (;;) {
        if (skipBytes_ > 0) {
            const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(skipBytes_, buffered()));
            skipBytes_ -= drop;
            consume(drop);
            if (skipBytes_ > 0) break;
        }
        if (skipToLineFeed_) {
            const auto lf = pending().find('\n');
            if (lf == std::string_view::npos) {
                consume(buffered());
                break;
            }
            skipToLineFeed_ = false;
            consume(lf + 1);
        }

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
        rest = pending();
        if (rest.empty()) break;
        if (rest.size() < kBom.size() && kBom.starts_with(rest)) break; // a mark still arriving

        const auto lf = rest.find('\n');
        if (rest.front() == '{' || rest.front() == '[') {
            if (lf == std::string_view::npos) {
                if (rest.size() > maxMessageBytes) {
                    items.push_back({Item::Kind::oversized, Framing::newline, {}});
                    consume(rest.size());
                    skipToLineFeed_ = true;
                }
                break;
            }
            if (lf > maxMessageBytes) {
                items.push_back({Item::Kind::oversized, Framing::newline, {}});
            } else {
                items.push_back({Item::Kind::message, Framing::newline, std::string(rest.substr(0, lf))});
            }
            consume(lf + 1);
            continue;
        }

        // A header block starts with "Name:"; judge the first line once it is complete.
        const std::string_view firstLine = rest.substr(0, lf == std::string_view::npos ? rest.size() : lf);
        if (lf == std::string_view::npos && !looksLikeHeader(firstLine)) {
            // Not a header so far: wait for the line feed, unless it never fits.
            const bool hopeless = std::any_of(firstLine.begin(), firstLine.end(), [](char c) {
                return !isTokenChar(static_cast<unsigned char>(c));
            });
            if (hopeless || rest.size() > maxMessageBytes) {
                items.push_back({Item::Kind::unreadable, Framing::newline, {}});
                consume(rest.size());
                skipToLineFeed_ = true;
            }
            break;
        }
        if (!looksLikeHeader(firstLine)) {
            items.push_back({Item::Kind::unreadable, Framing::newline, {}});
            consume(lf + 1);
            continue;
        }

        const auto end = rest.find(kHeaderEnd);
        if (end == std::string_view::npos) {
            if (rest.size() > maxMessageBytes) {
                // A header block that never ends: give up on it.
                items.push_back({Item::Kind::oversized, Framing::header, {}});
                consume(rest.size());
            }
            break;
        }
        const auto length = contentLength(rest.substr(0, end));
        const std::size_t bodyStart = end + kHeaderEnd.size();
        if (!length || *length < 0) {
            consume(bodyStart);
            continue;
        }
        const auto n = static_cast<std::uint64_t>(*length);
        if (n > maxMessageBytes) {
            items.push_back({Item::Kind::oversized, Framing::header, {}});
            consume(bodyStart);
            skipBytes_ = n;
            continue;
        }
        if (rest.size() - bodyStart < n) break;
        items.push_back({Item::Kind::message, Framing::header, std::string(rest.substr(bodyStart, n))});
        consume(bodyStart + n);
    }
    return items;
}

std::string MCPFraming::encode(std::string_view reply, Framing framing) {
    if (framing == Framing::newline) {
        std::string out(reply);
        out.push_back('\n');
        return out;
    }
    return "Content-Length: " + text::formatUInt(reply.size()) + "\r\n\r\n" + std::string(reply);
}

} // namespace havlorn
