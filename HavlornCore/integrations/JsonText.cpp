/*
 * Finds values in a JSON text by byte offset and queues edits against those offsets. The
 * constructor locates the root value and samples the text's line ends, indentation step and colon
 * spacing, which layout() and render() later use to write new values. Readers such as members()
 * and elements() return ranges, and callers hand these back to the editing methods. The viewed
 * text is never altered, so a range stays valid however many edits are queued. Only result() joins
 * the untouched stretches and the queued texts, in order of position.
 */
#include "HavlornCore/integrations/JsonText.h"

#include <algorithm>
#include <stdexcept>

namespace havlorn {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Unlike isSpace, this leaves out line ends, so a run of these characters never leaves its line.
bool isIndent(char c) { return c == ' ' || c == '\t'; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

} // namespace

JsonText::JsonText(std::string_view text) : text_(text) {
    // skipSpace would stop at a byte order mark, so it is stepped over here. It remains in text_,
    // so offsets count it and result() writes it back.
    std::size_t start = text_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    start = skipSpace(start);
    root_ = {start, valueEnd(start)};

    // The first line feed decides for the whole text. The lf > 0 test keeps lf - 1 from wrapping
    // around.
    if (const std::size_t lf = text_.find('\n');
        lf != std::string_view::npos && lf > 0 && text_[lf - 1] == '\r')
        newline_ = "\r\n";
    // Only the root's own bytes are searched, so a final line feed after {"a":1} still leaves the
    // document on one line.
    oneLine_ = text_.substr(root_.begin, root_.end - root_.begin).find('\n') == std::string_view::npos;
    if (!isObject(root_) && !isArray(root_)) return;
    const std::vector<Range> items = itemsOf(root_);
    if (items.empty()) return;
    // The step of indentation is what the first item has beyond its
    // container's line; the colon's spacing is the first member's.
    const std::size_t lineStart = text_.rfind('\n', items[0].begin) + 1; // npos + 1 == 0
    const std::string_view lead = text_.substr(lineStart, items[0].begin - lineStart);
    const std::string outer = lineIndent(root_.begin);
    // The step is taken only when the first item starts a line below the root's bracket and is
    // indented deeper than it. With "{", a line feed and four spaces before the first key, outer
    // is empty and unit_ becomes four spaces; otherwise the default stays.
    if (lineStart > root_.begin && std::all_of(lead.begin(), lead.end(), isIndent) &&
        lead.size() > outer.size() && lead.starts_with(outer))
        unit_ = std::string(lead.substr(outer.size()));
    if (isObject(root_)) {
        const std::size_t keyEnd = stringEnd(items[0].begin);
        // The inner skipSpace reaches the colon, + 1 steps over it, and the outer one reaches the
        // value. For "a" : 1 the sampled spacing is a space, the colon and a space.
        const std::size_t valueBegin = skipSpace(skipSpace(keyEnd) + 1);
        const std::string_view colon = text_.substr(keyEnd, valueBegin - keyEnd);
        // Spacing with a line feed in it is not adopted, since colon_ is repeated in each rendered
        // member.
        if (colon.find('\n') == std::string_view::npos) colon_ = std::string(colon);
    }
}

std::size_t JsonText::skipSpace(std::size_t at) const {
    while (at < text_.size() && isSpace(text_[at]))
        ++at;
    return at;
}

// Takes the offset of the opening quote and returns the one just past the closing quote.
std::size_t JsonText::stringEnd(std::size_t at) const {
    std::size_t i = at + 1;
    while (i < text_.size()) {
        if (text_[i] == '\\')
            i += 2;
        else if (text_[i] == '"')
            return i + 1;
        else
            ++i;
    }
    // An escape at the very end can carry i past the text, so the size is returned rather than i.
    return text_.size();
}

// Containers are matched by counting brackets outside strings, without
// recursion, so a value of any depth costs no stack.
std::size_t JsonText::valueEnd(std::size_t at) const {
    if (at >= text_.size()) return at;
    const char first = text_[at];
    if (first == '"') return stringEnd(at);
    if (first == '{' || first == '[') {
        std::size_t depth = 0;
        std::size_t i = at;
        while (i < text_.size()) {
            const char c = text_[i];
            if (c == '"') {
                // Strings are jumped over whole, so brackets inside them are not counted: in
                // [{"a":"]"}] depth goes 1, 2, 1, 0 and the end is 11.
                i = stringEnd(i);
                continue;
            }
            if (c == '{' || c == '[') ++depth;
            if ((c == '}' || c == ']') && --depth == 0) return i + 1;
            ++i;
        }
        return text_.size();
    }
    // Numbers, true, false and null have no closing mark; they run up to whitespace, a comma or a
    // closing bracket.
    std::size_t i = at;
    while (i < text_.size() && !isSpace(text_[i]) && text_[i] != ',' && text_[i] != ']' && text_[i] != '}')
        ++i;
    return i;
}

std::string JsonText::lineIndent(std::size_t at) const {
    // The search starts before `at`, and offset 0 is handled apart because at - 1 would wrap. On
    // the first line rfind gives npos, and npos + 1 is 0.
    std::size_t i = at == 0 ? 0 : text_.rfind('\n', at - 1) + 1;
    const std::size_t start = i;
    while (i < at && isIndent(text_[i]))
        ++i;
    return std::string(text_.substr(start, i - start));
}

bool JsonText::isArrayOfObjects(Range value) const {
    if (!isArray(value)) return false;
    const auto items = elements(value);
    return std::all_of(items.begin(), items.end(), [this](Range r) { return isObject(r); });
}

std::vector<JsonText::Member> JsonText::members(Range object) const {
    // Each container is read once: finding a member walks over every value
    // before it, and the root holds the whole file.
    if (const auto it = membersOf_.find(object.begin); it != membersOf_.end()) return it->second;
    std::vector<Member> out = readMembers(object);
    // The start is enough as a key because no two objects begin at the same byte. Queued edits
    // leave text_ alone, so entries never go stale.
    membersOf_.emplace(object.begin, out);
    return out;
}

std::vector<JsonText::Member> JsonText::readMembers(Range object) const {
    std::vector<Member> out;
    std::size_t i = skipSpace(object.begin + 1);
    // An empty object has its closing brace here instead of a quote.
    if (i >= object.end || text_[i] != '"') return out;
    for (;;) {
        const std::size_t keyBegin = i;
        const std::size_t keyEnd = stringEnd(i);
        const std::size_t valueBegin = skipSpace(skipSpace(keyEnd) + 1);
        const std::size_t end = valueEnd(valueBegin);
        // The length drops both quotes: a key "ab" spanning 5 to 9 gives the two bytes from 6.
        const std::string_view rawKey = text_.substr(keyBegin + 1, keyEnd - keyBegin - 2);
        std::string key;
        // Only keys with a backslash need the parser. If it yields no string, the key stays empty
        // but the member is still listed with its ranges.
        if (rawKey.find('\\') == std::string_view::npos) {
            key = std::string(rawKey);
        } else if (auto decoded = json::parse(text_.substr(keyBegin, keyEnd - keyBegin));
                   decoded && decoded->is_string()) {
            key = decoded->get<std::string>();
        }
        out.push_back({std::move(key), {keyBegin, end}, {valueBegin, end}});
        i = skipSpace(end);
        if (i >= object.end || text_[i] != ',') return out;
        i = skipSpace(i + 1);
    }
}

std::vector<JsonText::Range> JsonText::elements(Range array) const {
    std::vector<Range> out;
    std::size_t i = skipSpace(array.begin + 1);
    if (i >= array.end || text_[i] == ']') return out;
    for (;;) {
        const std::size_t end = valueEnd(i);
        // Ranges exclude the surrounding spaces and commas: [1, 2] gives 1 to 2 and 4 to 5.
        out.push_back({i, end});
        i = skipSpace(end);
        if (i >= array.end || text_[i] != ',') return out;
        i = skipSpace(i + 1);
    }
}

// Gives members and elements the same shape, so that layout and append can treat both containers
// alike. A container that is not an array is read as an object.
std::vector<JsonText::Range> JsonText::itemsOf(Range container) const {
    if (isArray(container)) return elements(container);
    std::vector<Range> out;
    for (const auto& m : members(container))
        out.push_back(m.whole);
    return out;
}

std::optional<JsonText::Member> JsonText::last(Range object, std::string_view key) const {
    if (!isObject(object)) return std::nullopt;
    auto all = members(object);
    // Keys are compared in decoded form. Moving the match out is harmless to the cache, because
    // members() returned a copy.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->key == key) return std::move(*it);
    return std::nullopt;
}

std::optional<std::string> JsonText::string(Range value) const {
    if (text_[value.begin] != '"') return std::nullopt;
    const auto parsed = json::parse(text_.substr(value.begin, value.end - value.begin));
    if (!parsed || !parsed->is_string()) return std::nullopt;
    return parsed->get<std::string>();
}

JsonText::Layout JsonText::layout(Range container, const std::vector<Range>& items) const {
    Layout out;
    const std::string outer = lineIndent(container.begin);
    // With no comma to copy from, the space after one follows the colon: a text that writes "a":1
    // gets no space after commas either.
    const std::string plainSeparator = colon_.ends_with(' ') ? " " : "";
    if (items.empty()) {
        // An empty container opens onto lines of its own unless the whole
        // document is written on one line.
        out.oneLine = oneLine_;
        out.indent = outer + unit_;
        out.separator = out.oneLine ? plainSeparator : newline_ + out.indent;
        return out;
    }
    const std::string_view before = text_.substr(container.begin + 1, items[0].begin - container.begin - 1);
    // A container counts as one line when no line feed stands between its opening bracket and its
    // first item, whatever the later items do.
    out.oneLine = before.find('\n') == std::string_view::npos;
    out.indent = outer + unit_;
    const Range lastItem = items.back();
    const std::size_t lineStart = text_.rfind('\n', lastItem.begin) + 1;
    const std::string_view lead = text_.substr(lineStart, lastItem.begin - lineStart);
    // An item that starts its own line shows the real indentation, which outranks the computed
    // one.
    if (!out.oneLine && std::all_of(lead.begin(), lead.end(), isIndent)) out.indent = std::string(lead);
    if (items.size() >= 2) {
        // The spacing between the last two items, as the file has it.
        const Range previous = items[items.size() - 2];
        const std::string_view gap = text_.substr(previous.end, lastItem.begin - previous.end);
        // The gap holds one comma and whitespace; what follows the comma is reused. In [1, 2] the
        // gap is ", " and the separator one space.
        out.separator = std::string(gap.substr(gap.find(',') + 1));
    } else {
        out.separator = out.oneLine ? plainSeparator : newline_ + out.indent;
    }
    return out;
}

// The first line carries no indentation, since the caller has already placed it; `indent` serves
// the closing bracket. With a two-space step and indent, [1,2] over several lines puts its
// elements at four spaces and its bracket at two.
std::string JsonText::render(const Json& value, bool oneLine, const std::string& indent) const {
    if (!(value.is_object() || value.is_array()) || value.empty())
        return json::write(value, JsonStyle::CompactSorted, /*escapeSlash=*/false);
    const bool object = value.is_object();
    const std::string inner = indent + unit_;
    std::vector<std::string> parts;
    if (object)
        for (const auto& [key, child] : value.items())
            parts.push_back(renderMember(key, child, oneLine, inner));
    else
        for (const auto& child : value)
            parts.push_back(render(child, oneLine, inner));
    std::string out(1, object ? '{' : '[');
    const std::string plainSeparator = colon_.ends_with(' ') ? " " : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (oneLine) {
            if (i) out += "," + plainSeparator;
        } else {
            if (i) out += ',';
            out += newline_ + inner;
        }
        out += parts[i];
    }
    if (!oneLine) out += newline_ + indent;
    out += object ? '}' : ']';
    return out;
}

