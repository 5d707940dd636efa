/*
 * Decodes, repairs, classifies, compares and formats UTF-8 text. decodeNext is the one UTF-8
 * decoder: validation, repair, terminal escaping and the conversion to UTF-32 are loops around it,
 * and trimming works on the scalars that conversion gives. Grapheme cutting and non-ASCII recasing
 * repair their input first and then hand it to ICU. Two ICU objects are kept per thread, a break
 * iterator and a collator, and stay in use from call to call. A failing break iterator throws,
 * whereas sorting, grouping and NFC fall back to a plainer result and relativeDate's calendar
 * style to an empty string.
 */
#include "HavlornLogic/foundation/Text.h"

#include "HavlornLogic/foundation/Time.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/numfmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace havlorn::text {
namespace {

// The same character in two forms, which have to stay in step: toUtf32 inserts the scalar,
// sanitizeUtf8 the three bytes it encodes to.
constexpr char32_t kReplacementChar = 0xFFFD;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

} // namespace

// The Unicode "substitution of maximal subparts" practice: the byte that
// broke a sequence is looked at again as the start of the next one.
std::optional<char32_t> decodeNext(std::string_view s, std::size_t& i) {
    // The cast matters where char is signed: byte 0xE2 would read as a negative number and pass
    // the ASCII test below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // The caller must ensure i < s.size(), as this read is not checked. Each path below moves i by
    // at least one byte, so a loop over decodeNext ends.
    const unsigned char c = byte(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t len;
    // Only the second byte ever has a narrower range; the third and fourth take the full 80..BF.
    // Checking it here rejects overlong forms, surrogates and values above U+10FFFF without a test
    // on the finished value.
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    char32_t value;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        value = c & 0x0F;
        if (c == 0xE0) lo = 0xA0; // overlong
        if (c == 0xED) hi = 0x9F; // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        value = c & 0x07;
        if (c == 0xF0) lo = 0x90; // overlong
        if (c == 0xF4) hi = 0x8F; // above U+10FFFF
    } else {
        ++i; // lone continuation byte, C0/C1 or F5..FF
        return std::nullopt;
    }
    // k counts the bytes accepted so far, the lead byte included. For E2 82 41 the loop breaks at
    // k = 2, so i moves past E2 82, the result is nullopt, and the next call decodes 41 as "A".
    std::size_t k = 1;
    for (; k < len; ++k) {
        if (i + k >= s.size()) break;
        const unsigned char b = byte(i + k);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) break;
        value = (value << 6) | (b & 0x3F);
    }
    i += k;
    // k reaches len only if every continuation byte was present and in range; a text that ends
    // inside a sequence lands here too.
    if (k < len) return std::nullopt;
    return value;
}

namespace {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One character break iterator per thread; creating one costs far more than
// the texts it is used on.
icu::BreakIterator& characterIterator() {
    // If the initialiser throws, the variable counts as uninitialised and the thread's next call
    // tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !it) throw std::runtime_error("ICU character break iterator unavailable");
        return it;
    }();
    return *iterator;
}

