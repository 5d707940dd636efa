#include "HavlornCore/protection/ProtectedRulesLoader.h"

#include "HavlornLogic/shared-files/LockedFile.h"

#include <exception>

namespace havlorn {
namespace fs = std::filesystem;

ProtectedRulesLoader::ProtectedRulesLoader(JSONStore store, std::function<Timestamp()> now)
    : store_(std::move(store)), now_(std::move(now)) {}

fs::path ProtectedRulesLoader::filePath() const { return store_.directory() / std::string(fileName); }

// The entry itself: a link turning up in place of the file is a change.
std::optional<FileStamp> ProtectedRulesLoader::stamp() const {
    return FileStamp::of(filePath(), /*followLinks=*/false);
}

std::optional<ProtectedRules> ProtectedRulesLoader::readFile(bool& exists, std::string& problem) const {
    // Anything at the path counts: a dangling link read as "no file" would
    // drop every user rule and allow stopping.
    const auto read = store_.readDocument(fileName);
    exists = read.found != StateFileRead::Found::missing;
    problem = read.problem;
    if (!read.document) return std::nullopt;
    try {
        return ProtectedRules::fromJson(*read.document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool ProtectedRulesLoader::apply(std::optional<ProtectedRules> read, bool exists, std::string problem) {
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
        problem_ = std::move(problem);
    }
    return !(rules_ == before);
}

bool ProtectedRulesLoader::load() {
    lastStamp_ = stamp();
    loadedOnce_ = true;
    bool exists = false;
    std::string problem;
    auto read = readFile(exists, problem);
    return apply(std::move(read), exists, std::move(problem));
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
    const std::string what = "Havlorn can't read " + filePath().string() +
                             (problem_.empty() ? std::string() : " (" + problem_ + ")");
    if (hasLastGood_)
        return what +
               "; it keeps using the protection rules it read last. Before it saves new rules, it keeps the "
               "unreadable file as protected.json.bad-<time>.";
    return what +
           "; only the built-in protection rules apply to this report, and no process will be stopped until "
           "the file is fixed or replaced.";
}

void ProtectedRulesLoader::save(const ProtectedRules& rules) {
    bool exists = false;
    std::string problem;
    auto current = readFile(exists, problem);
    if (exists && !current) {
        // Keep what the user wrote: an unreadable file is never overwritten
        // before a copy of it is safe; a link is kept as the link it is.
        lastBadCopy_ = copyAside(filePath(), now_());
    }
    store_.save(rules, fileName);
    rules_ = rules;
    state_ = FileState::readable;
    hasLastGood_ = true;
    noticeGiven_ = false;
    problem_.clear();
    lastStamp_ = stamp();
    loadedOnce_ = true;
}

} // namespace havlorn
