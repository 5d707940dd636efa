/*
 * Builds the argument list that cleans an item, choosing the form by its clean action's kind. Tool
 * and copy-only commands pass each rule argument through substitute, which draws on the item's
 * fields, its name and hfRepoID, and then through isSafeValue. Worktree commands start from
 * safeGit and run against the main repository. Trash and none yield nullopt, as there is no
 * command to run.
 */
#include "HavlornCore/disk/DiskItemCommand.h"

#include <algorithm>

namespace havlorn {
namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Text only, without asking the file system: "/a/b/" gives "/a", and "/a" gives "/".
std::string parentOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? "/" : p.substr(0, slash);
}

} // namespace

std::optional<std::string> hfRepoID(std::string_view folderName) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = folderName.find("--", start);
        parts.push_back(folderName.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 2;
    }
    // A kind, an owner and a name make at least three parts, so "models--org" is rejected. Further
    // parts are joined too: "models--a--b--c" gives "a/b/c".
    if (parts.size() < 3 || (parts[0] != "models" && parts[0] != "datasets" && parts[0] != "spaces"))
        return std::nullopt;
    std::string id(parts[1]);
    for (std::size_t i = 2; i < parts.size(); ++i) {
        id += '/';
        id += parts[i];
    }
    return id;
}

std::string substitute(const DiskItem& item, const std::string& argument) {
    const std::string name = item.name();
    const std::string values[][2] = {
        {"{path}", item.path},
        {"{name}", name},
        {"{project}", item.projectPath ? *item.projectPath : parentOf(item.path)},
        {"{repo}", item.mainRepoPath.value_or("")},
        {"{hfRepoID}", hfRepoID(name).value_or(name)},
    };
    // Placeholders are found in the argument as written, so a value that
    // itself holds placeholder text is never filled again.
    std::string out;
    for (std::size_t i = 0; i < argument.size();) {
        bool replaced = false;
        for (const auto& [placeholder, value] : values) {
            if (argument.compare(i, placeholder.size(), placeholder) == 0) {
                out += value;
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        // No placeholder starts here, so one character is copied and the scan moves on, which also
        // keeps unknown braces.
        if (!replaced) out += argument[i++];
    }
    return out;
}

// Compares the whole value, so "All" is refused while "allocator" passes. A leading dash is
// refused because a tool could read it as an option.
bool isSafeValue(std::string_view value) {
    if (!value.empty() && value.front() == '-') return false;
    const std::string lower = lowerAscii(value);
    if (std::find(refusedValues.begin(), refusedValues.end(), lower) != refusedValues.end()) return false;
    return value.find('\n') == std::string_view::npos && value.find('\0') == std::string_view::npos;
}

std::optional<std::vector<std::string>> commandArgv(const DiskItem& item) {
    switch (item.clean.kind) {
    case CleanAction::Kind::toolCommand:
    case CleanAction::Kind::copyOnly: {
        if (!item.clean.argv) return std::nullopt;
        std::vector<std::string> argv;
        for (const std::string& element : *item.clean.argv) {
            std::string filled = substitute(item, element);
            // Only arguments with a brace are checked, so a rule's own fixed option such as
            // "--force" passes. One refused argument drops the entire command rather than running
            // it incomplete.
            if (element.find('{') != std::string::npos && !isSafeValue(filled)) return std::nullopt;
            argv.push_back(std::move(filled));
        }
        return argv;
    }
    case CleanAction::Kind::gitWorktreeRemove:
    case CleanAction::Kind::gitWorktreePrune: {
        if (!item.mainRepoPath) return std::nullopt;
        std::vector<std::string> argv = safeGit;
        argv.insert(argv.end(), {"-C", *item.mainRepoPath, "worktree"});
        if (item.clean.kind == CleanAction::Kind::gitWorktreeRemove) {
            // No force option is given, so git itself declines a worktree with modified or
            // untracked files.
            argv.insert(argv.end(), {"remove", item.path});
        } else {
            argv.push_back("prune");
        }
        return argv;
    }
    case CleanAction::Kind::trash:
    case CleanAction::Kind::none:
        break;
    }
    return std::nullopt;
}

} // namespace havlorn
