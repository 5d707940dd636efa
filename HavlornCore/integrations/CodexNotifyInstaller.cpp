#include "HavlornCore/integrations/CodexNotifyInstaller.h"

#include "HavlornCore/integrations/AgentConfigFile.h"
#include "HavlornCore/integrations/LineDiff.h"
#include "HavlornLogic/foundation/Sha256.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/foundation/TomlString.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

namespace havlorn {
namespace fs = std::filesystem;

namespace {

std::string_view trimHorizontal(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

// The byte length of the user-perceived character at pos. Only ASCII
// characters standing alone steer the scanner, and a cluster joins an ASCII
// character only to marks that extend it or (rarely) marks prepended to it,
// so ICU is asked only where ASCII and other text meet, over a short window:
// a long line stays linear.
std::size_t graphemeSize(std::string_view line, std::size_t pos) {
    const auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(line[i]) < 0x80; };
    const auto scalarEnd = [&](std::size_t i) {
        ++i;
        while (i < line.size() && (static_cast<unsigned char>(line[i]) & 0xC0) == 0x80)
            ++i;
        return i;
    };
    std::size_t end;
    if (ascii(pos)) {
        if (pos + 1 == line.size() || ascii(pos + 1)) return 1;
        end = pos + 1;
    } else {
        const std::size_t next = scalarEnd(pos);
        // Grouping among non-ASCII scalars never matters to the scanner.
        if (next == line.size() || !ascii(next)) return next - pos;
        end = next + 1;
    }
    constexpr std::size_t kWindow = 64;
    while (end < line.size() && !ascii(end) && end - pos < kWindow)
        end = scalarEnd(end);
    const std::size_t size = text::graphemePrefix(line.substr(pos, end - pos), 1).size();
    return std::clamp<std::size_t>(size, 1, end - pos);
}

// The user-perceived characters of one line.
std::vector<std::string_view> graphemes(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t size = graphemeSize(line, pos);
        out.push_back(line.substr(pos, size));
        pos += size;
    }
    return out;
}

// Carries, from one line to the next, whether a value goes on: the depth of
// open square brackets and the delimiter of an open multi-line string.
struct ScanState {
    int arrayDepth = 0;
    std::string_view openMultiline; // empty, "\"\"\"" or "'''"
};

bool threeEqual(const std::vector<std::string_view>& g, std::size_t i, std::string_view delimiter) {
    if (i + 3 > g.size()) return false;
    return g[i] == delimiter.substr(0, 1) && g[i + 1] == delimiter.substr(1, 1) &&
           g[i + 2] == delimiter.substr(2, 1);
}

void scanLine(std::string_view line, ScanState& state) {
    static constexpr std::string_view kBasic = "\"\"\"";
    static constexpr std::string_view kLiteral = "'''";
    const auto g = graphemes(line);
    std::string_view openQuote; // the quote of a one-line string, empty when none
    std::size_t i = 0;
    while (i < g.size()) {
        if (!state.openMultiline.empty()) {
            if (threeEqual(g, i, state.openMultiline)) {
                state.openMultiline = {};
                i += 3;
            } else if (state.openMultiline == kBasic && g[i] == "\\") {
                i += 2;
            } else {
                i += 1;
            }
        } else if (!openQuote.empty()) {
            if (openQuote == "\"" && g[i] == "\\") {
                i += 2;
            } else {
                if (g[i] == openQuote) openQuote = {};
                i += 1;
            }
        } else if (threeEqual(g, i, kBasic)) {
            state.openMultiline = kBasic;
            i += 3;
        } else if (threeEqual(g, i, kLiteral)) {
            state.openMultiline = kLiteral;
            i += 3;
        } else if (g[i] == "#") {
            return;
        } else {
            if (g[i] == "\"")
                openQuote = "\"";
            else if (g[i] == "'")
                openQuote = "'";
            else if (g[i] == "[")
                ++state.arrayDepth;
            else if (g[i] == "]" && state.arrayDepth > 0)
                --state.arrayDepth;
            i += 1;
        }
    }
}

// The key of "key = value": the first non-empty piece between equals signs.
std::string_view keyOf(std::string_view trimmed) {
    const auto start = trimmed.find_first_not_of('=');
    if (start == std::string_view::npos) return {};
    const auto rest = trimmed.substr(start);
    return trimHorizontal(rest.substr(0, rest.find('=')));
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

std::string CodexNotifyInstaller::InstallError::message(Kind kind) {
    switch (kind) {
    case Kind::otherNotify:
        return "Codex already runs another notify program, so Havlorn won't replace it. Add Havlorn's "
               "command to "
               "that program, or remove it first.";
    case Kind::notUTF8:
        return "Your Codex config file isn't valid UTF-8, so Havlorn won't change it.";
    }
    return {};
}

CodexNotifyInstaller::CodexNotifyInstaller(fs::path configURL, std::string cliPath)
    : configURL_(std::move(configURL)), cliPath_(std::move(cliPath)) {}

fs::path CodexNotifyInstaller::defaultConfigURL(const folders::EnvLookup& env) {
    if (const auto dir = env("CODEX_HOME"); dir && !dir->empty()) return fs::path(*dir) / "config.toml";
    return folders::homeDirectory(env) / ".codex" / "config.toml";
}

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
    ScanState state;
    for (std::string_view raw : LineDiff::lines(text)) {
        const std::string_view trimmed = trimHorizontal(raw);
        if (state.arrayDepth == 0 && state.openMultiline.empty()) {
            if (trimmed.starts_with('[')) return std::nullopt;
            const std::string_view key = keyOf(trimmed);
            const bool isNotify = key == "notify" || key == "\"notify\"" || key == "'notify'";
            if (isNotify && trimmed.find('=') != std::string_view::npos) return std::string(trimmed);
        }
        scanLine(raw, state);
    }
    return std::nullopt;
}

std::string CodexNotifyInstaller::insertingNotify(std::string_view text) const {
    if (auto existing = existingNotify(text)) throw InstallError::otherNotify(std::move(*existing));
    std::string out = std::string(comment) + "\n" + line() + "\n";
    if (!text.empty()) {
        out += "\n";
        out += text;
    }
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
    if (isInstalled()) return;
    const auto prior = AgentConfigFile::readPriorContent(configURL_);
    // Reading such a file as empty text would drop it from the config.
    if (prior && !text::isValidUtf8(*prior)) throw InstallError::notUTF8();
    const std::string updated = insertingNotify(prior ? std::string_view(*prior) : std::string_view());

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
    std::size_t i = 0;
    while (lines[i].find(marker) == std::string_view::npos)
        ++i;
    const auto emptyAt = [&](std::size_t k) { return k < lines.size() && lines[k].empty(); };
    std::size_t first = i;
    std::size_t last = i + 1; // one past the last line removed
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
