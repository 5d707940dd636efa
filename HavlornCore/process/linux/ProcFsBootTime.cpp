/*
 * Finds the boot time that start times are based on, preferring a stored value over the live one.
 * pinnedBootTime compares the kernel's boot id with the one in the pin file; on a match the stored
 * btime wins, otherwise the live one is returned and written as the new pin.
 */
#include "HavlornCore/process/linux/ProcFsBootTime.h"

#include "HavlornCore/process/linux/ProcFsParse.h"
#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn::procfs {
namespace {

std::optional<std::string> bootID(const std::filesystem::path& procRoot) {
    auto text = readWholeFile(procRoot / "sys/kernel/random/boot_id");
    if (!text) return std::nullopt;
    // Trimmed so that the id is stored and compared without its line end.
    while (!text->empty() && (text->back() == '\n' || text->back() == ' '))
        text->pop_back();
    if (text->empty()) return std::nullopt;
    return text;
}

} // namespace

std::optional<std::uint64_t> liveBootTime(const std::filesystem::path& procRoot) {
    auto text = readWholeFile(procRoot / "stat");
    if (!text) return std::nullopt;
    return parseBootTime(*text);
}

std::uint64_t pinnedBootTime(const std::filesystem::path& procRoot,
                             const std::optional<std::filesystem::path>& pinFile) {
    const auto live = liveBootTime(procRoot);
    if (!pinFile) return live.value_or(0);
    const auto boot = bootID(procRoot);
    if (!boot) return live.value_or(0);

    if (auto text = readStateBytes(*pinFile)) {
        try {
            if (auto doc = json::parseObject(*text)) {
                json::ObjectReader reader(*doc);
                // btime is taken only once the id matches, so a pin left by an earlier boot falls
                // through to the live value.
                if (reader.required<std::string>("bootID") == *boot)
                    return reader.required<std::uint64_t>("btime");
            }
        } catch (const DecodeError&) {
            // A damaged pin is replaced below.
        }
    }
    // Checked before writing: a pinned 0 would be handed to later readers for the rest of the
    // boot, even once stat could be read.
    if (!live) return 0;
    try {
        folders::ensurePrivateDirectory(pinFile->parent_path());
        Json doc = Json::object();
        doc["bootID"] = *boot;
        doc["btime"] = *live;
        atomicWrite(*pinFile, json::write(doc, JsonStyle::PrettySorted, false) + "\n");
    } catch (const std::exception&) {
        // Unpinned this run; the next program of the boot tries again.
    }
    return *live;
}

} // namespace havlorn::procfs