std::string JsonText::renderMember(const std::string& key, const Json& value, bool oneLine,
                                   const std::string& indent) const {
    // Writing the key as a JSON value escapes quotes and backslashes in it.
    return json::write(Json(key), JsonStyle::CompactSorted, /*escapeSlash=*/false) + colon_ +
           render(value, oneLine, indent);
}

void JsonText::append(Range container, const std::vector<std::string>& rendered, const Layout& layout,
                      const std::vector<Range>& items) {
    std::string added;
    if (items.empty()) {
        for (std::size_t i = 0; i < rendered.size(); ++i) {
            if (i) added += "," + layout.separator;
            if (!layout.oneLine && i == 0) added += newline_ + layout.indent;
            added += rendered[i];
        }
        // Puts the closing bracket on its own line, level with the line that holds the opening
        // one.
        if (!layout.oneLine) added += newline_ + lineIndent(container.begin);
        // Whatever spacing stood inside the empty brackets gives way.
        edits_.push_back({{container.begin + 1, container.end - 1}, std::move(added)});
        return;
    }
    for (const auto& r : rendered)
        added += "," + layout.separator + r;
    // An empty range makes this a pure insertion: the spacing before the closing bracket stays and
    // follows the new items.
    edits_.push_back({{items.back().end, items.back().end}, std::move(added)});
}

