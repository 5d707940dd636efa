/*
 * Reads and saves the settings through the JSON store and records the first-run date in a second
 * document. A save first reads what is on disk, because an unreadable file has to be copied aside
 * before it is replaced.
 */
#include "HavlornCore/settings/SettingsFile.h"

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn {

SettingsFile::SettingsFile(JSONStore store, std::function<Timestamp()> now)
    : store_(std::move(store)), now_(std::move(now)) {}

std::string SettingsFile::Reading::notice() const {
    if (!unreadable()) return {};
    return std::string(HavlornSettings::fileName) + " cannot be read (" + problem + ")";
}

SettingsFile::Reading SettingsFile::read() const {
    auto loaded = store_.read<HavlornSettings>(HavlornSettings::fileName);
    Reading out;
    out.state = loaded.state;
    out.problem = std::move(loaded.problem);
    // Without a value, out.settings keeps its defaults, and only state tells them from the user's
    // choices.
    if (loaded.value) out.settings = std::move(*loaded.value);
    return out;
}

// lastBadCopy_ changes only when a copy is made, so a later ordinary save leaves the earlier path
// in place.
void SettingsFile::save(const HavlornSettings& settings) {
    // Anything there that does not read as settings (a link too, dangling or
    // not) is kept aside first; a link is kept as a link.
    if (read().unreadable()) lastBadCopy_ = copyAside(filePath(), now_());
    store_.save(settings, HavlornSettings::fileName);
}

std::optional<Timestamp> SettingsFile::firstRunDate() const {
    auto doc = store_.loadDocument(firstRunFileName);
    if (!doc || !doc->is_object()) return std::nullopt;
    try {
        const json::ObjectReader r(*doc);
        const Json* date = r.raw("firstRun");
        if (!date) return std::nullopt;
        return JSONStore::decodeDate(*date, "firstRun");
    } catch (const std::exception&) {
        // A date of the wrong type counts as no date.
        return std::nullopt;
    }
}

// An existing readable date is never overwritten; an unusable document is replaced and the date
// starts afresh.
Timestamp SettingsFile::noteFirstRun() {
    if (auto date = firstRunDate()) return *date;
    const Timestamp now = now_();
    Json doc = Json::object();
    doc["firstRun"] = JSONStore::encodeDate(now);
    store_.saveDocument(doc, firstRunFileName);
    return now;
}

} // namespace havlorn
