// The string and character literals of a C++ source or a JSON file, for the
// tests that read what the shipped sources say: each literal's body as
// written (escapes left as they stand), where it starts and ends, and its
// line; and the code with comments and literal bodies blanked, so patterns
// over the code meet neither.
// Not thread-safe: plain functions over the caller's strings.
#pragma once

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace havlorn::test {

struct SourceLiteral {
    std::string body;
    std::size_t begin = 0; // the opening quote (of a raw literal, its R)
    std::size_t end = 0;   // just past the closing quote
    int line = 1;
    bool raw = false;
    char quote = '"';
};

struct ScannedSource {
    std::vector<SourceLiteral> literals;
    // The source with comments and literal bodies replaced by spaces (line
    // breaks kept), the quotes left in place.
    std::string code;
};

inline ScannedSource scanSource(const std::string& source) {
    static const std::set<std::string> rawPrefixes = {"R", "uR", "UR", "LR", "u8R"};
    const auto identifierChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    // The identifier or number that ends just before `at`.
    const auto wordBefore = [&](std::size_t at) {
        std::size_t start = at;
        while (start > 0 && identifierChar(source[start - 1]))
            --start;
        return source.substr(start, at - start);
    };
    ScannedSource out;
    out.code = source;
    const auto blank = [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to && k < out.code.size(); ++k)
            if (out.code[k] != '\n') out.code[k] = ' ';
    };
    int line = 1;
    for (std::size_t i = 0; i < source.size();) {
        const char c = source[i];
        const char next = i + 1 < source.size() ? source[i + 1] : '\0';
        if (c == '\n') {
            ++line;
            ++i;
        } else if (c == '/' && next == '/') {
            const std::size_t stop = source.find('\n', i);
            const std::size_t to = stop == std::string::npos ? source.size() : stop;
            blank(i, to);
            i = to;
        } else if (c == '/' && next == '*') {
            const std::size_t stop = source.find("*/", i + 2);
            const std::size_t to = stop == std::string::npos ? source.size() : stop + 2;
            for (std::size_t k = i; k < to; ++k)
                line += source[k] == '\n';
            blank(i, to);
            i = to;
        } else if (c == '"' && rawPrefixes.contains(wordBefore(i))) {
            const std::size_t open = source.find('(', i);
            if (open == std::string::npos) break;
            const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
            const std::size_t stop = source.find(close, open + 1);
            const std::size_t to = stop == std::string::npos ? source.size() : stop;
            SourceLiteral literal{source.substr(open + 1, to - open - 1),
                                  i - wordBefore(i).size(),
                                  std::min(source.size(), to + close.size()),
                                  line,
                                  true,
                                  '"'};
            for (std::size_t k = i; k < literal.end; ++k)
                line += source[k] == '\n';
            blank(open + 1, to);
            i = literal.end;
            out.literals.push_back(std::move(literal));
        } else if (c == '\'' && !wordBefore(i).empty() &&
                   std::isdigit(static_cast<unsigned char>(wordBefore(i)[0]))) {
            ++i; // a digit separator
        } else if (c == '"' || c == '\'') {
            std::size_t k = i + 1;
            while (k < source.size() && source[k] != c && source[k] != '\n')
                k += source[k] == '\\' ? 2 : 1;
            const std::size_t to = std::min(k, source.size());
            // An unclosed literal ends at its line's end.
            const std::size_t end = to < source.size() && source[to] == c ? to + 1 : to;
            out.literals.push_back({source.substr(i + 1, to - i - 1), i, end, line, false, c});
            blank(i + 1, to);
            i = end;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace havlorn::test
