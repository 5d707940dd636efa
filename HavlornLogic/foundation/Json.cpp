// The one JSON serializer (three text forms) and the strict decoding helpers.
#include "HavlornLogic/foundation/Json.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <system_error>

namespace havlorn {
namespace {

// ---- strings -----------------------------------------------------------------
// Invalid UTF-8 is replaced by U+FFFD per bad sequence (text::sanitizeUtf8, the
// project's one validator); non-ASCII is written as UTF-8, \u-escaped only
// where it would act on a terminal (text::isTerminalControl).

// The bytes to write for s: s itself when valid, else its sanitized copy in `buffer`.
std::string_view validUtf8(std::string_view s, std::string& buffer) {
    // The result points into `s` or into `buffer`, so both must outlive it. Valid text is not
    // copied.
    if (text::isValidUtf8(s)) return s;
    buffer = text::sanitizeUtf8(s);
    return buffer;
}

void appendEscape(std::string& out, char32_t c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.append("\\u");
    for (int shift = 12; shift >= 0; shift -= 4)
        out.push_back(kHex[(c >> shift) & 0xF]);
}

void writeString(std::string& out, std::string_view raw, bool escapeSlash) {
    std::string buffer;
    const std::string_view s = validUtf8(raw, buffer);
    out.push_back('"');
    // The header has no increment because the branches advance `i` themselves: decodeNext moves it
    // past a whole UTF-8 sequence, the ASCII path by one byte.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A C1 or bidirectional control from a process name would act on
            // the terminal the document is printed to.
            const std::size_t start = i;
            const auto scalar = text::decodeNext(s, i);
            if (scalar && text::isTerminalControl(*scalar))
                appendEscape(out, *scalar);
            else
                out.append(s.substr(start, i - start));
            continue;
        }
        ++i;
        switch (c) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            // Both forms decode to the same character, so the flag changes the text but not the
            // value.
            if (escapeSlash)
                out.append("\\/");
            else
                out.push_back('/');
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\r':
            out.append("\\r");
            break;
        case '\t':
            out.append("\\t");
            break;
        default:
            if (c < 0x20)
                appendEscape(out, c);
            else
                out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// ---- numbers -----------------------------------------------------------------

template <typename N> void writeInteger(std::string& out, N v) {
    // A 64-bit integer needs at most 20 characters, so to_chars cannot run out of room and `ec`
    // goes unchecked.
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void writeDouble(std::string& out, double d) {
    // Has to come before to_chars, which would write "nan" or "inf", and neither is JSON.
    if (!std::isfinite(d))
        throw HavlornError(ErrorCode::Encoding, "JSON cannot hold a number that is NaN or infinite");
    char buf[64];
    // Gives the shortest text that reads back as the same double, whatever the locale. 30.0
    // becomes "30", so a whole number loses its decimal point.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc()) throw HavlornError(ErrorCode::Encoding, "number could not be formatted");
    out.append(buf, end);
}

// ---- writer ------------------------------------------------------------------

class Writer {
  public:
    // A Writer serves one document, collecting its text in `out`. CompactFieldOrder alone leaves
    // keys unsorted, and PrettySorted alone adds line breaks and indentation.
    Writer(JsonStyle style, bool escapeSlash)
        : sorted_(style != JsonStyle::CompactFieldOrder), pretty_(style == JsonStyle::PrettySorted),
          escapeSlash_(escapeSlash) {}

    // Recurses once per nesting level through array and object; `depth` only sets the indentation
    // and limits nothing. If a value throws, the partial text is lost with the Writer.
    void value(const Json& v, int depth) {
        switch (v.type()) {
        case Json::value_t::null:
            out.append("null");
            break;
        case Json::value_t::boolean:
            out.append(v.get<bool>() ? "true" : "false");
            break;
        case Json::value_t::number_integer:
            writeInteger(out, v.get<std::int64_t>());
            break;
        // Kept apart from the signed case so that values above INT64_MAX are written correctly.
        case Json::value_t::number_unsigned:
            writeInteger(out, v.get<std::uint64_t>());
            break;
        case Json::value_t::number_float:
            writeDouble(out, v.get<double>());
            break;
        case Json::value_t::string:
            writeString(out, v.get_ref<const std::string&>(), escapeSlash_);
            break;
        case Json::value_t::array:
            array(v, depth);
            break;
        case Json::value_t::object:
            object(v, depth);
            break;
        case Json::value_t::binary:
        case Json::value_t::discarded:
        default:
            throw HavlornError(ErrorCode::Encoding, "JSON value of a kind that has no text form");
        }
    }

    std::string out;

  private:
    void newline(int depth) {
        out.push_back('\n');
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
    }

    void array(const Json& v, int depth) {
        out.push_back('[');
        if (v.empty()) {
            // An empty container in pretty style has a blank line between its brackets: one break
            // here, then newline adds another and the indentation of the closing bracket.
            if (pretty_) {
                out.push_back('\n');
                newline(depth);
            }
            out.push_back(']');
            return;
        }
        bool first = true;
        for (const auto& element : v) {
            // The comma goes before each element but the first, so none trails. [1,2] in pretty
            // style puts 1 and 2 on lines indented by two spaces.
            if (!first) out.push_back(',');
            first = false;
            if (pretty_) newline(depth + 1);
            value(element, depth + 1);
        }
        if (pretty_) newline(depth);
        out.push_back(']');
    }

    void object(const Json& v, int depth) {
        out.push_back('{');
        if (v.empty()) {
            if (pretty_) {
                out.push_back('\n');
                newline(depth);
            }
            out.push_back('}');
            return;
        }
        // Keys as written (invalid UTF-8 replaced), sorted by those bytes when asked.
        std::vector<std::pair<std::string, const Json*>> members;
        // The entries own their key text but only point at the values, which stay valid because
        // `v` is not changed while they are in use.
        members.reserve(v.size());
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(text::sanitizeUtf8(it.key()), &it.value());
        // The order is by byte, so "B" comes before "a". Different invalid keys can become equal
        // once sanitized; the stable sort keeps those in their original order.
        if (sorted_)
            std::stable_sort(members.begin(), members.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) out.push_back(',');
            first = false;
            if (pretty_) newline(depth + 1);
            writeString(out, key, escapeSlash_);
            out.append(pretty_ ? " : " : ":");
            value(*member, depth + 1);
        }
        if (pretty_) newline(depth);
        out.push_back('}');
    }

    bool sorted_;
    bool pretty_;
    bool escapeSlash_;
};

} // namespace

namespace json {

std::string write(const Json& value, JsonStyle style, bool escapeSlash) {
    Writer w(style, escapeSlash);
    w.value(value, 0);
    // `out` is a member, so without the move the whole text would be copied.
    return std::move(w.out);
}

// A syntax error, nesting that is too deep and a thrown exception all come back as nullopt, so the
// caller cannot tell them apart. The text "null" succeeds and gives an optional that holds a JSON
// null.
std::optional<Json> parse(std::string_view text) {
    try {
        Json v;
        // The reader fills `v` while parsing, so `v` must be declared first.
        BoundedReader reader(v);
        if (!Json::sax_parse(text.begin(), text.end(), &reader) || reader.is_errored() || reader.tooDeep())
            return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// Counts the nesting as BoundedReader does and keeps nothing else.
class DepthCheck : public nlohmann::json_sax<Json> {
  public:
    // Returning true tells the parser to go on; scalars do not change the depth.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    // Counts first and compares after, so exactly maxDepth levels pass. Returning false stops the
    // parse and makes sax_parse return false. Objects and arrays share the counter: [{}] reaches
    // 2.
    bool start_object(std::size_t) override { return ++depth_ <= maxDepth; }
    bool key(string_t&) override { return true; }
    // The comma operator discards the count and returns true. Returning the count itself would
    // stop the parse at the outermost bracket, where it reaches 0.
    bool end_object() override { return --depth_, true; }
    bool start_array(std::size_t) override { return ++depth_ <= maxDepth; }
    bool end_array() override { return --depth_, true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    std::size_t depth_ = 0;
};

} // namespace

// Checks the syntax without building a document, and lets any kind of value stand at the top
// level, not just an object.
bool accepts(std::string_view text) {
    try {
        DepthCheck check;
        return Json::sax_parse(text.begin(), text.end(), &check);
    } catch (...) {
        return false;
    }
}

std::optional<Json> parseObject(std::string_view text) {
    auto v = parse(text);
    // Valid JSON of another kind, such as [] or 3, is refused just like broken text.
    if (!v || !v->is_object()) return std::nullopt;
    return v;
}

namespace detail {
// Does not return. A `what` of "idleAfter" gives a message that starts with key "idleAfter": and
// ends with the problem.
void fail(std::string_view what, std::string_view problem) {
    std::string message = "key \"";
    message.append(what);
    message.append("\": ");
    message.append(problem);
    throw DecodeError(message);
}
} // namespace detail

// Keeps a pointer and no copy, so the JSON value must outlive the reader; a temporary would leave
// it dangling.
ObjectReader::ObjectReader(const Json& value) : value_(&value) {
    if (!value.is_object()) throw DecodeError("expected a JSON object");
}

// A missing key and an explicit null both give nullptr, so has() is false for {"a":null} too. Any
// other result points into the document and lives as long as that does.
const Json* ObjectReader::raw(std::string_view key) const {
    auto it = value_->find(std::string(key));
    if (it == value_->end() || it->is_null()) return nullptr;
    return &*it;
}

bool ObjectReader::has(std::string_view key) const { return raw(key) != nullptr; }

} // namespace json
} // namespace havlorn
