#include "HavlornLogic/foundation/SecretMasker.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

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
bool isAsciiAlnum(char c) { return isAsciiLetter(c) || isAsciiDigit(c); }
bool isUpperOrDigit(char c) { return (c >= 'A' && c <= 'Z') || isAsciiDigit(c); }
bool isBase64UrlChar(char c) { return isAsciiAlnum(c) || c == '_' || c == '-'; }
bool isFreeTextSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20) || !isAsciiLetter(a[i])) return false;
    return true;
}

// What the words before one ask of it: to go whatever it is (after
// --token or "password:"), or to go when it looks like a credential (after
// an authentication scheme).
enum class Scheme { none, basic, other };
struct Pending {
    bool always = false;
    Scheme scheme = Scheme::none;
};

// Key words that end no ordinary word, so a name ending in one is a
// credential's (PGPASSWORD, GHTOKEN, OAUTH); KEY and PRIVATE end MONKEY and
// such, and AUTH begins AUTHOR.
constexpr std::array<std::string_view, 6> kSuffixWords = {"TOKEN",  "SECRET",     "PASSWORD",
                                                          "PASSWD", "CREDENTIAL", "AUTH"};

bool isKeyWord(std::string_view part) {
    return std::find(kKeyWords.begin(), kKeyWords.end(), part) != kKeyWords.end();
}

// One upper-cased part of a key: a key word, a name ending in a suffix
// word, AUTHORIZATION, or key words run together (APIKEY, SECRETKEY); each
// also as a plural.
bool partNamesSecret(std::string_view part) {
    const auto named = [](std::string_view p) {
        if (isKeyWord(p) || p == "AUTHORIZATION") return true;
        for (std::string_view word : kSuffixWords)
            if (p.ends_with(word)) return true;
        std::string_view rest = p;
        if (rest.starts_with("API")) rest.remove_prefix(3);
        bool any = false;
        while (!rest.empty()) {
            const auto word = std::find_if(kKeyWords.begin(), kKeyWords.end(),
                                           [&](std::string_view w) { return rest.starts_with(w); });
            if (word == kKeyWords.end()) return false;
            rest.remove_prefix(word->size());
            any = true;
        }
        return any;
    };
    return named(part) || (part.size() > 1 && part.ends_with('S') && named(part.substr(0, part.size() - 1)));
}

// A key names a secret when one of its parts does. Parts are runs of
// letters, split also where a small letter meets a capital (apiKey), so only
// whole words count: API_KEY and db.password do, MONKEY and AUTHOR do not.
bool keyNamesSecret(std::string_view key) {
    const auto isLetterByte = [](char c) {
        return isAsciiLetter(c) || static_cast<unsigned char>(c) >= 0x80;
    };
    const auto isSmall = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto isCapital = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::size_t i = 0;
    while (i < key.size()) {
        if (!isLetterByte(key[i])) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < key.size() && isLetterByte(key[end]) && !(isSmall(key[end - 1]) && isCapital(key[end])))
            ++end;
        if (partNamesSecret(text::uppercased(key.substr(i, end - i)))) return true;
        i = end;
    }
    return false;
}

// The word after these names a credential when it looks like one. A Basic
// credential is the base64 of "user:password"; any other is a token68 word
// with a digit or a sign in it, or a long one, so "Basic idea" and "the
// Bearer of" are words.
bool isAuthScheme(std::string_view word) {
    return equalsIgnoringCase(word, "bearer") || equalsIgnoringCase(word, "basic");
}

bool isBasicCredential(std::string_view word) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string_view body = word;
    while (body.ends_with('='))
        body.remove_suffix(1);
    if (word.size() % 4 != 0 || word.size() - body.size() > 2 || body.empty()) return false;
    std::uint32_t bits = 0;
    int count = 0;
    bool colon = false;
    for (const char c : body) {
        const std::size_t value = alphabet.find(c);
        if (value == std::string_view::npos) return false;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            const auto byte = static_cast<unsigned char>((bits >> count) & 0xFF);
            if (byte == ':') colon = true;
            if (byte < 0x20 || byte == 0x7F) return false;
        }
    }
    return colon;
}

bool looksLikeCredential(std::string_view word, bool basic) {
    // Quotes and a sentence's marks around it are not part of it.
    while (!word.empty() && std::string_view("'\"([").find(word.front()) != std::string_view::npos)
        word.remove_prefix(1);
    while (!word.empty() && std::string_view("'\")],;:.!?").find(word.back()) != std::string_view::npos)
        word.remove_suffix(1);
    if (word.empty()) return false;
    if (basic && isBasicCredential(word)) return true;
    bool sign = false;
    for (const char c : word) {
        if (isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' ||
            c == '=')
            sign = true;
        else if (!isAsciiLetter(c))
            return false;
    }
    return sign || word.size() >= 16;
}