void JsonText::appendMembers(Range object, const std::vector<std::pair<std::string, Json>>& members) {
    // Items are read from the original text, so queued edits are not seen here.
    const auto items = itemsOf(object);
    const Layout l = layout(object, items);
    std::vector<std::string> rendered;
    for (const auto& [key, value] : members)
        rendered.push_back(renderMember(key, value, l.oneLine, l.indent));
    append(object, rendered, l, items);
}

void JsonText::appendElement(Range array, const Json& value) {
    const auto items = itemsOf(array);
    const Layout l = layout(array, items);
    append(array, {render(value, l.oneLine, l.indent)}, l, items);
}

void JsonText::replace(Range container, Range value, const Json& with) {
    const Layout l = layout(container, itemsOf(container));
    // The indentation is that of the line where the value begins, so a multi-line replacement
    // closes level with its key.
    edits_.push_back({value, render(with, l.oneLine, lineIndent(value.begin))});
}

void JsonText::removeItems(Range container, const std::vector<Range>& items,
                           const std::vector<bool>& remove) {
    // Keeping the size as the start value marks the case where no item is kept. `remove` needs an
    // entry for each item.
    std::size_t firstKept = items.size();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!remove[i]) {
            firstKept = i;
            break;
        }
    if (firstKept == items.size()) {
        if (!items.empty()) edits_.push_back({{container.begin + 1, container.end - 1}, {}});
        return;
    }
    // Items before the first kept one go with the spacing up to it; any
    // later one with the comma and spacing before it.
    if (firstKept > 0) edits_.push_back({{items[0].begin, items[firstKept].begin}, {}});
    for (std::size_t i = firstKept + 1; i < items.size(); ++i)
        if (remove[i]) edits_.push_back({{items[i - 1].end, items[i].end}, {}});
}

std::string JsonText::result() const {
    std::vector<const Edit*> order;
    for (const auto& e : edits_)
        order.push_back(&e);
    // The sort must be stable: insertions at the same offset then come out in the order they were
    // queued.
    std::stable_sort(order.begin(), order.end(),
                     [](const Edit* a, const Edit* b) { return a->range.begin < b->range.begin; });
    std::string out;
    out.reserve(text_.size());
    std::size_t at = 0;
    for (const Edit* e : order) {
        // An edit may begin exactly where the previous one ended; beginning earlier would copy or
        // drop bytes twice, so it throws.
        if (e->range.begin < at) throw std::logic_error("JsonText: overlapping edits");
        out.append(text_.substr(at, e->range.begin - at));
        out.append(e->text);
        at = e->range.end;
    }
    out.append(text_.substr(at));
    return out;
}

} // namespace havlorn
