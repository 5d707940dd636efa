#include "HavlornCore/disk/LivenessGuard.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <set>

namespace havlorn::LivenessGuard {
namespace {

std::string_view lastComponent(std::string_view path) {
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::set<std::string> namesOf(const LivenessInput::Process& p) {
    std::set<std::string> names{text::lowercased(p.name)};
    if (p.path) names.insert(text::lowercased(lastComponent(*p.path)));
    if (p.argv0) names.insert(text::lowercased(lastComponent(*p.argv0)));
    return names;
}

bool isTrue(const std::optional<bool>& flag) { return flag.value_or(false); }

} // namespace

std::string agentName(std::string_view root) {
    const std::string lower = text::lowercased(root);
    if (lower == "claude") return "Claude Code";
    if (lower == "codex") return "Codex";
    if (lower == "gemini") return "Gemini CLI";
    return std::string(root);
}

const LivenessInput::Process* user(std::string_view path, const LivenessInput& input) {
    const auto inside = [&](const std::string& p) { return HomePath::isInside(p, path); };
    for (const auto& p : input.processes)
        if ((p.cwd && inside(*p.cwd)) || (p.path && inside(*p.path)) ||
            std::any_of(p.openFiles.begin(), p.openFiles.end(), inside))
            return &p;
    return nullptr;
}

std::vector<ProcessRecord> holders(const std::string& folder, const ProcessSnapshot& snapshot) {
    std::vector<ProcessRecord> out;
    for (const auto& [pid, record] : snapshot.processes)
        if (record.path && HomePath::isInside(*record.path, folder)) out.push_back(record);
    std::sort(out.begin(), out.end(), [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid() < b.pid(); });
    return out;
}

std::optional<std::string> blocked(const DiskItem& item, const std::optional<RuleLiveness>& rule,
                                   const LivenessInput& input, bool isNewest, Timestamp now) {
    if (item.path.empty() || item.path[0] != '/') return std::nullopt;

    const std::string& scope = item.projectPath ? *item.projectPath : item.path;
    for (const auto& p : input.processes) {
        if (p.cwd && HomePath::isInside(*p.cwd, scope))
            return p.name + (item.projectPath ? " is running in this project" : " is running in this folder");
        if (p.path && HomePath::isInside(*p.path, item.path)) return p.name + " runs from here";
        for (const auto& f : p.openFiles)
            if (HomePath::isInside(f, item.path)) return p.name + " has a file open here";
    }
    if (!rule) return std::nullopt;

    std::vector<std::set<std::string>> names;
    names.reserve(input.processes.size());
    for (const auto& p : input.processes)
        names.push_back(namesOf(p));

    if (rule->blockedWhileRunning) {
        for (const std::string& tool : *rule->blockedWhileRunning) {
            const std::string lower = text::lowercased(tool);
            const std::string bundle = "/" + tool + ".app/";
            for (std::size_t i = 0; i < input.processes.size(); ++i) {
                const auto& path = input.processes[i].path;
                if (names[i].count(lower) || (path && path->find(bundle) != std::string::npos))
                    return tool + " is running";
            }
        }
    }

    if (isTrue(rule->blockedWhileBuilding) && !input.processes.empty()) {
        const auto building = std::find_if(names.begin(), names.end(), [](const std::set<std::string>& n) {
            return std::any_of(buildProcessNames.begin(), buildProcessNames.end(),
                               [&](std::string_view b) { return n.count(std::string(b)) > 0; });
        });
        if (building != names.end() && item.modified && now - *item.modified < buildWindow)
            return std::string("Xcode is building");
    }

    if (rule->agentRoots) {
        bool done = false;
        for (const std::string& root : *rule->agentRoots) {
            const std::string lower = text::lowercased(root);
            for (const auto& n : names) {
                if (!n.count(lower)) continue;
                if (item.category != DiskCategory::agentHistory || isNewest) return agentName(root) + " is running";
                done = true; // an older chat of a running agent: only the newest stays held
                break;
            }
            if (done) break;
        }
    }

    if (isTrue(rule->blockedWhileAppRuns)) {
        if (!input.runningApps) return std::string("Can't tell if this app is running");
        const std::string folder = text::lowercased(lastComponent(item.path));
        if (input.runningApps->count(folder)) return std::string("This app is running");
        for (const std::string& app : *input.runningApps)
            if (!app.empty() && folder.rfind(app + ".", 0) == 0) return std::string("This app is running");
    }
    return std::nullopt;
}

} // namespace havlorn::LivenessGuard
