#include "HavlornCore/signatures/RequiredText.h"

#include <cctype>
#include <cstring>

namespace havlorn::RequiredText {

namespace {

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// The index after the set that starts at `at` ('['), sets nested; npos when
// it does not close.
std::size_t afterSet(std::string_view p, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < p.size(); ++i) {
        if (p[i] == '\\') {
            ++i;
            continue;
        }
        // A ']' first in a set (or after '^') is a member.
        if (p[i] == ']' && i > 0 && (p[i - 1] == '[' || (p[i - 1] == '^' && i > 1 && p[i - 2] == '[')))
            continue;
        if (p[i] == '[') ++depth;
        if (p[i] == ']' && --depth == 0) return i + 1;
    }
    return std::string_view::npos;
}

// The index after the group that starts at `at` ('('); npos when it does not close.
std::size_t afterGroup(std::string_view p, std::size_t at) {
    int depth = 0;
    for (std::size_t i = at; i < p.size(); ++i) {
        if (p[i] == '\\') {
            ++i;
        } else if (p[i] == '[') {
            const auto end = afterSet(p, i);
            if (end == std::string_view::npos) return end;
            i = end - 1;
        } else if (p[i] == '(') {
            ++depth;
        } else if (p[i] == ')' && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

} // namespace

std::string of(std::string_view p) {
    std::string best, run;
    const auto flush = [&] {
        if (run.size() > best.size()) best = run;
        run.clear();
    };
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        char literal = 0;
        if (c == '\\') {
            if (i + 1 >= p.size()) return {};
            const char e = p[i + 1];
            if (isAlnum(e)) {
                // Classes and anchors without arguments end a run; the rest
                // (\x41, \p{..}, \Q, back references) are not worth reading.
                if (std::strchr("dDsSwWbBAzZG", e) == nullptr) return {};
                flush();
                i += 2;
                continue;
            }
            literal = e;
            i += 2;
        } else if (c == '(') {
            // Groups are skipped whole; inline flags change how the rest reads.
            if (i + 1 < p.size() && p[i + 1] == '?' &&
                (i + 2 >= p.size() || std::strchr(":=!<", p[i + 2]) == nullptr))
                return {};
            const auto end = afterGroup(p, i);
            if (end == std::string_view::npos) return {};
            flush();
            i = end;
            continue;
        } else if (c == '[') {
            const auto end = afterSet(p, i);
            if (end == std::string_view::npos) return {};
            flush();
            i = end;
            continue;
        } else if (c == '|') {
            return {}; // each branch would need its own run
        } else if (std::strchr(".^$*+?{}])", c) != nullptr) {
            flush();
            if (c == '{') {
                const auto close = p.find('}', i);
                if (close == std::string_view::npos) return {};
                i = close + 1;
            } else {
                ++i;
            }
            continue;
        } else {
            literal = c;
            ++i;
        }
        if (static_cast<unsigned char>(literal) >= 0x80) return {};
        // A literal that may be absent ends the run without joining it.
        if (i < p.size() && std::strchr("?*{", p[i]) != nullptr) {
            flush();
            continue;
        }
        run += static_cast<char>(std::tolower(static_cast<unsigned char>(literal)));
    }
    flush();
    return best;
}

std::optional<std::string> asciiLowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

} // namespace havlorn::RequiredText
