/*
 * Adds Havlorn's hook entries to a JSON settings file and takes them out, editing text ranges
 * found by JsonText instead of writing the parsed document back. The purpose fixes the command,
 * marker, events, timeout and backup names, so installers with different purposes can share one
 * settings file. preview() and a first install() both use addingEntries(), while an install() that
 * finds the marker goes to updateCommands(). remove() first tries the backup and record that
 * install() wrote, and only then works out from the parsed structure what to cut.
 */
#include "HavlornCore/integrations/HookInstaller.h"

#include "HavlornCore/integrations/AgentConfigFile.h"
#include "HavlornCore/integrations/JsonText.h"
#include "HavlornCore/integrations/LineDiff.h"
#include "HavlornCore/integrations/ShellQuote.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace havlorn {
namespace fs = std::filesystem;

namespace {

// Zero bytes are an empty object; anything else must be a JSON object. A
// top-level scalar counts as invalid JSON, as the agent's own reader, which
// takes no fragments, sees it. Read as text, so that a change touches only
// the bytes of Havlorn's own entries.
JsonText settingsText(std::string_view bytes) {
    using Kind = HookInstaller::HookError::Kind;
    if (!json::accepts(bytes)) throw HookInstaller::HookError(Kind::invalidJSON);
    JsonText text(bytes);
    if (text.isObject(text.root())) return text;
    throw HookInstaller::HookError(text.isArray(text.root()) ? Kind::notAnObject : Kind::invalidJSON);
}

std::string serialize(const Json& document) {
    return json::write(document, JsonStyle::PrettySorted, /*escapeSlash*/ false) + "\n";
}

// The index of the member a JSON reader keeps for `key`, if any.
std::optional<std::size_t> lastIndex(const std::vector<JsonText::Member>& members, std::string_view key) {
    // Counting down makes the last of several equal keys win: with "hooks" at 0 and 2, the result
    // is 2. The test uses i before it is lowered, so an empty list ends the loop without touching
    // members.
    for (std::size_t i = members.size(); i-- > 0;)
        if (members[i].key == key) return i;
    return std::nullopt;
}

// Items to take out of one container.
struct Removal {
    JsonText::Range container;
    std::vector<JsonText::Range> items;
    // Runs parallel to items: remove[k] tells whether items[k] goes, so both must have the same
    // length.
    std::vector<bool> remove;
};

std::vector<JsonText::Range> wholes(const std::vector<JsonText::Member>& members) {
    std::vector<JsonText::Range> out;
    for (const auto& m : members)
        out.push_back(m.whole);
    return out;
}

} // namespace

HookInstaller::HookError::HookError(Kind kind)
    : HavlornError(ErrorCode::Decoding, message(kind)), kind_(kind) {}

std::string HookInstaller::HookError::message(Kind kind) {
    switch (kind) {
    case Kind::invalidJSON:
        return "Your Claude Code settings file isn't valid JSON, so Havlorn won't change it.";
    case Kind::notAnObject:
        return "Your Claude Code settings file isn't a JSON object, so Havlorn won't change it.";
    }
    return {};
}

HookInstaller::HookInstaller(fs::path settingsURL, std::string cliPath, Purpose purpose)
    : settingsURL_(std::move(settingsURL)), cliPath_(std::move(cliPath)), purpose_(purpose) {}

fs::path HookInstaller::defaultSettingsURL(const folders::EnvLookup& env) {
    if (const auto dir = env("CLAUDE_CONFIG_DIR"); dir && !dir->empty())
        return fs::path(*dir) / "settings.json";
    return folders::homeDirectory(env) / ".claude" / "settings.json";
}

std::string HookInstaller::command() const {
    // The path is quoted so that any folder name (a space, a quote, a line
    // feed) reaches the tool as one word; an ordinary path reads 'path'.
    const std::string tool = ShellQuote::word(cliPath_);
    switch (purpose_) {
    case Purpose::notify:
        // The command must contain notifyMarker unbroken, since the installed hook is recognised
        // by it later. $PPID stays unquoted for the shell that runs the hook, whose parent process
        // it names.
        return tool + " " + std::string(notifyMarker) + " --pid $PPID";
    case Purpose::reapOnSessionEnd:
        // In the foreground: the tool records the session's tree before the
        // hook returns (the agent may exit at once after it), then detaches.
        return tool + " reap --session $PPID --after-exit --quiet >/dev/null 2>&1";
    }
    return {};
}

