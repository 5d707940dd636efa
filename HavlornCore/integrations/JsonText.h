// A JSON document changed as text: the members and elements it needs are
// found by their byte ranges, and only the bytes of what is added, replaced
// or removed change, so everything else in a user's file keeps its bytes (how
// numbers are spelled, escapes, duplicate keys, key order, indentation). New
// values follow the file's own layout: its line ends, its indentation step
// and its colon spacing, on one line where the container they join is on one
// line. Removing what was appended takes out exactly the bytes it added.
// Used by HookInstaller on the caller's thread.
// Thread-safe: no; one owner. It views the text it was made from.
#pragma once

#include "HavlornLogic/foundation/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace havlorn {

class JsonText {
  public:
    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0; // one past the last byte
    };
    struct Member {
        std::string key;
        Range whole; // from the key's opening quote to the value's end
        Range value;
    };

    // `text` must be one JSON value that json::accepts; it is viewed, not
    // copied.
    explicit JsonText(std::string_view text);

    Range root() const { return root_; }
    bool isObject(Range value) const { return text_[value.begin] == '{'; }
    bool isArray(Range value) const { return text_[value.begin] == '['; }
    // An array whose elements are all objects (an empty one too).
    bool isArrayOfObjects(Range value) const;

    std::vector<Member> members(Range object) const;
    std::vector<Range> elements(Range array) const;
    // The last member with this key: the one a JSON reader keeps.
    std::optional<Member> last(Range object, std::string_view key) const;
    // The value of a string; nullopt for any other kind of value.
    std::optional<std::string> string(Range value) const;

    // Edits, kept until result(); no two may touch the same bytes.
    void appendMembers(Range object, const std::vector<std::pair<std::string, Json>>& members);
    void appendElement(Range array, const Json& value);
    // `value` is a member's value or an element of `container`.
    void replace(Range container, Range value, const Json& with);
    // Takes out items[i] for each i where `remove` holds, with the commas
    // and spaces that joined them; `items` are the container's members'
    // whole ranges or its elements, in order.
    void removeItems(Range container, const std::vector<Range>& items, const std::vector<bool>& remove);

    // The text with every edit made.
    std::string result() const;

  private:
    struct Edit {
        Range range;
        std::string text;
    };
    struct Layout {
        bool oneLine = false;
        std::string indent;    // of the container's items, on their own lines
        std::string separator; // between the comma and the next item
    };

    std::vector<Member> readMembers(Range object) const;
    std::size_t skipSpace(std::size_t at) const;
    std::size_t valueEnd(std::size_t at) const;
    std::size_t stringEnd(std::size_t at) const;
    std::string lineIndent(std::size_t at) const;
    Layout layout(Range container, const std::vector<Range>& items) const;
    std::vector<Range> itemsOf(Range container) const;
    std::string render(const Json& value, bool oneLine, const std::string& indent) const;
    std::string renderMember(const std::string& key, const Json& value, bool oneLine,
                             const std::string& indent) const;
    void append(Range container, const std::vector<std::string>& rendered, const Layout& layout,
                const std::vector<Range>& items);

    std::string_view text_;
    Range root_;
    std::string newline_ = "\n";
    std::string unit_ = "  ";
    std::string colon_ = ": ";
    bool oneLine_ = false;
    std::vector<Edit> edits_;
    mutable std::unordered_map<std::size_t, std::vector<Member>> membersOf_; // by the object's start
};

} // namespace havlorn