// Calls onBoundary(byteOffset) for each grapheme boundary after the start of
// valid UTF-8 `s`, in order, until it returns false.
template <typename F> void forEachGraphemeEnd(std::string_view s, F&& onBoundary) {
    if (s.empty()) return;
    if (isAscii(s)) {
        // Among ASCII only CR LF joins into one cluster.
        for (std::size_t i = 0; i < s.size();) {
            // The offset reported is the end of a cluster: "a\r\nb" gives 1, 3 and 4.
            i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            if (!onBoundary(i)) return;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The length is passed explicitly because a string_view need not end in a zero byte. ICU then
    // reports boundaries in this text's native units, which are bytes, so they can be used to cut
    // s directly.
    UText* ut = utext_openUTF8(nullptr, s.data(), static_cast<int64_t>(s.size()), &status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU cannot open text");
    // Closes the text on every way out, including an exception from onBoundary.
    std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
    icu::BreakIterator& it = characterIterator();
    it.setText(ut, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU cannot set text");
    // Puts the iterator at offset 0, so the first next() gives the end of the first cluster and
    // not the start of the text.
    it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; end = it.next()) {
        if (!onBoundary(static_cast<std::size_t>(end))) break;
    }
    // Do not leave the iterator pointing at a text that is about to go away.
    UText empty = UTEXT_INITIALIZER;
    status = U_ZERO_ERROR;
    utext_openUTF8(&empty, "", 0, &status);
    it.setText(&empty, status);
    utext_close(&empty);
}

// Uses full case mapping outside ASCII, so the length can change: "ß" in upper case becomes "SS".
// Ill-formed bytes come back as U+FFFD, because the input is repaired before ICU sees it.
std::string recased(std::string_view s, bool upper) {
    // ASCII maps letter for letter in the root locale: no conversion needed,
    // and most names and paths asked about are ASCII.
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(s);
        for (char& c : out) {
            // Plain arithmetic instead of toupper and tolower, whose answer depends on the C
            // locale.
            if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const std::string valid = sanitizeUtf8(s);
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())));
    if (upper)
        u.toUpper(icu::Locale::getRoot());
    else
        u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Works on scalars so that a multi-byte space such as U+3000 is dropped whole. The round trip also
// turns ill-formed sequences in the kept part into U+FFFD. If drop accepts everything, b meets e
// and the result is empty.
template <typename Pred> std::string trimmed(std::string_view s, Pred drop) {
    const std::u32string scalars = toUtf32(s);
    std::size_t b = 0, e = scalars.size();
    while (b < e && drop(scalars[b]))
        ++b;
    while (e > b && drop(scalars[e - 1]))
        --e;
    return toUtf8(std::u32string_view(scalars).substr(b, e - b));
}

int8_t category(char32_t c) { return u_charType(static_cast<UChar32>(c)); }

// Marks count as letters so that a decomposed "é", the letter e followed by U+0301, passes scalar
// by scalar just as the precomposed one does.
bool isLetterCategory(int8_t t) {
    switch (t) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
        return true;
    default:
        return false;
    }
}

// Wider than isDigit: the Roman numeral U+2167 and the fraction "½" are numbers here but not
// decimal digits.
bool isNumberCategory(int8_t t) {
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

} // namespace

// ---- UTF-8 -------------------------------------------------------------------

std::string sanitizeUtf8(std::string_view bytes) {
    std::string out;
    // A first estimate, not a limit: one bad byte grows into the three bytes of U+FFFD.
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const std::size_t start = i;
        // decodeNext has moved i, so start..i is exactly the sequence just read. A truncated E2 82
        // yields one replacement, not two.
        if (decodeNext(bytes, i))
            out.append(bytes.substr(start, i - start));
        else
            out.append(kReplacement);
    }
    return out;
}

bool isValidUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (!decodeNext(bytes, i)) return false;
    }
    return true;
}

bool isTerminalControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

namespace {

// Writes exactly `digits` hex digits, highest first, padding with zeros and dropping higher bits.
// 0x9B with four digits uses the shifts 12, 8, 4 and 0 and gives "009b".
void appendHex(std::string& out, std::string_view prefix, std::uint32_t value, int digits) {
    constexpr std::string_view hex = "0123456789abcdef";
    out.append(prefix);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out.push_back(hex[(value >> shift) & 0xF]);
}

} // namespace

std::string terminalSafe(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const auto c = decodeNext(text, i);
        if (!c) {
            // The original bytes are shown, not U+FFFD, so the reader can tell which bytes were
            // there: a truncated E2 82 prints as "\xe2\x82".
            for (std::size_t k = start; k < i; ++k)
                appendHex(out, "\\x", static_cast<unsigned char>(text[k]), 2);
            continue;
        }
        // `continue` inside this switch goes on with the while loop, so only scalars without a
        // short escape reach the range tests below it.
        switch (*c) {
        case '\\':
            out.append("\\\\");
            continue;
        case 0x1B:
            out.append("\\e");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        default:
            break;
        }
        if (*c < 0x80 && isTerminalControl(*c))
            appendHex(out, "\\x", *c, 2);
        else if (isTerminalControl(*c))
            appendHex(out, "\\u", *c, 4);
        else
            out.append(text.substr(start, i - start));
    }
    return out;
}

