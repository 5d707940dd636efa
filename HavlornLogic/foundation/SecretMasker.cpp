#include "HavlornLogic/foundation/SecretMasker.h"

#include "HavlornLogic/foundation/Text.h"

#include <array>

namespace havlorn::SecretMasker {

namespace {

constexpr std::array<std::string_view, 9> kFlagNames = {
    "token", "key", "password", "passwd", "secret", "api-key", "apikey", "auth", "access-token"};
constexpr std::array<std::string_view, 8> kKeyWords = {"TOKEN",  "KEY",  "SECRET",     "PASSWORD",
                                                       "PASSWD", "AUTH", "CREDENTIAL", "PRIVATE"};

bool isTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '_' || c == '=' || c == '-';
}
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<std::string> splitAtSpaces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        if (end > i) pieces.emplace_back(text.substr(i, end - i));
        i = end + 1;
    }
    return pieces;
}

std::string joinWithSpaces(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return out;
}

} // namespace

std::span<const std::string_view> secretFlagNames() { return kFlagNames; }
std::span<const std::string_view> secretKeyWords() { return kKeyWords; }

std::optional<std::string> flagName(std::string_view word) {
    if (word.size() < 2 || word.front() != '-') return std::nullopt;
    std::size_t start = word.find_first_not_of('-');
    if (start == std::string_view::npos) return std::nullopt;
    std::string_view rest = word.substr(start);
    rest = rest.substr(0, rest.find('='));
    if (rest.empty()) return std::nullopt;
    return text::lowercased(rest);
}

bool isSecretFlag(std::string_view name) {
    for (std::string_view secret : kFlagNames) {
        if (name == secret) return true;
        if (name.size() > secret.size() && name.ends_with(secret)) {
            char separator = name[name.size() - secret.size() - 1];
            if (separator == '-' || separator == '_') return true;
        }
    }
    return false;
}

std::string maskLongTokens(std::string_view word) {
    std::string out;
    out.reserve(word.size());
    std::size_t i = 0;
    while (i < word.size()) {
        if (!isTokenChar(word[i])) {
            out += word[i++];
            continue;
        }
        std::size_t end = i;
        bool letter = false, digit = false;
        while (end < word.size() && isTokenChar(word[end])) {
            letter = letter || isAsciiLetter(word[end]);
            digit = digit || isAsciiDigit(word[end]);
            ++end;
        }
        if (end - i >= tokenMinimumLength && letter && digit)
            out += maskText;
        else
            out.append(word.substr(i, end - i));
        i = end;
    }
    return out;
}

std::vector<std::string> maskWords(const std::vector<std::string>& words) {
    std::vector<std::string> out;
    out.reserve(words.size());
    bool maskNext = false;
    for (const std::string& word : words) {
        if (maskNext) {
            out.emplace_back(maskText);
            maskNext = false;
            continue;
        }
        const std::size_t equals = word.find('=');
        if (auto name = flagName(word)) {
            if (isSecretFlag(*name)) {
                if (equals != std::string::npos) {
                    out.push_back(word.substr(0, equals + 1) + std::string(maskText));
                } else {
                    out.push_back(word);
                    maskNext = true;
                }
            } else {
                out.push_back(maskLongTokens(word));
            }
            continue;
        }
        if (equals != std::string::npos && equals > 0) {
            const std::string key = word.substr(0, equals);
            const std::string upper = text::uppercased(key);
            bool secret = false;
            for (std::string_view keyWord : kKeyWords)
                secret = secret || upper.find(keyWord) != std::string::npos;
            if (secret) {
                out.push_back(key + "=" + std::string(maskText));
                continue;
            }
        }
        out.push_back(maskLongTokens(word));
    }
    return out;
}

std::vector<std::string> mask(const std::vector<std::string>& argv) {
    std::vector<std::string> out = maskWords(argv);
    for (std::string& element : out) {
        if (element.find(' ') == std::string::npos) continue;
        element = joinWithSpaces(maskWords(splitAtSpaces(element)));
    }
    return out;
}

std::string maskCommandLine(std::string_view commandLine) {
    return joinWithSpaces(mask(splitAtSpaces(commandLine)));
}

} // namespace havlorn::SecretMasker
