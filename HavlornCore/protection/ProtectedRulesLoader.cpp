#include "HavlornCore/protection/ProtectedRulesLoader.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <cerrno>
#include <system_error>

namespace havlorn {
namespace fs = std::filesystem;

ProtectedRulesLoader::ProtectedRulesLoader(JSONStore store, std::function<Timestamp()> now)
    : store_(std::move(store)), now_(std::move(now)) {}

fs::path ProtectedRulesLoader::filePath() const { return store_.directory() / std::string(fileName); }

std::optional<FileStamp> ProtectedRulesLoader::stamp() const { return FileStamp::of(filePath()); }

std::optional<ProtectedRules> ProtectedRulesLoader::readFile(bool& exists) const {
    std::error_code ec;
    const auto path = filePath();
    exists = fs::exists(path, ec) || (ec && ec != std::errc::no_such_file_or_directory);
    if (!exists) return std::nullopt;
    auto rules = store_.load<ProtectedRules>(fileName);
    return rules;
}

bool ProtectedRulesLoader::apply(std::optional<ProtectedRules> read, bool exists) {
    const ProtectedRules before = rules_;
    if (read) {
        rules_ = std::move(*read);
        state_ = FileState::readable;
        hasLastGood_ = true;
        noticeGiven_ = false;
    } else if (!exists) {
        // No file: the user has no rules and every built-in rule is on.
        rules_ = ProtectedRules{};
        state_ = FileState::missing;
        hasLastGood_ = true;
        noticeGiven_ = false;
    } else {
        // Unreadable: whatever is in force stays (last good, or built-ins).
        state_ = FileState::unreadable;
    }
    return !(rules_ == before);
}

bool ProtectedRulesLoader::load() {
    lastStamp_ = stamp();
    loadedOnce_ = true;
    bool exists = false;
    auto read = readFile(exists);
    return apply(std::move(read), exists);
}

bool ProtectedRulesLoader::reloadIfChanged() {
    if (loadedOnce_ && stamp() == lastStamp_) return false;
    return load();
}

std::string ProtectedRulesLoader::refusalMessage() {
    return "Havlorn can't read your protection rules (protected.json), so it won't stop any process until "
           "the "
           "file is fixed or replaced.";
}

std::optional<std::string> ProtectedRulesLoader::takeNotice() {
    if (state_ != FileState::unreadable || noticeGiven_) return std::nullopt;
    noticeGiven_ = true;
    const std::string path = filePath().string();
    if (hasLastGood_)
        return "Havlorn can't read " + path +
               "; it keeps using the protection rules it read last. Before it saves new rules, it keeps the "
               "unreadable file as protected.json.bad-<time>.";
    return "Havlorn can't read " + path +
           "; only the built-in protection rules apply to this report, and no process will be stopped until "
           "the "
           "file is fixed or replaced.";
}

void ProtectedRulesLoader::save(const ProtectedRules& rules) {
    bool exists = false;
    auto current = readFile(exists);
    if (exists && !current) {
        // Keep what the user wrote: an unreadable file is never overwritten
        // before a copy of it is safe.
        lastBadCopy_ = copyAside(filePath(), now_());
    }
    store_.save(rules, fileName);
    rules_ = rules;
    state_ = FileState::readable;
    hasLastGood_ = true;
    noticeGiven_ = false;
    lastStamp_ = stamp();
    loadedOnce_ = true;
}

} // namespace havlorn