std::string_view HookInstaller::entryMarker() const {
    return purpose_ == Purpose::notify ? notifyMarker : marker;
}

std::vector<std::string> HookInstaller::events() const {
    if (purpose_ == Purpose::notify) return {"Stop", "Notification"};
    return {"SessionEnd"};
}

int HookInstaller::hookTimeout() const { return purpose_ == Purpose::notify ? notifyTimeout : timeout; }

fs::path HookInstaller::backupURL() const {
    // Separate names keep one purpose's backup from overwriting the other's. If notify is
    // installed after reap, its backup already holds the reap entry, and restoring it brings back
    // that state.
    return AgentConfigFile::sibling(settingsURL_,
                                    purpose_ == Purpose::notify ? "havlorn-notify-backup" : "havlorn-backup");
}

fs::path HookInstaller::metadataURL() const {
    return AgentConfigFile::sibling(settingsURL_, purpose_ == Purpose::notify ? "havlorn-notify-backup.json"
                                                                              : "havlorn-backup.json");
}

bool HookInstaller::isInstalled() const {
    const auto bytes = AgentConfigFile::readIfPossible(settingsURL_);
    // The raw bytes are searched without parsing, so even a file that isn't valid JSON can count
    // as installed. Both markers are free of quotes and backslashes, so JSON writing doesn't
    // escape them.
    return bytes && text::isValidUtf8(*bytes) && bytes->find(entryMarker()) != std::string::npos;
}

// An entry is an object with its own hooks array, so a command lies at hooks, event, entry, hooks,
// hook. updateCommands() and remove() walk that same nesting.
Json HookInstaller::entry() const {
    // Keys in the order the sorted form of a new file has them.
    Json hook = Json::object();
    hook["command"] = command();
    hook["timeout"] = hookTimeout();
    hook["type"] = "command";
    Json out = Json::object();
    out["hooks"] = Json::array({hook});
    return out;
}

// Goes by the decoded command and not by the tool's path, so a hook written for a copy of the tool
// elsewhere still counts. A missing or non-string command doesn't.
bool HookInstaller::isOurs(const JsonText& text, JsonText::Range hook) const {
    const auto c = text.last(hook, "command");
    if (!c) return false;
    const auto command = text.string(c->value);
    return command && command->find(entryMarker()) != std::string::npos;
}

std::string HookInstaller::addingEntries(const std::optional<std::string>& bytes) const {
    std::vector<std::string> names = events();
    std::sort(names.begin(), names.end());
    Json allEvents = Json::object();
    for (const auto& name : names)
        allEvents[name] = Json::array({entry()});
    if (!bytes || bytes->empty()) return serialize(Json::object({{"hooks", allEvents}}));

    JsonText text = settingsText(*bytes);
    const auto root = text.root();
    // An empty object holds no bytes worth keeping: it gets a new file's form.
    if (text.members(root).empty()) return serialize(Json::object({{"hooks", allEvents}}));
    const auto hooks = text.last(root, "hooks");
    if (!hooks) {
        text.appendMembers(root, {{"hooks", allEvents}});
    } else if (!text.isObject(hooks->value)) {
        text.replace(root, hooks->value, allEvents);
    } else {
        // Missing events are collected and appended in one call, while existing lists are edited
        // where they stand. If hooks holds only Stop with one user entry, Stop gets Havlorn's
        // entry as its second and Notification becomes a new member. A value that isn't an array
        // of objects can't take an entry, so it is replaced.
        std::vector<std::pair<std::string, Json>> added;
        for (const auto& name : names) {
            const auto list = text.last(hooks->value, name);
            if (!list)
                added.emplace_back(name, Json::array({entry()}));
            else if (!text.isArrayOfObjects(list->value))
                text.replace(hooks->value, list->value, Json::array({entry()}));
            else
                text.appendElement(list->value, entry());
        }
        if (!added.empty()) text.appendMembers(hooks->value, added);
    }
    return text.result();
}

