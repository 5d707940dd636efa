/*
 * Splits a command line in one pass over its characters, with three flags for state: whether a
 * word has begun, whether it holds text, and whether a quote is open. Blanks outside quotes and
 * the end of the input close a word. The program lookup runs the same split and keeps the front
 * word.
 */
#include "HavlornCore/desktop/DesktopExec.h"

namespace havlorn::desktopexec {

std::optional<std::vector<std::string>> split(std::string_view value) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // something (even an empty quote) started a word
    bool hasText = false; // the word holds text or a quote, so it stays when empty
    bool quoted = false;
    auto finish = [&] {
        // A lone field code starts a word without text, so foo %U bar gives two words, while foo
        // "" keeps an empty second one.
        if (inWord && hasText) words.push_back(word);
        word.clear();
        inWord = hasText = false;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < value.size() &&
                       (value[i + 1] == '"' || value[i + 1] == '`' || value[i + 1] == '$' ||
                        value[i + 1] == '\\')) {
                word += value[++i];
            } else {
                word += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
            continue;
        }
        inWord = true;
        if (c == '"') {
            quoted = true;
            hasText = true;
        } else if (c == '\\' && i + 1 < value.size()) {
            // Stepping i past the kept character stops an escaped blank from ending the word; a
            // backslash last in the input has nothing to escape and stays as text.
            word += value[++i];
            hasText = true;
        } else if (c == '%' && i + 1 < value.size()) {
            // A field code expands to the launch's files or URLs; none here.
            if (value[++i] == '%') {
                word += '%';
                hasText = true;
            }
        } else {
            word += c;
            hasText = true;
        }
    }
    if (quoted) return std::nullopt;
    finish();
    return words;
}

std::optional<std::string> program(std::string_view value) {
    auto words = split(value);
    // A quoted empty first word names no program either.
    if (!words || words->empty() || words->front().empty()) return std::nullopt;
    return std::move(words->front());
}

} // namespace havlorn::desktopexec
