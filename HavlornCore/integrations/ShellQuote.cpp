#include "HavlornCore/integrations/ShellQuote.h"

#include <array>

namespace havlorn::ShellQuote {
namespace {

constexpr std::array<bool, 256> makeSafeTable() {
    std::array<bool, 256> table{};
    for (char c : safeCharacters)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr std::array<bool, 256> kSafe = makeSafeTable();

bool allSafe(std::string_view w, bool slashAllowed) {
    // zsh expands a word that starts with "=" to a command's path ("=ls" is
    // /usr/bin/ls), so such a word is quoted although "=" is safe elsewhere.
    if (!w.empty() && w.front() == '=') return false;
    for (char c : w) {
        if (kSafe[static_cast<unsigned char>(c)]) continue;
        if (slashAllowed && c == '/') continue;
        return false;
    }
    return true;
}

} // namespace

std::string singleQuoted(std::string_view w) {
    std::string out;
    out.reserve(w.size() + 2);
    out += '\'';
    for (char c : w) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string word(std::string_view w) {
    if (!w.empty() && allSafe(w, false)) return std::string(w);
    return singleQuoted(w);
}

std::string line(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i == 0) {
            // An empty program holds nothing unsafe and is written as nothing.
            out += allSafe(words[0], true) ? words[0] : word(words[0]);
        } else {
            out += ' ';
            out += word(words[i]);
        }
    }
    return out;
}

} // namespace havlorn::ShellQuote
