#include "HavlornCore/integrations/HookInstaller.h"

#include "HavlornCore/integrations/AgentConfigFile.h"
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

bool isArrayOfObjects(const Json& value) {
    return value.is_array() &&
           std::all_of(value.begin(), value.end(), [](const Json& item) { return item.is_object(); });
}

// Zero bytes are an empty object; anything else must be a JSON object. A
// top-level scalar counts as invalid JSON, as the agent's own reader, which
// takes no fragments, sees it.
Json parseSettings(std::string_view bytes) {
    if (bytes.empty()) return Json::object();
    auto value = json::parse(bytes);
    if (!value) throw HookInstaller::HookError(HookInstaller::HookError::Kind::invalidJSON);
    if (value->is_object()) return std::move(*value);
    if (value->is_array()) throw HookInstaller::HookError(HookInstaller::HookError::Kind::notAnObject);
    throw HookInstaller::HookError(HookInstaller::HookError::Kind::invalidJSON);
}

std::string serialize(const Json& document) {
    return json::write(document, JsonStyle::PrettySorted, /*escapeSlash*/ false) + "\n";
}

std::vector<std::string_view> splitAtLineFeeds(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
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
    return AgentConfigFile::sibling(settingsURL_,
                                    purpose_ == Purpose::notify ? "havlorn-notify-backup" : "havlorn-backup");
}

fs::path HookInstaller::metadataURL() const {
    return AgentConfigFile::sibling(settingsURL_, purpose_ == Purpose::notify ? "havlorn-notify-backup.json"
                                                                              : "havlorn-backup.json");
}

bool HookInstaller::isInstalled() const {
    const auto bytes = AgentConfigFile::readIfPossible(settingsURL_);
    return bytes && text::isValidUtf8(*bytes) && bytes->find(entryMarker()) != std::string::npos;
}

std::string HookInstaller::addingEntries(const std::optional<std::string>& bytes) const {
    Json document = parseSettings(bytes ? std::string_view(*bytes) : std::string_view());

    Json hooks = Json::object();
    if (auto it = document.find("hooks"); it != document.end() && it->is_object()) hooks = *it;

    Json hook = Json::object();
    hook["type"] = "command";
    hook["command"] = command();
    hook["timeout"] = hookTimeout();
    Json entry = Json::object();
    entry["hooks"] = Json::array({hook});

    for (const auto& event : events()) {
        Json list = Json::array();
        if (auto it = hooks.find(event); it != hooks.end() && isArrayOfObjects(*it)) list = *it;
        list.push_back(entry);
        hooks[event] = std::move(list);
    }
    document["hooks"] = std::move(hooks);
    return serialize(document);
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
    if (isInstalled()) {
        updateCommands();
        return;
    }
    const auto prior = AgentConfigFile::readPriorContent(settingsURL_);
    const std::string updated = addingEntries(prior);

    AgentConfigFile::createDirectories(settingsURL_.parent_path());
    if (prior) atomicWrite(backupURL(), *prior);
    const AgentConfigFile::BackupRecord record{prior.has_value(), sha256::hex(updated)};
    atomicWrite(metadataURL(), AgentConfigFile::encode(record));
    AgentConfigFile::replace(settingsURL_, updated);
}

void HookInstaller::updateCommands() const {
    const auto current = AgentConfigFile::readIfPossible(settingsURL_);
    if (!current || !text::isValidUtf8(*current)) return;
    Json document;
    try {
        document = parseSettings(*current);
    } catch (const HookError&) {
        return;
    }
    bool changed = false;
    if (auto hooks = document.find("hooks"); hooks != document.end() && hooks->is_object()) {
        for (const auto& event : events()) {
            auto list = hooks->find(event);
            if (list == hooks->end() || !isArrayOfObjects(*list)) continue;
            for (Json& entry : *list) {
                auto entryHooks = entry.find("hooks");
                if (entryHooks == entry.end() || !isArrayOfObjects(*entryHooks)) continue;
                for (Json& hook : *entryHooks) {
                    auto c = hook.find("command");
                    if (c == hook.end() || !c->is_string()) continue;
                    const auto& text = c->get_ref<const std::string&>();
                    if (text.find(entryMarker()) == std::string::npos || text == command()) continue;
                    *c = command();
                    changed = true;
                }
            }
        }
    }
    if (!changed) return;
    const std::string updated = serialize(document);
    // A removal can still restore the original while nothing else changed.
    if (const auto bytes = AgentConfigFile::readIfPossible(metadataURL())) {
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

    Json document = parseSettings(*current);
    if (auto hooksIt = document.find("hooks"); hooksIt != document.end() && hooksIt->is_object()) {
        Json hooks = *hooksIt;
        for (const auto& event : events()) {
            auto it = hooks.find(event);
            if (it == hooks.end() || !isArrayOfObjects(*it)) continue;
            Json kept = Json::array();
            for (const Json& entry : *it) {
                Json entryHooks = Json::array();
                if (auto h = entry.find("hooks"); h != entry.end() && isArrayOfObjects(*h)) entryHooks = *h;
                Json keptHooks = Json::array();
                for (const Json& hook : entryHooks) {
                    const auto c = hook.find("command");
                    const bool ours =
                        c != hook.end() && c->is_string() &&
                        c->get_ref<const std::string&>().find(entryMarker()) != std::string::npos;
                    if (!ours) keptHooks.push_back(hook);
                }
                if (keptHooks.empty()) continue;
                Json updated = entry;
                updated["hooks"] = std::move(keptHooks);
                kept.push_back(std::move(updated));
            }
            if (kept.empty())
                hooks.erase(event);
            else
                hooks[event] = std::move(kept);
        }
        if (hooks.empty())
            document.erase("hooks");
        else
            document["hooks"] = std::move(hooks);
    }
    AgentConfigFile::replace(settingsURL_, serialize(document));
    AgentConfigFile::removeQuietly(metadataURL());
    return RemovalResult::removedEntryOnly;
}

std::string HookInstaller::diff(std::string_view before, std::string_view after) {
    const std::vector<std::string_view> a =
        before.empty() ? std::vector<std::string_view>{} : splitAtLineFeeds(before);
    const std::vector<std::string_view> b = splitAtLineFeeds(after);
    const std::size_t n = a.size();
    const std::size_t m = b.size();
    // Longest common subsequence lengths of the suffixes, row-major (n+1)×(m+1).
    std::vector<std::size_t> table((n + 1) * (m + 1), 0);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * (m + 1) + j]; };
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));

    std::vector<std::string> out;
    std::size_t i = 0, j = 0;
    while (i < n && j < m) {
        if (a[i] == b[j]) {
            out.push_back("  " + std::string(a[i]));
            ++i;
            ++j;
        } else if (at(i, j + 1) >= at(i + 1, j)) {
            out.push_back("+ " + std::string(b[j++]));
        } else {
            out.push_back("- " + std::string(a[i++]));
        }
    }
    for (; i < n; ++i)
        out.push_back("- " + std::string(a[i]));
    for (; j < m; ++j)
        out.push_back("+ " + std::string(b[j]));

    std::string joined;
    for (std::size_t k = 0; k < out.size(); ++k) {
        if (k) joined += '\n';
        joined += out[k];
    }
    return joined;
}

} // namespace havlorn