std::u32string toUtf32(std::string_view s) {
    std::u32string out;
    // Each scalar uses up at least one byte, so this is an upper bound and the string does not
    // grow again.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size())
        out.push_back(decodeNext(s, i).value_or(kReplacementChar));
    return out;
}

std::string toUtf8(char32_t c) {
    // Surrogates and values above U+10FFFF have no UTF-8 form; replacing them first keeps the
    // output valid for any argument.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementChar;
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // Example: U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

std::string toUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s)
        out += toUtf8(c);
    return out;
}

// ---- Grapheme clusters -----------------------------------------------------------

std::size_t graphemeCount(std::string_view s) {
    // The copy is made only for ill-formed input. An empty `valid` can therefore stand for "use s
    // as it is", since repairing ill-formed text never gives an empty string.
    const std::string valid = isValidUtf8(s) ? std::string() : sanitizeUtf8(s);
    const std::string_view text = valid.empty() ? s : std::string_view(valid);
    std::size_t count = 0;
    forEachGraphemeEnd(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view s, std::size_t n) {
    std::string text = sanitizeUtf8(s);
    if (n == 0) return {};
    std::size_t count = 0;
    // Starts at the full length, so a text with fewer than n clusters is returned whole.
    std::size_t cut = text.size();
    forEachGraphemeEnd(text, [&](std::size_t end) {
        // For n = 2 and "a\r\nbc" the ends seen are 1 and 3; the second sets cut to 3 and stops
        // the walk, keeping "a\r\n".
        if (++count < n) return true;
        cut = end;
        return false;
    });
    text.resize(cut);
    return text;
}

// ---- Case and character classes ------------------------------------------------

std::string lowercased(std::string_view s) { return recased(s, false); }
std::string uppercased(std::string_view s) { return recased(s, true); }

bool isNewline(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isWhitespaceOrNewline(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; }

// Defined as a difference, so a change to isNewline changes what trimWhitespace removes as well.
bool isWhitespace(char32_t c) { return isWhitespaceOrNewline(c) && !isNewline(c); }

bool isLetter(char32_t c) { return isLetterCategory(category(c)); }

bool isDigit(char32_t c) { return category(c) == U_DECIMAL_DIGIT_NUMBER; }

bool isAlphanumeric(char32_t c) {
    const int8_t t = category(c);
    return isLetterCategory(t) || isNumberCategory(t);
}

std::string trimWhitespace(std::string_view s) { return trimmed(s, isWhitespace); }

std::string trimWhitespaceAndNewlines(std::string_view s) { return trimmed(s, isWhitespaceOrNewline); }

// ---- Numbers -------------------------------------------------------------------

std::string formatInt(std::int64_t v) {
    // The longest value, the minimum of int64, takes 20 characters with its sign, so the
    // conversion cannot run out of room.
    std::array<char, 24> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string formatUInt(std::uint64_t v) {
    std::array<char, 24> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return std::string(buf.data(), r.ptr);
}

std::string counted(std::int64_t n, std::string_view singular, std::string_view plural) {
    std::string out = formatInt(n) + " ";
    // Only exactly 1 is singular; 0 and -1 take the plural.
    if (n == 1) return out.append(singular);
    if (plural.empty()) return out.append(singular).append("s");
    return out.append(plural);
}

std::string formatFixed(double v, int decimals) {
    // The clamp keeps the result inside the buffer: 1 + 309 + 1 + 60 is 371 characters at most.
    decimals = std::clamp(decimals, 0, 60);
    // 309 integer digits at most, a sign, a point and the decimals.
    std::array<char, 400> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "nan";
    return std::string(buf.data(), r.ptr);
}

std::string formatPrinted(std::string_view format, double v, int extraDigits) {
    std::string out;
    out.reserve(format.size() + 16);
    bool converted = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A per cent sign at the very end has nothing to convert and is copied, which also makes
        // the format[i + 1] below a valid read.
        if (format[i] != '%' || i + 1 == format.size()) {
            out += format[i];
            continue;
        }
        if (format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "%f" or "%.Nf"; anything else stays as written.
        std::size_t j = i + 1;
        // "%f" keeps this 6, while a point resets it, so "%.f" means no decimals.
        int decimals = 6;
        if (format[j] == '.') {
            decimals = 0;
            // Capping at each digit keeps a long digit run from overflowing the int: "%.100f" goes
            // 1, 10, then 60.
            for (++j; j < format.size() && format[j] >= '0' && format[j] <= '9'; ++j)
                decimals = std::min(decimals * 10 + (format[j] - '0'), 60);
        }
        // Only the per cent sign is copied and i stays on it, so the characters after it are
        // scanned again as ordinary text. A second "%.1f" therefore appears literally.
        if (converted || j >= format.size() || format[j] != 'f') {
            out += format[i];
            continue;
        }
        out += formatFixed(v, decimals + extraDigits);
        converted = true;
        // j is at the "f", and the loop's ++i steps past it.
        i = j;
    }
    return out;
}

std::string formatShortest(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Zero compares equal to -0.0, so the sign has to be read from its bit. Left to the code
    // below, zero would also work only through its scientific form.
    if (v == 0) return std::signbit(v) ? "-0" : "0";
    // Shortest round-trip digits in scientific form: "-d.ddde+XX".
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    const std::string sci(buf.data(), r.ptr);
    const std::size_t ePos = sci.find('e');
    // Reads the sign and leading zeros too: "+03" is 3 and "-05" is -5.
    const int exponent = std::stoi(sci.substr(ePos + 1));
    if (exponent < -4 || exponent >= 16) return sci;

    const bool negative = sci[0] == '-';
    std::string digits;
    for (std::size_t k = negative ? 1 : 0; k < ePos; ++k)
        if (sci[k] != '.') digits.push_back(sci[k]);
    std::string out = negative ? "-" : "";
    if (exponent >= 0) {
        // 1234.5 arrives as "1.2345e+03": digits "12345", four of them before the point. 1200
        // arrives as "1.2e+03" and has "12" padded with two zeros.
        const auto intDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
        }
    } else {
        // 0.00012 arrives as "1.2e-04", so three zeros go between the point and "12".
        out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

namespace {

// One collator per thread: ICU collators are not safe to share while comparing.
icu::Collator* standardCollator() {
    // A failed creation is stored as null and not tried again on this thread. Both callers then
    // order by raw bytes, so sort keys and direct comparisons still agree.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return c;
    }();
    return collator.get();
}

} // namespace

std::string localizedStandardSortKey(std::string_view s) {
    icu::Collator* collator = standardCollator();
    if (!collator) return std::string(s);
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    std::string key(64, '\0');
    int32_t n =
        collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
    // getSortKey returns the size it needs, terminator included, even when the buffer is too
    // small; the key is then incomplete and has to be produced again.
    if (n > static_cast<int32_t>(key.size())) {
        key.resize(static_cast<std::size_t>(n));
        n = collator->getSortKey(u, reinterpret_cast<uint8_t*>(key.data()), n);
    }
    key.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0); // without the terminating zero
    return key;
}

int localizedStandardCompare(std::string_view a, std::string_view b) {
    icu::Collator* collator = standardCollator();
    if (!collator) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    UErrorCode status = U_ZERO_ERROR;
    const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
    const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
    const UCollationResult r = collator->compare(ua, ub, status);
    // Zero does not mean the strings are identical: "readme" and "README" compare equal at this
    // strength.
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string formatGrouped(std::int64_t v, std::string_view localeID) {
    UErrorCode status = U_ZERO_ERROR;
    // The temporary string supplies the terminating zero that a string_view may lack.
    const icu::Locale locale(std::string(localeID).c_str());
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
    if (U_FAILURE(status) || !format) return formatInt(v);
    format->setGroupingUsed(true);
    icu::UnicodeString out;
    format->format(static_cast<int64_t>(v), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

namespace {

// The C and POSIX locales ("C", "C.UTF-8", "POSIX"; Qt names both "C") have
// no ICU data of their own: ICU would take the words from its default locale
// and the plural rules from the root ("1 seconds ago"). They read as ICU's
// own POSIX English.
std::string icuLocaleID(std::string_view localeID) {
    // Cuts off the encoding and modifier for the test only, so "C.UTF-8" matches as "C", while any
    // other id is returned with its suffix.
    const std::string_view base = localeID.substr(0, localeID.find_first_of(".@"));
    if (base == "C" || base == "c" || base == "POSIX") return "en_US_POSIX";
    return std::string(localeID);
}

} // namespace

namespace {

std::string elapsedText(Timestamp date, Timestamp now) {
    const double minutes = std::trunc((now - date) / 60);
    // A date ahead of now gives a negative or zero count and ends here as well.
    if (!(minutes >= 1)) return "just now";
    const auto m = static_cast<long long>(minutes);
    if (m == 1) return "1 minute ago";
    if (m < 60) return std::to_string(m) + " minutes ago";
    // From 60 to 119 minutes is one hour, so the division below yields at least 2: 150 minutes
    // gives "2 hours ago".
    if (m < 120) return "1 hour ago";
    return std::to_string(m / 60) + " hours ago";
}

} // namespace

std::string relativeDate(Timestamp date, Timestamp now, std::string_view localeID, RelativeStyle style) {
    if (style == RelativeStyle::elapsed) return elapsedText(date, now);
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Must stay in descending order, because the search takes the first unit that fits.
    static constexpr std::array<Unit, 7> kUnits{{
        {365.0 * 86400, UDAT_REL_UNIT_YEAR},
        {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},
        {60, UDAT_REL_UNIT_MINUTE},
        {1, UDAT_REL_UNIT_SECOND},
    }};
    // Whole seconds first, so a sub-second difference reads as "now" and the
    // unit choice never depends on the fraction.
    const double delta = std::trunc(date - now);
    double offset = 0; // +0, never -0, so "now" stays "now"
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& u : kUnits) {
        if (std::fabs(delta) >= u.seconds) {
            // Rounds towards zero and keeps the sign, negative for the past: a delta of -90000
            // seconds is -1 day, and 13 days ahead is 1 week.
            offset = std::trunc(delta / u.seconds);
            unit = u.unit;
            break;
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(icuLocaleID(localeID).c_str());
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    if (U_FAILURE(status)) return {};
    icu::UnicodeString out;
    // format() uses the named wording ("yesterday", "now") where the locale has one.
    formatter.format(offset, unit, out, status);
    if (U_FAILURE(status)) return {};
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

// The result is a view into the caller's text and must not outlive it.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

std::string listed(const std::vector<std::string>& names) {
    if (names.size() < 2) return names.empty() ? std::string() : names.front();
    std::string text;
    // Stops before the last name, which is added after " and ".
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += names[i];
    }
    return text + " and " + names.back();
}

std::string nfc(std::string_view s) {
    UErrorCode status = U_ZERO_ERROR;
    // The instance belongs to ICU and must not be deleted.
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(s);
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    const icu::UnicodeString normalized = normalizer->normalize(u, status);
    if (U_FAILURE(status)) return std::string(s);
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// std::string compares bytes as unsigned values, which for UTF-8 is code-point order. Both names
// are normalised anew on each call, a cost that adds up when sorting long lists.
bool nfcLess(std::string_view a, std::string_view b) { return nfc(a) < nfc(b); }

} // namespace havlorn::text
