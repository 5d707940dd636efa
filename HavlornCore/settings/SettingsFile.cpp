#include "HavlornCore/settings/SettingsFile.h"

#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn {

SettingsFile::SettingsFile(JSONStore store, std::function<Timestamp()> now)
    : store_(std::move(store)), now_(std::move(now)) {}

std::optional<HavlornSettings> SettingsFile::read() const {
    return store_.load<HavlornSettings>(HavlornSettings::fileName);
}

void SettingsFile::save(const HavlornSettings& settings) {
    // Anything there that does not read as settings (a link too, dangling or
    // not) is kept aside first; a link is kept as a link.
    const bool somethingThere =
        store_.readDocument(HavlornSettings::fileName).found != StateFileRead::Found::missing;
    if (somethingThere && !read()) lastBadCopy_ = copyAside(filePath(), now_());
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
        return std::nullopt;
    }
}

Timestamp SettingsFile::noteFirstRun() {
    if (auto date = firstRunDate()) return *date;
    const Timestamp now = now_();
    Json doc = Json::object();
    doc["firstRun"] = JSONStore::encodeDate(now);
    store_.saveDocument(doc, firstRunFileName);
    return now;
}

} // namespace havlorn
