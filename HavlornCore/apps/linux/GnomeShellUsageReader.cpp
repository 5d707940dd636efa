/*
 * Reads a usage file once, at construction, into a map from desktop ID to last-seen time, and
 * answers lookups from that map alone. A small scanner picks out the application elements and two
 * of their attributes instead of parsing XML in full. Entries it can't use are dropped one by one,
 * so a bad entry costs only itself. An ID that is not in the map is reported as unknown.
 */
#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <charconv>
#include <cstdint>

namespace havlorn {
namespace {

// Decodes in a single pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Other entities, numeric ones included, are copied as they stand.
std::string unescapeXml(std::string_view raw) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
        bool replaced = false;
        if (raw[i] == '&')
            for (const auto& [entity, c] : kEntities)
                if (raw.substr(i).starts_with(entity)) {
                    out += c;
                    i += entity.size();
                    replaced = true;
                    break;
                }
        if (!replaced) out += raw[i++];
    }
    return out;
}

// The value of name="..." (or '...') inside one element's text.
std::optional<std::string> attribute(std::string_view element, std::string_view name) {
    std::size_t pos = 0;
    while ((pos = element.find(name, pos)) != std::string_view::npos) {
        // The name must follow white space, so a search for "id" does not stop at the end of
        // "app-id".
        const bool boundary = pos > 0 && (element[pos - 1] == ' ' || element[pos - 1] == '\t' ||
                                          element[pos - 1] == '\n' || element[pos - 1] == '\r');
        std::size_t i = pos + name.size();
        // Moved on before any continue, so each round searches further along and the loop ends.
        pos = i;
        if (!boundary) continue;
        while (i < element.size() && (element[i] == ' ' || element[i] == '\t'))
            ++i;
        if (i >= element.size() || element[i] != '=') continue;
        ++i;
        while (i < element.size() && (element[i] == ' ' || element[i] == '\t'))
            ++i;
        if (i >= element.size() || (element[i] != '"' && element[i] != '\'')) continue;
        const char quote = element[i];
        // Only the same quote mark closes the value, so the other kind may appear inside it. An
        // unclosed value gives no result.
        const auto end = element.find(quote, i + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return unescapeXml(element.substr(i + 1, end - i - 1));
    }
    return std::nullopt;
}

} // namespace

GnomeShellUsageReader::GnomeShellUsageReader(const std::string& stateFile) {
    // A file that can't be read leaves the map empty, and every lookup then says unknown.
    if (const auto text = readBounded(stateFile)) seen_ = parse(*text);
}

AppLastUsed GnomeShellUsageReader::lastUsed(const InstalledApp& app) const {
    return app.desktopID ? lastUsed(*app.desktopID) : AppLastUsed::unknown();
}

AppLastUsed GnomeShellUsageReader::lastUsed(std::string_view desktopID) const {
    // The map's transparent comparison lets a string_view be looked up without building a string.
    // IDs are stored without ".desktop", so the caller's must come without it too.
    const auto it = seen_.find(desktopID);
    return it == seen_.end() ? AppLastUsed::unknown() : AppLastUsed::at(it->second);
}

std::map<std::string, Timestamp, std::less<>> GnomeShellUsageReader::parse(std::string_view xml) {
    std::map<std::string, Timestamp, std::less<>> out;
    constexpr std::string_view kOpen = "<application";
    std::size_t pos = 0;
    while ((pos = xml.find(kOpen, pos)) != std::string_view::npos) {
        const std::size_t start = pos + kOpen.size();
        const auto end = xml.find('>', start);
        // An element cut off by the end of the text is dropped; entries already read are kept.
        if (end == std::string_view::npos) break;
        pos = end;
        // "<application-state" is the root element, not an entry.
        if (start >= xml.size() ||
            !(xml[start] == ' ' || xml[start] == '\t' || xml[start] == '\n' || xml[start] == '\r'))
            continue;
        const std::string_view element = xml.substr(start - 1, end - start + 1);
        auto id = attribute(element, "id");
        const auto seen = attribute(element, "last-seen");
        if (!id || !seen || id->empty()) continue;
        // The suffix has 8 characters: "foo.desktop" is stored as "foo".
        if (id->ends_with(".desktop")) id->resize(id->size() - 8);
        std::int64_t seconds = 0;
        // The whole value must be a number: "12x", an empty value and one too large for 64 bits
        // are all refused.
        const auto [ptr, ec] = std::from_chars(seen->data(), seen->data() + seen->size(), seconds);
        if (ec != std::errc() || ptr != seen->data() + seen->size() || seconds <= 0 ||
            seconds > 253'402'300'799) // year 9999: beyond is garbage
            continue;
        // The upper limit also keeps this product in range: about 2.5e17 microseconds, against a
        // 64-bit maximum near 9.2e18.
        const auto t = Timestamp::fromMicrosSince1970(seconds * 1'000'000);
        // If an ID occurs twice, the later time wins whatever the order: 200 then 100 keeps 200.
        auto [it, inserted] = out.try_emplace(*id, t);
        if (!inserted && it->second < t) it->second = t;
    }
    return out;
}

std::optional<std::string> GnomeShellUsageReader::readBounded(const std::string& file) {
    return readBoundedFile(file, maxFileSize, /*followLinks=*/false);
}

} // namespace havlorn
