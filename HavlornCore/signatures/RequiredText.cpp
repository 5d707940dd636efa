#include "HavlornCore/signatures/RequiredText.h"

#include <algorithm>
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

// Every run of literal characters at the top level, in order; nullopt when
// the pattern cannot be read safely (see `of`).
std::optional<std::vector<std::string>> runsOf(std::string_view p) {
    std::vector<std::string> runs;
    std::string run;
    const auto flush = [&] {
        if (!run.empty()) runs.push_back(std::move(run));
        run.clear();
    };
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        char literal = 0;
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            const char e = p[i + 1];
            if (isAlnum(e)) {
                // Classes and anchors without arguments end a run; the rest
                // (\x41, \p{..}, \Q, back references) are not worth reading.
                if (std::strchr("dDsSwWbBAzZG", e) == nullptr) return std::nullopt;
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
                return std::nullopt;
            const auto end = afterGroup(p, i);
            if (end == std::string_view::npos) return std::nullopt;
            flush();
            i = end;
            continue;
        } else if (c == '[') {
            const auto end = afterSet(p, i);
            if (end == std::string_view::npos) return std::nullopt;
            flush();
            i = end;
            continue;
        } else if (c == '|') {
            return std::nullopt; // each branch would need its own run
        } else if (std::strchr(".^$*+?{}])", c) != nullptr) {
            flush();
            if (c == '{') {
                const auto close = p.find('}', i);
                if (close == std::string_view::npos) return std::nullopt;
                i = close + 1;
            } else {
                ++i;
            }
            continue;
        } else {
            literal = c;
            ++i;
        }
        if (static_cast<unsigned char>(literal) >= 0x80) return std::nullopt;
        // A literal that may be absent ends the run without joining it.
        if (i < p.size() && std::strchr("?*{", p[i]) != nullptr) {
            flush();
            continue;
        }
        run += static_cast<char>(std::tolower(static_cast<unsigned char>(literal)));
    }
    flush();
    return runs;
}

} // namespace

std::string of(std::string_view p) {
    std::string best;
    if (const auto runs = runsOf(p))
        for (const auto& run : *runs)
            if (run.size() > best.size()) best = run;
    return best;
}

namespace {

// Each top-level branch of p; npos-free splits only (escapes, sets and groups
// skipped whole). Empty when a set or group does not close.
std::vector<std::string_view> branches(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\') {
            ++i;
        } else if (p[i] == '[' || p[i] == '(') {
            const auto end = p[i] == '[' ? afterSet(p, i) : afterGroup(p, i);
            if (end == std::string_view::npos) return {};
            i = end - 1;
        } else if (p[i] == '|') {
            out.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    out.push_back(p.substr(start));
    return out;
}

std::size_t shortest(const std::vector<std::string>& texts) {
    std::size_t n = std::string::npos;
    for (const auto& t : texts)
        n = std::min(n, t.size());
    return texts.empty() ? 0 : n;
}

// The alternatives of each group a branch cannot match without, in order;
// nullopt when the branch cannot be read safely.
std::optional<std::vector<std::vector<std::string>>> requiredGroups(std::string_view p) {
    std::vector<std::vector<std::string>> groups;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '\\') {
            // Escapes with arguments make the rest unreadable, as in `of`.
            if (i + 1 >= p.size()) return std::nullopt;
            if (isAlnum(p[i + 1]) && std::strchr("dDsSwWbBAzZG", p[i + 1]) == nullptr) return std::nullopt;
            ++i;
            continue;
        }
        if (p[i] == '[') {
            const auto end = afterSet(p, i);
            if (end == std::string_view::npos) return std::nullopt;
            i = end - 1;
            continue;
        }
        if (p[i] != '(') continue;
        const auto end = afterGroup(p, i);
        if (end == std::string_view::npos) return std::nullopt;
        std::size_t bodyAt = i + 1;
        bool counts = true;
        if (p.substr(i, 3) == "(?:") {
            bodyAt = i + 3;
        } else if (i + 1 < p.size() && p[i + 1] == '?') {
            // Look-arounds hold nothing of the match; inline flags change the rest.
            if (i + 2 >= p.size() || std::strchr("=!<", p[i + 2]) == nullptr) return std::nullopt;
            counts = false;
        }
        if (end < p.size() && std::strchr("?*{", p[end]) != nullptr) counts = false;
        if (counts) {
            auto inner = anyOf(p.substr(bodyAt, end - 1 - bodyAt));
            if (!inner.empty()) groups.push_back(std::move(inner));
        }
        i = end - 1;
    }
    return groups;
}

// One branch: its longest run, or a required group's alternatives.
std::vector<std::string> sequenceAnyOf(std::string_view p) {
    const auto groups = requiredGroups(p);
    if (!groups) return {};
    std::vector<std::string> best;
    if (auto run = of(p); !run.empty()) best.push_back(std::move(run));
    for (const auto& inner : *groups)
        if (best.empty() || shortest(inner) > shortest(best) ||
            (shortest(inner) == shortest(best) && inner.size() < best.size()))
            best = inner;
    return best;
}

} // namespace

std::vector<std::string> anyOf(std::string_view pattern) {
    const auto parts = branches(pattern);
    if (parts.size() == 1) return sequenceAnyOf(parts.front());
    std::vector<std::string> all;
    for (const auto part : parts) {
        auto texts = sequenceAnyOf(part);
        if (texts.empty()) return {}; // a branch that may match anything
        for (auto& t : texts)
            if (std::find(all.begin(), all.end(), t) == all.end()) all.push_back(std::move(t));
    }
    return all;
}

std::vector<std::vector<std::string>> allOf(std::string_view pattern) {
    const auto parts = branches(pattern);
    if (parts.size() != 1) {
        auto texts = anyOf(pattern);
        if (texts.empty()) return {};
        return {std::move(texts)};
    }
    const auto groups = requiredGroups(parts.front());
    if (!groups) return {};
    std::vector<std::vector<std::string>> out;
    if (const auto runs = runsOf(parts.front()))
        for (const auto& run : *runs)
            out.push_back({run});
    out.insert(out.end(), groups->begin(), groups->end());
    // The rarest first: a long text turns most lines away at the first check.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return shortest(a) > shortest(b); });
    return out;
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