// scheme://user:password@host keeps everything but the password. A user
// without a password stays: it is usually a login name, and a token written
// there is long enough for the token rule.
std::string maskUrlPasswords(std::string_view word) {
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t scheme = word.find("://", from);
        if (scheme == std::string_view::npos) break;
        const std::size_t authority = scheme + 3;
        std::size_t end = word.find_first_of("/?#", authority);
        if (end == std::string_view::npos) end = word.size();
        const std::string_view hostPart = word.substr(authority, end - authority);
        out.append(word.substr(from, authority - from));
        const std::size_t at = hostPart.rfind('@');
        const std::size_t colon = at == std::string_view::npos ? at : hostPart.substr(0, at).find(':');
        if (colon != std::string_view::npos && colon + 1 < at) {
            out.append(hostPart.substr(0, colon + 1));
            out.append(maskText);
            out.append(hostPart.substr(at));
        } else {
            out.append(hostPart);
        }
        from = end;
    }
    out.append(word.substr(from));
    return out;
}

// eyJ… header, a dot, the payload, a dot and the signature.
std::string maskJsonWebTokens(std::string_view word) {
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        const std::size_t start = word.find("eyJ", i);
        if (start == std::string_view::npos) break;
        if (start > 0 && isBase64UrlChar(word[start - 1])) {
            out.append(word.substr(i, start + 1 - i));
            i = start + 1;
            continue;
        }
        std::size_t end = start;
        int dots = 0;
        for (; end < word.size(); ++end) {
            if (word[end] == '.' && dots < 2 && end > start && word[end - 1] != '.') {
                ++dots;
            } else if (!isBase64UrlChar(word[end])) {
                break;
            }
        }
        if (dots < 2 || end - start < 16) {
            out.append(word.substr(i, start + 3 - i));
            i = start + 3;
            continue;
        }
        out.append(word.substr(i, start - i));
        out.append(maskText);
        i = end;
    }
    out.append(word.substr(i));
    return out;
}

// Cloud access key ids: four known capitals, then 16 capitals or digits.
std::string maskAccessKeyIds(std::string_view word) {
    static constexpr std::array<std::string_view, 10> prefixes = {"AKIA", "ASIA", "AGPA", "AIDA", "AROA",
                                                                  "AIPA", "ANPA", "ANVA", "ABIA", "ACCA"};
    constexpr std::size_t length = 20;
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        const bool boundary = i == 0 || !isAsciiAlnum(word[i - 1]);
        bool match = boundary && i + length <= word.size() &&
                     (i + length == word.size() || !isAsciiAlnum(word[i + length]));
        if (match) {
            const std::string_view head = word.substr(i, 4);
            match = std::find(prefixes.begin(), prefixes.end(), head) != prefixes.end();
            for (std::size_t k = 4; match && k < length; ++k)
                match = isUpperOrDigit(word[i + k]);
        }
        if (match) {
            out.append(maskText);
            i += length;
        } else {
            out.push_back(word[i++]);
        }
    }
    return out;
}

// Base64 runs that hold "/" (secret access keys, keys pasted whole). A path
// is told apart by a segment of three or more small letters ("src", "home")
// or a leading "/"; a random run rarely has either.
std::string maskSlashTokens(std::string_view word) {
    const auto isRunChar = [](char c) { return isTokenChar(c) || c == '/'; };
    std::string out;
    std::size_t i = 0;
    while (i < word.size()) {
        if (!isRunChar(word[i])) {
            out.push_back(word[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < word.size() && isRunChar(word[end]))
            ++end;
        const std::string_view run = word.substr(i, end - i);
        bool upper = false, lower = false, digit = false, pathSegment = false;
        std::size_t lowerRun = 0;
        bool segmentAllLower = true;
        for (std::size_t k = 0; k <= run.size(); ++k) {
            const char c = k < run.size() ? run[k] : '/';
            if (c == '/') {
                pathSegment = pathSegment || (segmentAllLower && lowerRun >= 3);
                lowerRun = 0;
                segmentAllLower = true;
                continue;
            }
            upper = upper || (c >= 'A' && c <= 'Z');
            lower = lower || (c >= 'a' && c <= 'z');
            digit = digit || isAsciiDigit(c);
            if (c >= 'a' && c <= 'z')
                ++lowerRun;
            else
                segmentAllLower = false;
        }
        const bool secret = run.size() >= tokenMinimumLength && run.find('/') != std::string_view::npos &&
                            run.front() != '/' && upper && lower && digit && !pathSegment;
        if (secret)
            out.append(maskText);
        else
            out.append(run);
        i = end;
    }
    return out;
}

// A note's word of tokenMinimumLength or more characters, each a letter or
// a number of any script or one of + / = _ -: a key written on its own,
// even one of letters only.
bool isTokenLikeWord(std::string_view word) {
    if (word.size() < tokenMinimumLength || text::graphemeCount(word) < tokenMinimumLength) return false;
    const std::u32string scalars = text::toUtf32(word);
    return std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return text::isAlphanumeric(c) || c == U'+' || c == U'/' || c == U'=' || c == U'_' || c == U'-';
    });
}