HookInstaller::Preview HookInstaller::preview() const {
    const auto bytes = AgentConfigFile::readPriorContent(settingsURL_);
    Preview out;
    if (bytes && text::isValidUtf8(*bytes)) out.before = *bytes;
    out.after = addingEntries(bytes);
    out.diff = diff(out.before, out.after);
    return out;
}

void HookInstaller::install() const {
    // With the marker present, the first install's backup stays as it is; a new one taken here
    // would already contain the hooks.
    if (isInstalled()) {
        updateCommands();
        return;
    }
    const auto prior = AgentConfigFile::readPriorContent(settingsURL_);
    const std::string updated = addingEntries(prior);

    // The new text is complete before anything is written, so a JSON error above changes nothing
    // on disk. Backup and record come first: should one of them fail, the settings are still the
    // old ones.
    AgentConfigFile::createDirectories(settingsURL_.parent_path());
    if (prior) atomicWrite(backupURL(), *prior);
    const AgentConfigFile::BackupRecord record{prior.has_value(), sha256::hex(updated)};
    atomicWrite(metadataURL(), AgentConfigFile::encode(record));
    AgentConfigFile::replace(settingsURL_, updated);
}

void HookInstaller::updateCommands() const {
    const auto current = AgentConfigFile::readIfPossible(settingsURL_);
    if (!current || !text::isValidUtf8(*current) || current->empty()) return;
    // JsonText is built inside the try but used after it, so the optional carries it out. A file
    // that isn't a JSON object is left alone here without an error.
    std::optional<JsonText> found;
    try {
        found.emplace(settingsText(*current));
    } catch (const HookError&) {
        return;
    }
    JsonText& text = *found;
    bool changed = false;
    if (const auto hooks = text.last(text.root(), "hooks"); hooks && text.isObject(hooks->value)) {
        for (const auto& name : events()) {
            const auto list = text.last(hooks->value, name);
            if (!list || !text.isArrayOfObjects(list->value)) continue;
            for (const auto entryRange : text.elements(list->value)) {
                const auto entryHooks = text.last(entryRange, "hooks");
                if (!entryHooks || !text.isArrayOfObjects(entryHooks->value)) continue;
                for (const auto hook : text.elements(entryHooks->value)) {
                    const auto c = text.last(hook, "command");
                    if (!c) continue;
                    const auto command = text.string(c->value);
                    // this-> is needed because the local command hides the method. After the tool
                    // moves from /a/havlorn to /b/havlorn the marker still matches, and only the
                    // command value is replaced, not the timeout or other members. A hook that
                    // already holds the current command is skipped, so a repeated install() writes
                    // nothing.
                    if (!command || command->find(entryMarker()) == std::string::npos ||
                        *command == this->command())
                        continue;
                    text.replace(hook, c->value, Json(this->command()));
                    changed = true;
                }
            }
        }
    }
    if (!changed) return;
    const std::string updated = text.result();
    // A removal can still restore the original while nothing else changed.
    if (const auto bytes = AgentConfigFile::readIfPossible(metadataURL())) {
        // The hash moves on only if it matched the file before this edit. Had the user changed
        // something since install, a new hash would make the file look untouched, and a removal
        // would restore the backup over those changes.
        if (auto record = AgentConfigFile::decodeBackupRecord(*bytes);
            record && record->installedSHA256 == sha256::hex(*current)) {
            record->installedSHA256 = sha256::hex(updated);
            atomicWrite(metadataURL(), AgentConfigFile::encode(*record));
        }
    }
    AgentConfigFile::replace(settingsURL_, updated);
}

