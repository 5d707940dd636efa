/*
 * Keeps finished scans as CSV rows in one file and compares a new scan with the one before it. A
 * complete scan adds a row per item and then a total row, all sharing one scan id and time;
 * scans() and growth() recognise a scan by its total row. Reading goes through line splitting,
 * field splitting and number parsing, and a row that fails any of these is dropped while the
 * others are kept. Items are matched between scans by rule id and display path.
 */
#include "HavlornCore/cleanup/DiskHistory.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <limits>
#include <type_traits>
#include <utility>

namespace havlorn {

namespace {

// Quotes only where the CSV needs it and doubles inner quotes: a"b,c is written as "a""b,c", while
// plain text stays as it is.
std::string quoteField(std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
    std::string out = "\"";
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string joinRow(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        out += quoteField(fields[i]);
    }
    return out;
}

// The characters are checked first because from_chars would accept "12x" as 12. It also takes no
// leading plus, so "+12" is parsed without its sign. An unsigned type refuses every minus, even
// "-0", and a number too large for T gives none.
template <typename T> std::optional<T> parseNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    if (negative && std::is_unsigned_v<T>) return std::nullopt;
    T value{};
    const std::string_view all = negative ? text : digits;
    if (std::from_chars(all.data(), all.data() + all.size(), value).ec != std::errc{}) return std::nullopt;
    return value;
}

// Lines end at LF, VT, FF, CR, CR LF, U+0085, U+2028 and U+2029.
std::vector<std::string> splitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string current;
    // Empty lines are dropped, so CR LF counts as one line end although each character flushes.
    // clear() gives the moved-from string a known state before it is used again.
    const auto flush = [&] {
        if (!current.empty()) lines.push_back(std::move(current));
        current.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            flush();
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') {
            flush();
            ++i;
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            flush();
            i += 2;
        } else {
            current += c;
        }
    }
    flush();
    return lines;
}

// Must be built from the display path, as that is the form stored in the file; a raw path would
// match no earlier row.
std::string itemKey(const std::string& ruleID, const std::string& displayPath) {
    return ruleID + "|" + displayPath;
}

// For byte counts that go into signed sums: a value above the int64 maximum becomes that maximum
// instead of turning negative.
std::int64_t saturating(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

std::vector<DiskHistory::Row> parseRows(const std::optional<std::string>& bytes) {
    std::vector<DiskHistory::Row> rows;
    if (!bytes) return rows;
    const auto lines = splitTextLines(text::sanitizeUtf8(*bytes));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto f = DiskHistory::splitFields(lines[i]);
        // The nine fields are in the order that rowLine() and append() write. A change to the
        // columns has to be made in all three places.
        if (f.size() != 9) continue;
        const auto time = DiskHistory::parseTime(f[1]);
        const auto b = parseNumber<std::uint64_t>(f[6]);
        const auto u = parseNumber<std::uint64_t>(f[7]);
        const auto n = parseNumber<std::int64_t>(f[8]);
        if (!time || !b || !u || !n) continue;
        rows.push_back({f[0], *time, f[2], f[3], f[4], f[5], *b, *u, *n});
    }
    return rows;
}

std::string rowLine(const DiskHistory::Row& r, const std::string& time) {
    return joinRow({r.scanID, time, r.ruleID, r.category, r.safety, r.path, text::formatUInt(r.bytes),
                    text::formatUInt(r.uniqueBytes), text::formatInt(r.items)});
}

} // namespace

std::optional<Timestamp> DiskHistory::parseTime(std::string_view text) {
    // Whole seconds only: the foundation's RFC 3339 reader would take a fraction.
    const bool utc = text.size() == 20 && text[19] == 'Z';
    // Date and time take 19 characters, so the Z or the sign stands at index 19. That makes 20
    // characters with Z and 25 with an offset such as +10:00, whose colon is at index 22.
    const bool offset = text.size() == 25 && (text[19] == '+' || text[19] == '-') && text[22] == ':';
    if (!utc && !offset) return std::nullopt;
    if (text.find('.') != std::string_view::npos) return std::nullopt;
    return Timestamp::parseRfc3339(text);
}

std::string DiskHistory::localTime(Timestamp time) {
    std::string out = time.localText("%Y-%m-%dT%H:%M:%S");
    const long offset = time.localOffsetSeconds();
    if (offset == 0) return out + "Z";
    // The sign is set aside first, so the hours and minutes come from a positive number: -12600
    // seconds give 210 minutes, written as -03:30.
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char zone[40];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + zone;
}

// Undoes quoteField(): commas inside quotes belong to the field and a doubled quote stands for
// one. So x,"b,""c" gives two fields, x and b,"c. A quote that is never closed takes in the rest
// of the line.
std::vector<std::string> DiskHistory::splitFields(std::string_view line) {
    std::vector<std::string> fields;
    std::string current;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (!quoted) {
            if (c == '"')
                quoted = true;
            else if (c == ',')
                fields.push_back(std::exchange(current, {}));
            else
                current += c;
        } else if (c == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                current += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else {
            current += c;
        }
    }
    // The last field has no comma after it, so it is added here. An empty line therefore gives one
    // empty field, and "a," gives "a" and an empty one.
    fields.push_back(std::move(current));
    return fields;
}

