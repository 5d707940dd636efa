/*
 * Reads small attribute files and lists folders for the vitals readers. Both number readers go
 * through value() for trimmed text and then parse(), so a failure at either step comes out as
 * nullopt. entries() filters a folder by prefix and sorts it with naturalLess().
 */
#include "HavlornCore/vitals/linux/SysfsFiles.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <charconv>

namespace havlorn::sysfs {

namespace {

// The number must fill the whole text: "12" parses, while "12 kB", a leading space, a value too
// large for T or "-1" for an unsigned T gives nullopt.
template <typename T> std::optional<T> parse(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    T v{};
    auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    if (ec != std::errc() || ptr != text->data() + text->size()) return std::nullopt;
    return v;
}

} // namespace

std::optional<std::string> value(const std::filesystem::path& file) {
    auto text = readWholeFile(file);
    if (!text) return std::nullopt;
    while (!text->empty() &&
           (text->back() == '\n' || text->back() == ' ' || text->back() == '\t' || text->back() == '\0'))
        text->pop_back();
    return text;
}

std::optional<std::int64_t> integer(const std::filesystem::path& file) {
    return parse<std::int64_t>(value(file));
}

std::optional<std::uint64_t> unsignedInteger(const std::filesystem::path& file) {
    return parse<std::uint64_t>(value(file));
}

// Walks both names together. At "hwmon2" and "hwmon10" the digit runs are "2" and "10"; the
// shorter run is the smaller number, so no conversion can overflow.
bool naturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && digit(a[ei]))
                ++ei;
            while (ej < b.size() && digit(b[ej]))
                ++ej;
            std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            // Leading zeros would break the comparison by length; one digit stays, so "000"
            // becomes "0".
            while (na.size() > 1 && na.front() == '0')
                na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0')
                nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder, std::string_view prefix) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    // The error_code forms do not throw; a failure midway ends the loop and keeps the entries
    // found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return naturalLess(a.filename().string(), b.filename().string());
    });
    return out;
}

} // namespace havlorn::sysfs
