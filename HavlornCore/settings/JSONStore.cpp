/*
 * Moves JSON documents between memory and one folder, and converts timestamps to the number form
 * they are stored in. Loading goes through readDocument, whose result keeps a refused file apart
 * from one that was read but did not parse.
 */
#include "HavlornCore/settings/JSONStore.h"

#include "HavlornLogic/foundation/Folders.h"

#include <cmath>

namespace havlorn {

std::filesystem::path JSONStore::defaultDirectory() { return folders::appSupportDirectory(); }

// A read file with an empty document means the bytes were not JSON.
JSONStore::Read JSONStore::readDocument(std::string_view name) const {
    auto file = readStateFile(directory_ / std::filesystem::path(name));
    Read read{file.found, std::nullopt, std::move(file.problem)};
    if (file.found == StateFileRead::Found::read) read.document = json::parse(file.bytes);
    return read;
}

std::optional<Json> JSONStore::loadDocument(std::string_view name) const {
    return readDocument(name).document;
}

// The folder must exist before the atomic write can place a file in it.
void JSONStore::saveDocument(const Json& document, std::string_view name) const {
    folders::ensurePrivateDirectory(directory_);
    atomicWrite(directory_ / std::filesystem::path(name),
                json::write(document, JsonStyle::PrettySorted, false));
}

Json JSONStore::encodeDate(Timestamp date) { return date.secondsSince2001(); }

// For example, 86400 decodes to one day after the 2001 epoch; `what` names the field in the error.
Timestamp JSONStore::decodeDate(const Json& value, std::string_view what) {
    if (!value.is_number()) throw DecodeError(std::string(what) + " is not a number");
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds)) throw DecodeError(std::string(what) + " is not finite");
    return Timestamp::fromSecondsSince2001(seconds);
}

} // namespace havlorn