void DiskHistory::append(const DiskScanResult& result) const {
    // A partial scan is not recorded, so growth() doesn't compare against one where items are
    // missing.
    if (!result.complete) return;
    const std::string time = localTime(result.finishedAt);
    std::string rows;
    std::uint64_t unique = 0;
    for (const auto& item : result.items) {
        rows += joinRow({result.scanID, time, item.ruleID, std::string(toString(item.category)),
                         std::string(toString(item.safety)), HomePath::display(item.path, result.home),
                         text::formatUInt(item.bytes), text::formatUInt(item.uniqueBytes),
                         text::formatInt(item.fileCount)});
        rows += '\n';
        // The room left below the maximum is worked out first, so the sum is capped there instead
        // of wrapping.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - unique;
        unique =
            item.uniqueBytes > room ? std::numeric_limits<std::uint64_t>::max() : unique + item.uniqueBytes;
    }
    // The total row uses the same columns for other things: bytes holds the free space, or 0 when
    // it is unknown, uniqueBytes the sum over the items, and items their number. Code that adds up
    // item sizes must leave this row out.
    rows += joinRow({result.scanID, time, std::string(totalRule), "", "", "",
                     text::formatUInt(result.freeBytes.value_or(0)), text::formatUInt(unique),
                     text::formatInt(static_cast<std::int64_t>(result.items.size()))});
    rows += '\n';
    // The file is looked at inside the callback, when the text is about to be added. An absent or
    // empty file, such as one emptied by clear(), gets the header first.
    file_.append([&] {
        const auto current = readStateBytes(url());
        return (!current || current->empty()) ? std::string(header) + "\n" + rows : rows;
    });
}

std::vector<DiskHistory::Row> DiskHistory::rows() const { return parseRows(readStateBytes(url())); }

std::vector<DiskHistory::Row> DiskHistory::scans() const {
    std::vector<Row> out;
    for (auto& r : rows())
        if (r.ruleID == totalRule) out.push_back(std::move(r));
    return out;
}

std::optional<DiskHistory::Growth> DiskHistory::growth(const DiskScanResult& result) const {
    const auto all = rows();
    const Row* previous = nullptr;
    // Picks the latest total row by time, not by place in the file, and passes over this scan's
    // own rows if they are already stored. The pointer refers into `all`, which must stay
    // unchanged while it is used.
    for (const auto& r : all)
        if (r.ruleID == totalRule && r.scanID != result.scanID && r.time < result.finishedAt &&
            (!previous || r.time > previous->time))
            previous = &r;
    if (!previous) return std::nullopt;
    std::map<std::string, std::uint64_t> before;
    std::int64_t beforeSum = 0, nowSum = 0;
    for (const auto& r : all)
        if (r.scanID == previous->scanID && r.ruleID != totalRule) {
            // Rows of the same rule and display path are added together, so duplicates count as
            // one item.
            before[itemKey(r.ruleID, r.path)] += r.bytes;
            beforeSum += saturating(r.bytes);
        }
    Growth g{previous->time, 0, {}};
    for (const auto& item : result.items) {
        nowSum += saturating(item.bytes);
        const auto it = before.find(itemKey(item.ruleID, HomePath::display(item.path, result.home)));
        // Only items known before that are larger now are listed, while delta covers all of them.
        // With A 100 and B 50 before, and A 130 and C 20 now, A grew by 30 and delta is 150 - 150
        // = 0.
        if (it != before.end() && item.bytes > it->second)
            g.grown[it->first] = saturating(item.bytes - it->second);
    }
    g.delta = nowSum - beforeSum;
    return g;
}

// None for an item that is new, unchanged or smaller. `home` has to be the one the scan used, or
// the key won't match.
std::optional<std::int64_t> DiskHistory::Growth::grew(const DiskItem& item, std::string_view home) const {
    const auto it = grown.find(itemKey(item.ruleID, HomePath::display(item.path, home)));
    if (it == grown.end()) return std::nullopt;
    return it->second;
}

void DiskHistory::rotate(Timestamp now) const {
    // Nothing to rotate creates nothing.
    if (!readStateBytes(url())) return;
    file_.rewrite([&]() -> std::optional<std::string> {
        // Read again inside the callback, so the decision rests on the rows present at the
        // rewrite, not on the check above.
        const auto all = rows();
        std::vector<const Row*> kept;
        // A row exactly maxAge old is dropped.
        for (const auto& r : all)
            if (now - r.time < maxAge) kept.push_back(&r);
        // append() adds at the end, so the front holds the oldest rows. With 3 rows over the
        // limit, the first 3 go, even if that splits a scan.
        if (kept.size() > static_cast<std::size_t>(maxRows))
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(maxRows));
        // Both counts cover parsed rows only. Lines that could not be parsed don't cause a rewrite
        // by themselves, but they are lost when one happens.
        if (kept.size() == all.size()) return std::nullopt;
        std::string out = std::string(header) + "\n";
        for (const Row* r : kept)
            out += rowLine(*r, r->time.iso8601()) + "\n";
        return out;
    });
}

// Hands out the stored bytes as they are, lines that rows() would drop included. Without a file
// the export is the header alone.
std::string DiskHistory::exportData() const {
    const auto bytes = readStateBytes(url());
    return bytes ? *bytes : std::string(header) + "\n";
}

// Empties the file instead of writing a header; the next append() puts one in.
void DiskHistory::clear() const { file_.rewrite(""); }

} // namespace havlorn
