#include "HavlornCore/protection/ProtectedRulesLoader.h"

#include "HavlornLogic/shared-files/LockedFile.h"

namespace havlorn {
namespace fs = std::filesystem;

ProtectedRulesLoader::ProtectedRulesLoader(JSONStore store, std::function<Timestamp()> now)
    : store_(std::move(store)), now_(std::move(now)) {}

fs::path ProtectedRulesLoader::filePath() const { return store_.directory() / std::string(fileName); }

// The entry itself: a link turning up in place of the file is a change.
std::optional<FileStamp> ProtectedRulesLoader::stamp() const {
    return FileStamp::of(filePath(), /*followLinks=*/false);
}

bool ProtectedRulesLoader::apply(LoadedDocument<ProtectedRules> read) {
    const ProtectedRules before = rules_;
    switch (read.state) {
    case FileState::readable:
        rules_ = std::move(*read.value);
        hasLastGood_ = true;
        noticeGiven_ = false;
        break;
    case FileState::missing:
        // No file: the user has no rules and every built-in rule is on.
        rules_ = ProtectedRules{};
        hasLastGood_ = true;
        noticeGiven_ = false;
        break;
    case FileState::unreadable:
        // Whatever is in force stays (last good, or built-ins).
        problem_ = std::move(read.problem);
        break;
    }
    state_ = read.state;
    return !(rules_ == before);
}

bool ProtectedRulesLoader::load() {
    lastStamp_ = stamp();
    loadedOnce_ = true;
    // Anything at the path counts: a dangling link read as "no file" would
    // drop every user rule and allow stopping.
    return apply(store_.read<ProtectedRules>(fileName));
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
    if (store_.read<ProtectedRules>(fileName).state == FileState::unreadable) {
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
