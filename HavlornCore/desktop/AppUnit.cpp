/*
 * Recognises systemd app units by name and works out which desktop ID they stand for.
 * fromCgroupFile() picks candidate paths out of a cgroup text and hands the last component to
 * fromUnitName(), which strips prefix, suffix and random part and splits the rest into parts.
 * settle() later joins those parts again, with or without the first, depending on which ID the
 * caller's lookup knows.
 */
#include "HavlornCore/desktop/AppUnit.h"

#include "HavlornCore/desktop/DesktopIndex.h"
#include "HavlornLogic/foundation/Text.h"

namespace havlorn {
namespace {

// Runs on parts already split, so an escaped dash never counts as a separator: "My\x2dApp" stays
// one part and becomes "My-App".
std::string unescapeDash(std::string_view part) {
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        if (part.substr(i, 4) == "\\x2d") {
            out += '-';
            i += 3;
        } else {
            out += part[i];
        }
    }
    return out;
}

// Keeps empty pieces ("a--b" gives "a", "", "b") and returns at least one piece, even for empty
// text; fromUnitName() relies on both to refuse malformed names.
std::vector<std::string_view> splitDashes(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dash = s.find('-', start);
        out.push_back(
            s.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
        if (dash == std::string_view::npos) return out;
        start = dash + 1;
    }
}

std::string join(const std::vector<std::string>& parts, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) out += '-';
        out += parts[i];
    }
    return out;
}

} // namespace

std::optional<AppUnit> AppUnit::fromUnitName(std::string_view name) {
    constexpr std::string_view prefix = "app-";
    if (!name.starts_with(prefix)) return std::nullopt;
    std::string_view middle;
    if (name.ends_with(".scope")) {
        // 6 is the length of ".scope", as 8 below is of ".service". The subtraction cannot wrap:
        // the prefix holds no '.', so prefix and suffix never overlap.
        middle = name.substr(prefix.size(), name.size() - prefix.size() - 6);
        // The random part after the last dash is no part of the ID.
        const auto dash = middle.rfind('-');
        // A scope must have a random part: "app-foo.scope" and "app-foo-.scope" are both refused.
        if (dash == std::string_view::npos || dash + 1 == middle.size()) return std::nullopt;
        middle = middle.substr(0, dash);
    } else if (name.ends_with(".service")) {
        middle = name.substr(prefix.size(), name.size() - prefix.size() - 8);
        if (const auto at = middle.find('@'); at != std::string_view::npos) middle = middle.substr(0, at);
    } else {
        return std::nullopt;
    }
    AppUnit unit;
    unit.unit = std::string(name);
    for (auto part : splitDashes(middle)) {
        if (part.empty()) return std::nullopt;
        unit.parts.push_back(unescapeDash(part));
    }
    return unit;
}

std::optional<AppUnit> AppUnit::fromCgroupFile(std::string_view text) {
    std::optional<std::string_view> unified, named;
    for (const std::string_view line : text::lines(text)) {
        // hierarchy-ID:controllers:path; the path may itself hold ':'.
        const auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        const auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty() && !unified)
            unified = path;
        else if (controllers == "name=systemd" && !named)
            named = path;
    }
    // The named path still gets its turn when the unified one exists but ends in something other
    // than an app unit.
    for (const auto& path : {unified, named}) {
        if (!path) continue;
        std::string_view last = *path;
        // The root path "/" shrinks to nothing here, which fromUnitName() then refuses.
        while (last.ends_with('/'))
            last.remove_suffix(1);
        if (const auto slash = last.rfind('/'); slash != std::string_view::npos)
            last = last.substr(slash + 1);
        if (auto unit = fromUnitName(last)) return unit;
    }
    return std::nullopt;
}

AppUnit::Settled AppUnit::settle(const std::function<bool(std::string_view)>& isKnown) const {
    // With parts {"foo", "bar"}, "bar" is tried first; if it is unknown the ID is "foo-bar" with
    // no launcher. That whole ID is returned unchecked, so callers must look it up themselves. A
    // single part is never taken for a launcher.
    if (parts.size() > 1) {
        std::string rest = join(parts, 1);
        if (isKnown(rest)) return {std::move(rest), parts.front()};
    }
    return {join(parts, 0), std::nullopt};
}

AppUnit::Settled AppUnit::settle(const DesktopIndex& index) const {
    return settle([&](std::string_view id) { return index.contains(id); });
}

} // namespace havlorn