// Everything a single word may hide inside it, whatever its place.
std::string maskInsideWord(std::string_view word, bool freeText) {
    if (freeText && isTokenLikeWord(word)) return std::string(maskText);
    std::string masked = maskAccessKeyIds(maskJsonWebTokens(maskUrlPasswords(word)));
    if (freeText) masked = maskSlashTokens(masked);
    return maskLongTokens(masked);
}

// key:value with a secret key: the value goes; "key:" alone (or followed by
// white space inside one argument) masks the next word instead.
std::optional<std::string> maskKeyColon(const std::string& word, Pending& pending) {
    const std::size_t colon = word.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string_view key = std::string_view(word).substr(0, colon);
    while (!key.empty() && !isBase64UrlChar(key.front()))
        key.remove_prefix(1);
    while (!key.empty() && !isBase64UrlChar(key.back()))
        key.remove_suffix(1);
    if (key.empty() || key.find_first_of(" \t\n\r\v\f") != std::string_view::npos || !keyNamesSecret(key))
        return std::nullopt;
    const std::string_view rest = std::string_view(word).substr(colon + 1);
    if (rest.starts_with("//")) return std::nullopt; // a URL's scheme
    if (rest.empty() || isFreeTextSpace(rest.front())) {
        pending.always = true;
        return word;
    }
    return word.substr(0, colon + 1) + std::string(maskText);
}

// One word with what the words before it ask of it.
std::string maskWord(const std::string& word, Pending& pending, bool freeText) {
    // A PEM marker stays readable; its body is masked as a block.
    if (freeText && (word.starts_with("-----BEGIN") || word.starts_with("-----END"))) {
        pending = {};
        return word;
    }
    if (isAuthScheme(word)) {
        // After "Authorization:" the credential goes whatever it looks like.
        if (!pending.always)
            pending.scheme = equalsIgnoringCase(word, "basic") ? Scheme::basic : Scheme::other;
        return word;
    }
    if (pending.always) {
        pending = {};
        return std::string(maskText);
    }
    const Scheme scheme = std::exchange(pending.scheme, Scheme::none);
    if (scheme != Scheme::none && looksLikeCredential(word, scheme == Scheme::basic))
        return std::string(maskText);
    const std::size_t equals = word.find('=');
    if (auto name = flagName(word)) {
        if (!isSecretFlag(*name)) return maskInsideWord(word, freeText);
        if (equals != std::string::npos) return word.substr(0, equals + 1) + std::string(maskText);
        pending.always = true;
        return word;
    }
    if (equals != std::string::npos && equals > 0 && keyNamesSecret(word.substr(0, equals)))
        return word.substr(0, equals) + "=" + std::string(maskText);
    if (auto masked = maskKeyColon(word, pending)) return *masked;
    return maskInsideWord(word, freeText);
}

// The body of each PEM block ("-----BEGIN …-----" to "-----END"), or the
// rest of the text when the block never ends; the markers and the line
// breaks around the body stay.
std::string maskPemBodies(std::string_view text) {
    constexpr std::string_view begin = "-----BEGIN ";
    constexpr std::string_view end = "-----END ";
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t marker = text.find(begin, from);
        if (marker == std::string_view::npos) break;
        const std::size_t close = text.find("-----", marker + begin.size());
        if (close == std::string_view::npos) break;
        const std::size_t bodyStart = close + 5;
        std::size_t bodyEnd = text.find(end, bodyStart);
        if (bodyEnd == std::string_view::npos) bodyEnd = text.size();
        std::size_t first = bodyStart;
        while (first < bodyEnd && isFreeTextSpace(text[first]))
            ++first;
        std::size_t last = bodyEnd;
        while (last > first && isFreeTextSpace(text[last - 1]))
            --last;
        out.append(text.substr(from, first - from));
        if (last > first) out.append(maskText);
        from = last;
        if (bodyEnd == text.size()) break;
        out.append(text.substr(last, bodyEnd + end.size() - last));
        from = bodyEnd + end.size();
    }
    out.append(text.substr(from));
    return out;
}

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
    Pending pending;
    for (const std::string& word : words)
        out.push_back(maskWord(word, pending, /*freeText=*/false));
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

std::string maskFreeText(std::string_view text) {
    const std::string unpemmed = maskPemBodies(text);
    const std::string_view rest = unpemmed;
    std::string out;
    out.reserve(rest.size());
    Pending pending;
    std::size_t i = 0;
    while (i < rest.size()) {
        if (isFreeTextSpace(rest[i])) {
            out.push_back(rest[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && !isFreeTextSpace(rest[end]))
            ++end;
        out += maskWord(std::string(rest.substr(i, end - i)), pending, /*freeText=*/true);
        i = end;
    }
    return out;
}

} // namespace havlorn::SecretMasker
