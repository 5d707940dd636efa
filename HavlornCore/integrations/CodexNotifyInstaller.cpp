/*
 * Adds one top-level notify line to a TOML config file and takes it out again, editing text and
 * using the parser only to check. preview() and install() both go through insertingNotify(), so
 * the same refusals apply to what is shown and what is written. install() stores a backup and a
 * record with the hash of the new text before it touches the config; remove() first tries to
 * restore from those two and otherwise cuts lines. The marker ties them together: line() writes
 * it, isInstalled() and remove() search for it.
 */
#include "HavlornCore/integrations/CodexNotifyInstaller.h"

#include "HavlornCore/integrations/AgentConfigFile.h"
#include "HavlornCore/integrations/LineDiff.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/TomlString.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <toml++/toml.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace havlorn {
namespace fs = std::filesystem;

namespace {

// The npos check comes first because a blank line would otherwise give substr a start past the
// end, which throws. For "\t notify = 1 " first is 2 and last is 11, so ten characters from index
// 2 remain.
std::string_view trimHorizontal(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The file as TOML, or none when it is not valid TOML.
std::optional<::toml::table> parsed(std::string_view text) {
    try {
        return ::toml::parse(text);
    } catch (const ::toml::parse_error&) {
        return std::nullopt;
    }
}

} // namespace

CodexNotifyInstaller::InstallError::InstallError(Kind kind, std::string line)
    : HavlornError(ErrorCode::InvalidArgument, message(kind)), kind_(kind), line_(std::move(line)) {}

CodexNotifyInstaller::InstallError CodexNotifyInstaller::InstallError::otherNotify(std::string line) {
    return InstallError(Kind::otherNotify, std::move(line));
}

CodexNotifyInstaller::InstallError CodexNotifyInstaller::InstallError::notUTF8() {
    return InstallError(Kind::notUTF8, {});
}

CodexNotifyInstaller::InstallError CodexNotifyInstaller::InstallError::notTOML() {
    return InstallError(Kind::notTOML, {});
}

CodexNotifyInstaller::InstallError CodexNotifyInstaller::InstallError::wouldBreak() {
    return InstallError(Kind::wouldBreak, {});
}

std::string CodexNotifyInstaller::InstallError::message(Kind kind) {
    switch (kind) {
    case Kind::otherNotify:
        return "Codex already runs another notify program, so Havlorn won't replace it. Add Havlorn's "
               "command to "
               "that program, or remove it first.";
    case Kind::notUTF8:
        return "Your Codex config file isn't valid UTF-8, so Havlorn won't change it.";
    case Kind::notTOML:
        return "Your Codex config file isn't valid TOML, so Havlorn won't change it.";
    case Kind::wouldBreak:
        return "Havlorn can't add its line to your Codex config file without breaking it, so it left the "
               "file alone.";
    }
    return {};
}

CodexNotifyInstaller::CodexNotifyInstaller(fs::path configURL, std::string cliPath)
    : configURL_(std::move(configURL)), cliPath_(std::move(cliPath)) {}

fs::path CodexNotifyInstaller::defaultConfigURL(const folders::EnvLookup& env) {
    if (const auto dir = env("CODEX_HOME"); dir && !dir->empty()) return fs::path(*dir) / "config.toml";
    return folders::homeDirectory(env) / ".codex" / "config.toml";
}

// The marker goes in verbatim, because isInstalled() and remove() look for exactly these bytes,
// spaces included. A path /opt/a"b gives notify = ["/opt/a\"b", "notify", "--agent", "codex"].
std::string CodexNotifyInstaller::line() const {
    return "notify = [\"" + toml::basicEscaped(cliPath_) + "\", " + std::string(marker) + "]";
}

fs::path CodexNotifyInstaller::backupURL() const {
    return AgentConfigFile::sibling(configURL_, "havlorn-backup");
}

fs::path CodexNotifyInstaller::metadataURL() const {
    return AgentConfigFile::sibling(configURL_, "havlorn-backup.json");
}

bool CodexNotifyInstaller::isInstalled() const {
    const auto bytes = AgentConfigFile::readIfPossible(configURL_);
    return bytes && text::isValidUtf8(*bytes) && bytes->find(marker) != std::string::npos;
}

std::optional<std::string> CodexNotifyInstaller::existingNotify(std::string_view text) {
    const auto table = parsed(text);
    if (!table) return std::nullopt;
    for (const auto& [key, value] : *table) {
        if (key.str() != "notify") continue;
        // The line that names it, as the user wrote it (a dotted key too).
        const auto lines = LineDiff::lines(text);
        const auto at = key.source().begin.line;
        if (at >= 1 && at <= lines.size()) return std::string(trimHorizontal(lines[at - 1]));
        return std::string(key.str());
    }
    return std::nullopt;
}

std::string CodexNotifyInstaller::insertingNotify(std::string_view text) const {
    if (!parsed(text)) throw InstallError::notTOML();
    if (auto existing = existingNotify(text)) throw InstallError::otherNotify(std::move(*existing));
    // The lines go on top because in TOML a key placed after a table header would belong to that
    // table. Old content is set off by a blank line, which remove() looks for; an empty text gets
    // none.
    std::string out = std::string(comment) + "\n" + line() + "\n";
    if (!text.empty()) {
        out += "\n";
        out += text;
    }
    // The edit is made on the bytes; what Codex reads back must be the same
    // file with Havlorn's array as its notify.
    const auto result = parsed(out);
    // get_as gives null for a missing key or another type, so an unparsable result, a notify that
    // isn't an array, an empty array and a first item that isn't a string all end as wouldBreak.
    // The pointers lead into result, which must outlive them.
    const auto* notify = result ? result->get_as<::toml::array>("notify") : nullptr;
    const auto* program = notify && !notify->empty() ? notify->get_as<std::string>(0) : nullptr;
    if (!program || program->get() != cliPath_) throw InstallError::wouldBreak();
    return out;
}

HookInstaller::Preview CodexNotifyInstaller::preview() const {
    const auto bytes = AgentConfigFile::readPriorContent(configURL_);
    if (bytes && !text::isValidUtf8(*bytes)) throw InstallError::notUTF8();
    HookInstaller::Preview out;
    if (bytes) out.before = *bytes;
    out.after = insertingNotify(out.before);
    out.diff = HookInstaller::diff(out.before, out.after);
    return out;
}

void CodexNotifyInstaller::install() const {
    // Without this return, insertingNotify() would refuse Havlorn's own line as another notify
    // program.
    if (isInstalled()) return;
    const auto prior = AgentConfigFile::readPriorContent(configURL_);
    // Reading such a file as empty text would drop it from the config.
    if (prior && !text::isValidUtf8(*prior)) throw InstallError::notUTF8();
    const std::string updated = insertingNotify(prior ? std::string_view(*prior) : std::string_view());

    // Nothing is written until insertingNotify() has accepted the text, and the config comes last,
    // so a failure in an earlier write leaves it as it was.
    AgentConfigFile::createDirectories(configURL_.parent_path());
    if (prior) atomicWrite(backupURL(), *prior);
    const AgentConfigFile::BackupRecord record{prior.has_value(), sha256::hex(updated)};
    atomicWrite(metadataURL(), AgentConfigFile::encode(record));
    AgentConfigFile::replace(configURL_, updated);
}

HookInstaller::RemovalResult CodexNotifyInstaller::remove() const {
    using Result = HookInstaller::RemovalResult;
    const auto current = AgentConfigFile::readIfPossible(configURL_);
    if (!current || !text::isValidUtf8(*current)) return Result::notInstalled;
    if (current->find(marker) == std::string::npos) return Result::notInstalled;

    if (AgentConfigFile::restoreIfUntouched(configURL_, *current, metadataURL(), backupURL()))
        return Result::restoredOriginal;

    std::vector<std::string_view> lines = LineDiff::lines(*current);
    // The loop needs no bounds check: the marker was found in the text above and holds no line
    // feed, so one line contains it whole.
    std::size_t i = 0;
    while (lines[i].find(marker) == std::string_view::npos)
        ++i;
    const auto emptyAt = [&](std::size_t k) { return k < lines.size() && lines[k].empty(); };
    std::size_t first = i;
    std::size_t last = i + 1; // one past the last line removed
    // After an install above "a = 1" the lines are comment, notify, blank, a = 1: i is 1, first
    // becomes 0 and last 3, so only a = 1 stays. Further down the file, the comment directly above
    // goes too, but a blank line below stays. Without that comment just the marker line goes, plus
    // a blank below it when it is the first line.
    if (i == 0) {
        if (emptyAt(1)) last = 2;
    } else if (i == 1 && lines[0] == comment) {
        first = 0;
        if (emptyAt(2)) last = 3;
    } else if (i >= 2 && lines[i - 1] == comment) {
        first = i - 1;
    }
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                lines.begin() + static_cast<std::ptrdiff_t>(last));

    // The lines are views into current, which must stay alive until joined is complete.
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k) joined += '\n';
        joined += lines[k];
    }
    AgentConfigFile::replace(configURL_, joined);
    AgentConfigFile::removeQuietly(metadataURL());
    return Result::removedEntryOnly;
}

} // namespace havlorn
