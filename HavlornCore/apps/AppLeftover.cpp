/*
 * Gives a leftover its display texts and its JSON form, and adds up the sizes in a report. The
 * confidence texts serve as the stored form: confidenceFromString() searches through toString(),
 * so writing and reading share one spelling. toJson() and appLeftoverFromJson() must stay in step
 * key by key, because a plan written by one is read back by the other.
 */
#include "HavlornCore/apps/AppLeftover.h"

namespace havlorn {

std::string AppLeftover::name() const {
    const auto slash = path.rfind('/');
    // "/home/u/.config/Editor" gives "Editor"; a path without a slash is returned whole.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string_view AppLeftover::reason() const {
    switch (confidence) {
    case Confidence::exact:
        return "Matched by desktop file ID";
    case Confidence::likely:
        return "Matched by name";
    case Confidence::orphan:
        return "No installed app uses it";
    }
    return {};
}

std::string_view toString(AppLeftover::Confidence confidence) {
    switch (confidence) {
    case AppLeftover::Confidence::exact:
        return "exact";
    case AppLeftover::Confidence::likely:
        return "likely";
    case AppLeftover::Confidence::orphan:
        return "orphan";
    }
    return "exact";
}

std::optional<AppLeftover::Confidence> confidenceFromString(std::string_view text) {
    // A new confidence value must be added to this list as well, or its stored text is refused on
    // reading.
    for (const auto c :
         {AppLeftover::Confidence::exact, AppLeftover::Confidence::likely, AppLeftover::Confidence::orphan})
        if (toString(c) == text) return c;
    return std::nullopt;
}

Json toJson(const AppLeftover& leftover) {
    Json j = Json::object();
    j["path"] = leftover.path;
    j["folder"] = std::string(toString(leftover.folder));
    j["confidence"] = std::string(toString(leftover.confidence));
    j["bundleID"] = leftover.bundleID;
    // Absent values get no key at all, which the reader takes as absent again.
    if (leftover.identity) j["identity"] = toJson(*leftover.identity);
    if (leftover.bytes) j["bytes"] = *leftover.bytes;
    if (leftover.modified) j["modified"] = leftover.modified->iso8601();
    return j;
}

AppLeftover appLeftoverFromJson(const Json& value) {
    const json::ObjectReader r(value);
    AppLeftover out;
    out.path = r.required<std::string>("path");
    const auto folder = libraryFolderFromString(r.required<std::string>("folder"));
    // An unknown folder or confidence stops the decoding; going on would leave the struct's
    // default, config or exact, and exact items are ticked in advance.
    if (!folder) throw DecodeError("folder: unknown value");
    out.folder = *folder;
    const auto confidence = confidenceFromString(r.required<std::string>("confidence"));
    if (!confidence) throw DecodeError("confidence: unknown value");
    out.confidence = *confidence;
    out.bundleID = r.required<std::string>("bundleID");
    if (const Json* id = r.raw("identity")) out.identity = fileIdentityFromJson(*id);
    out.bytes = r.optional<std::uint64_t>("bytes");
    out.modified = r.optional<Timestamp>("modified");
    return out;
}

std::uint64_t AppLeftoverReport::totalBytes() const {
    std::uint64_t sum = 0;
    // Items with no measured size count as 0, so sizes of 100, none and 50 give 150.
    for (const auto& l : leftovers)
        sum += l.bytes.value_or(0);
    return sum;
}

} // namespace havlorn