HookInstaller::RemovalResult HookInstaller::remove() const {
    const auto current = AgentConfigFile::readIfPossible(settingsURL_);
    if (!current || !text::isValidUtf8(*current)) return RemovalResult::notInstalled;
    if (current->find(entryMarker()) == std::string::npos) return RemovalResult::notInstalled;

    if (AgentConfigFile::restoreIfUntouched(settingsURL_, *current, metadataURL(), backupURL()))
        return RemovalResult::restoredOriginal;

    // Reached when the original was not restored. A file that holds the marker but isn't a JSON
    // object makes this throw HookError, before the replace below.
    JsonText text = settingsText(*current);
    const auto root = text.root();
    const auto rootMembers = text.members(root);
    const auto hooksAt = lastIndex(rootMembers, "hooks");
    if (hooksAt && text.isObject(rootMembers[*hooksAt].value)) {
        const JsonText::Range hooks = rootMembers[*hooksAt].value;
        const auto lists = text.members(hooks);
        std::vector<bool> dropList(lists.size(), false);
        // What to take out inside the lists that stay; made only once it is
        // known that the hooks object itself stays.
        std::vector<Removal> inner;
        for (const auto& name : events()) {
            const auto at = lastIndex(lists, name);
            if (!at || !text.isArrayOfObjects(lists[*at].value)) continue;
            const JsonText::Range list = lists[*at].value;
            const auto entries = text.elements(list);
            std::vector<bool> dropEntry(entries.size(), false);
            std::vector<Removal> fromEntries;
            for (std::size_t k = 0; k < entries.size(); ++k) {
                const auto entryHooks = text.last(entries[k], "hooks");
                if (!entryHooks || !text.isArrayOfObjects(entryHooks->value)) {
                    dropEntry[k] = true;
                    continue;
                }
                const auto hookItems = text.elements(entryHooks->value);
                std::vector<bool> ours(hookItems.size(), false);
                for (std::size_t h = 0; h < hookItems.size(); ++h)
                    ours[h] = isOurs(text, hookItems[h]);
                // An entry whose hooks are all ours goes whole, so no empty shell stays behind.
                // With one user hook followed by Havlorn's, ours is {false, true} and only the
                // second is cut from the inner array.
                if (std::all_of(ours.begin(), ours.end(), [](bool b) { return b; })) {
                    dropEntry[k] = true;
                } else if (std::any_of(ours.begin(), ours.end(), [](bool b) { return b; })) {
                    fromEntries.push_back({entryHooks->value, hookItems, std::move(ours)});
                }
            }
            if (std::all_of(dropEntry.begin(), dropEntry.end(), [](bool b) { return b; })) {
                dropList[*at] = true;
                continue;
            }
            // An entry is either dropped whole or has a cut in fromEntries, not both, so the cuts
            // within one list don't overlap. For a Stop list of a user's entry and then Havlorn's,
            // dropEntry is {false, true} and the list keeps its first entry.
            inner.insert(inner.end(), fromEntries.begin(), fromEntries.end());
            if (std::any_of(dropEntry.begin(), dropEntry.end(), [](bool b) { return b; }))
                inner.push_back({list, entries, std::move(dropEntry)});
        }
        // anyDropped is needed because all_of is true for an empty range: a hooks object that was
        // already {} would otherwise be removed although this call took nothing from it.
        const bool anyDropped = std::any_of(dropList.begin(), dropList.end(), [](bool b) { return b; });
        if (anyDropped && std::all_of(dropList.begin(), dropList.end(), [](bool b) { return b; })) {
            // This removal emptied "hooks": the key goes too.
            std::vector<bool> dropHooks(rootMembers.size(), false);
            dropHooks[*hooksAt] = true;
            text.removeItems(root, wholes(rootMembers), dropHooks);
        } else {
            if (anyDropped) text.removeItems(hooks, wholes(lists), dropList);
            for (const auto& r : inner)
                text.removeItems(r.container, r.items, r.remove);
        }
    }
    AgentConfigFile::replace(settingsURL_, text.result());
    // The record describes a text that is no longer in the file, so it goes once the replacement
    // is done; if the replace throws, the record is still there.
    AgentConfigFile::removeQuietly(metadataURL());
    return RemovalResult::removedEntryOnly;
}

std::string HookInstaller::diff(std::string_view before, std::string_view after) {
    return LineDiff::text(before, after);
}

} // namespace havlorn
