// Text helpers over UTF-8 std::string, backed by ICU where Unicode rules matter.
// Invalid UTF-8 input is treated as if each bad sequence were U+FFFD.
// Thread-safe: pure functions (ICU break iterators are created per call or
// kept thread-local).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {
class Timestamp;
}

namespace havlorn::text {

// Replaces each invalid UTF-8 sequence with U+FFFD (EF BF BD), as the
// platform's lossy decoding does. Valid input is returned unchanged.
std::string sanitizeUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// Text from a process, a file, a path or a peer as it may be printed on a
// terminal: nothing in it can move the cursor, clear the screen, set the
// clipboard, start a new line or turn the text around. Control characters
// (C0, DEL, C1) are written "\e", "\n", "\r", "\t", else "\x1f" or "\u009b";
// the bidirectional controls and the line and paragraph separators "\u202e";
// a backslash "\\" (so an escape in the text cannot pose as one of these);
// each byte of an invalid UTF-8 sequence "\xff". Everything else, accents,
// CJK and emoji included, is kept as it stands.
std::string terminalSafe(std::string_view text);
// What terminalSafe escapes beyond the backslash: scalars that change what a
// terminal shows beyond their own place (C0, DEL, C1, the bidirectional
// controls, the line and paragraph separators). The JSON writer escapes them
// too.
bool isTerminalControl(char32_t c);

// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view s);
// The first n grapheme clusters (all of s when it has fewer).
std::string graphemePrefix(std::string_view s, std::size_t n);

// Unicode full lower/upper-casing, locale independent (root locale).
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

// Character classes of one scalar.
bool isWhitespace(char32_t c);          // Unicode White_Space, without line breaks
bool isNewline(char32_t c);             // LF, VT, FF, CR, NEL, LS, PS
bool isWhitespaceOrNewline(char32_t c); // Unicode White_Space
bool isLetter(char32_t c);              // letters and marks (L*, M*), as the platform's letter set
bool isDigit(char32_t c);               // Unicode decimal digit (Nd)
bool isAlphanumeric(char32_t c);        // letters, marks and numbers (L*, M*, N*)

// The two trimmings: white space only, or white space and line breaks, from
// both ends (judged per scalar, as the platform's character-set trimming is).
std::string trimWhitespace(std::string_view s);
std::string trimWhitespaceAndNewlines(std::string_view s);
// Spaces and tabs from both ends, and carriage returns from the end: one
// line of a small key=value file (config, /proc, desktop entries).
std::string_view trimBlanks(std::string_view s);

// The parts with the separator between them.
std::string joined(const std::vector<std::string>& parts, std::string_view separator);
// Names as a sentence lists them: "A", "A and B", "A, B and C"; empty for none.
std::string listed(const std::vector<std::string>& names);

// The lines of a text for a range-for, each without its '\n'; a final line
// break ends the last line rather than starting an empty one. Views into text.
class Lines {
  public:
    class iterator {
      public:
        iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { findEnd(); }
        std::string_view operator*() const { return text_.substr(pos_, end_ - pos_); }
        iterator& operator++() {
            pos_ = end_ < text_.size() ? end_ + 1 : text_.size();
            findEnd();
            return *this;
        }
        bool operator==(const iterator& other) const { return pos_ == other.pos_; }

      private:
        void findEnd() {
            end_ = text_.find('\n', pos_);
            if (end_ == std::string_view::npos) end_ = text_.size();
        }
        std::string_view text_;
        std::size_t pos_;
        std::size_t end_ = 0;
    };
    explicit Lines(std::string_view text) : text_(text) {}
    iterator begin() const { return {text_, 0}; }
    iterator end() const { return {text_, text_.size()}; }

  private:
    std::string_view text_;
};
inline Lines lines(std::string_view text) { return Lines(text); }

// Decodes the scalar at s[i] and moves i past it. An ill-formed sequence
// gives nullopt and moves i past its maximal subpart only.
std::optional<char32_t> decodeNext(std::string_view s, std::size_t& i);

// Decodes UTF-8 to scalars (bad sequences become U+FFFD) and back.
std::u32string toUtf32(std::string_view s);
std::string toUtf8(std::u32string_view s);
std::string toUtf8(char32_t c);

// Numbers in text, independent of the C locale.
std::string formatInt(std::int64_t v);
std::string formatUInt(std::uint64_t v);
// Fixed notation with exactly `decimals` digits (0...60) after the point,
// exactly as printf's "%.*f" in the C locale: the binary value correctly
// rounded, so 0.05 gives "0.1" and an exact tie such as 0.125 goes to even
// ("0.12"). Callers that want halves away from zero round first.
std::string formatFixed(double v, int decimals);
// A figure in a printf-style format, without the C locale: plain text with
// one "%.Nf" conversion ("%f" is "%.6f") and "%%" for a per cent sign, so
// "%.1f%%" of 12.34 gives "12.3%" whatever LC_NUMERIC says. `extraDigits`
// widens the conversion, for labels that would otherwise read alike. Other
// "%" sequences are copied as they stand.
std::string formatPrinted(std::string_view format, double v, int extraDigits = 0);
// Shortest digits that read back to v. Plain decimal while the decimal
// exponent is within -4...15 ("0.1", "2", "0.0001", "1234567890123456"),
// otherwise "1e-05", "1e+16", "1.5e+300". A whole value has no ".0"; callers
// that need one append it. "nan", "inf", "-inf" for the non-finite values.
std::string formatShortest(double v);
// An integer in a locale's default integer format, with its grouping
// separators ("1,234" in en_US, "1.234" in de_DE). An unknown or empty
// locale id falls back to ICU's root locale; without ICU's data, plain digits.
std::string formatGrouped(std::int64_t v, std::string_view localeID);
// A count with its noun: "1 ghost", "3 ghosts", "0 ghosts". `plural` is for
// the nouns that don't just take an "s" ("process", "processes").
std::string counted(std::int64_t n, std::string_view singular, std::string_view plural = {});

// The two wordings of relativeDate.
enum class RelativeStyle {
    // The locale's long wording in the largest unit that fits wholly (seconds
    // up to years; a month is 30 days, a year 365), with the locale's name
    // for it where it has one: "now", "yesterday", "last week", "5 minutes
    // ago", "in 2 hours". Unknown or empty locale ids fall back to ICU's root
    // locale; the C locale reads as English.
    calendar,
    // Whole minutes and hours before `now`, in English whatever the locale:
    // "just now" (under one, or ahead), "1 minute ago", "N minutes ago",
    // "1 hour ago", "N hours ago" (no larger unit), for a list whose ages
    // count up while it is shown.
    elapsed,
};

// How far `date` lies from `now`.
std::string relativeDate(Timestamp date, Timestamp now, std::string_view localeID,
                         RelativeStyle style = RelativeStyle::calendar);

// The Finder-like order of names: the root locale's collator, case-blind
// (secondary strength), digit runs compared as numbers ("App 2" < "App 10").
// Negative, zero or positive, like strcmp.
int localizedStandardCompare(std::string_view a, std::string_view b);
// Bytes that order like localizedStandardCompare: for sorting many names.
std::string localizedStandardSortKey(std::string_view s);

// The canonically composed (NFC) form; the input unchanged when ICU cannot
// normalise it. Its UTF-8 bytes order by code point.
std::string nfc(std::string_view s);
// Code-point order of the NFC forms: case-sensitive, not locale-aware, and
// a precomposed letter equals its decomposed spelling.
bool nfcLess(std::string_view a, std::string_view b);

} // namespace havlorn::text
