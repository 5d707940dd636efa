#include "HavlornCore/settings/JSONStore.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cmath>

namespace havlorn {

std::filesystem::path JSONStore::defaultDirectory() { return folders::appSupportDirectory(); }

std::optional<Json> JSONStore::loadDocument(std::string_view name) const {
    auto bytes = readWholeFile(directory_ / std::filesystem::path(name));
    if (!bytes) return std::nullopt;
    return json::parse(*bytes);
}

void JSONStore::saveDocument(const Json& document, std::string_view name) const {
    folders::ensurePrivateDirectory(directory_);
    atomicWrite(directory_ / std::filesystem::path(name),
                json::write(document, JsonStyle::PrettySorted, false));
}

Json JSONStore::encodeDate(Timestamp date) { return date.secondsSince2001(); }

Timestamp JSONStore::decodeDate(const Json& value, std::string_view what) {
    if (!value.is_number()) throw DecodeError(std::string(what) + " is not a number");
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds)) throw DecodeError(std::string(what) + " is not finite");
    return Timestamp::fromSecondsSince2001(seconds);
}

} // namespace havlorn
