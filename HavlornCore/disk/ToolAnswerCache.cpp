#include "HavlornCore/disk/ToolAnswerCache.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <cstdlib>
#include <exception>
#include <map>
#include <utility>

namespace havlorn {
namespace {

constexpr std::size_t kFileLimit = 256 * 1024;

// The stored answers by key, with the time each was stored.
using Entries = std::map<std::string, std::pair<std::string, double>>;

bool fresh(double storedAt, double now) {
    // An answer from the future means the clock went back: not trusted.
    return storedAt <= now + 60 && now - storedAt < ToolAnswerCache::lifetime;
}

Entries readEntries(const std::filesystem::path& file) {
    Entries entries;
    const auto text = readBoundedFile(file, kFileLimit, /*followLinks=*/false);
    if (!text) return entries;
    const auto document = json::parseObject(*text);
    if (!document) return entries;
    const auto answers = document->find("answers");
    if (answers == document->end() || !answers->is_object()) return entries;
    for (const auto& [key, value] : answers->items()) {
        if (!value.is_object()) continue;
        const auto answer = value.find("answer");
        const auto at = value.find("at");
        if (answer == value.end() || !answer->is_string() || at == value.end() || !at->is_number()) continue;
        entries[key] = {answer->get<std::string>(), at->get<double>()};
    }
    return entries;
}

} // namespace

ToolAnswerCache::ToolAnswerCache(std::filesystem::path file, std::function<Timestamp()> clock)
    : file_(std::move(file)), clock_(std::move(clock)) {}

std::optional<std::filesystem::path> ToolAnswerCache::defaultFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/' || !folders::isClosedDirectory(runtime)) return std::nullopt;
    return std::filesystem::path(runtime) / "havlorn" / std::string(fileName);
}

std::optional<std::string> ToolAnswerCache::find(const std::string& key) const {
    const auto entries = readEntries(file_);
    const auto it = entries.find(key);
    if (it == entries.end() || !fresh(it->second.second, clock_().secondsSince1970())) return std::nullopt;
    return it->second.first;
}

void ToolAnswerCache::store(const std::string& key, const std::string& answer) const {
    // JSON holds text: an answer that is no UTF-8 would come back another
    // path, so it is asked for again instead.
    if (!text::isValidUtf8(key) || !text::isValidUtf8(answer)) return;
    try {
        folders::ensureClosedDirectory(file_.parent_path());
        const double now = clock_().secondsSince1970();
        Entries entries = readEntries(file_);
        std::erase_if(entries, [&](const auto& entry) { return !fresh(entry.second.second, now); });
        entries[key] = {answer, now};
        Json answers = Json::object();
        for (const auto& [k, value] : entries)
            answers[k] = Json{{"answer", value.first}, {"at", value.second}};
        atomicWrite(file_, json::write(Json{{"answers", answers}}, JsonStyle::CompactFieldOrder, false));
    } catch (const std::exception&) {
        // A cache that cannot be saved only costs the next scan its lookups.
    }
}

} // namespace havlorn
