#include "HavlornCore/disk/LivenessGuard.h"

#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <span>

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

std::optional<std::string_view> knownTool(std::string_view name) {
    for (const std::string_view tool : buildProcessNames)
        if (tool == name) return tool;
    return std::nullopt;
}

// The command's words: argv, else argv0. A program that set its title over
// its argv (node's process.title: "npm run build") leaves one word with
// spaces, split here.
std::vector<std::string_view> commandWords(const LivenessInput::Process& p) {
    std::vector<std::string_view> words;
    if (p.argv && !p.argv->empty())
        words.assign(p.argv->begin(), p.argv->end());
    else if (p.argv0)
        words.push_back(*p.argv0);
    if (words.size() != 1 || words[0].find(' ') == std::string_view::npos) return words;
    const std::string_view title = words[0];
    words.clear();
    for (std::size_t start = 0; start < title.size();) {
        const std::size_t end = std::min(title.find(' ', start), title.size());
        if (end > start) words.push_back(title.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// The package manager a script run by node is: npm-cli.js, pnpm.cjs,
// yarn.js, a project's .yarn/releases/yarn-4.1.0.cjs.
std::optional<std::string_view> scriptTool(std::string_view script) {
    std::string base = text::lowercased(lastComponent(script));
    for (const std::string_view extension : {".js", ".cjs", ".mjs"})
        if (base.ends_with(extension)) {
            base.resize(base.size() - extension.size());
            break;
        }
    if (base == "npm-cli") return knownTool("npm");
    if (base.starts_with("yarn-")) return knownTool("yarn");
    if (base == "npm" || base == "pnpm" || base == "yarn") return knownTool(base);
    return std::nullopt;
}

bool isOption(std::string_view word) { return word.starts_with('-'); }

// The first word that is no option and no option's value: a subcommand or a
// task. `takesValue` names the options whose value is the next word.
std::optional<std::string_view> firstPlainWord(std::span<const std::string_view> args,
                                               std::initializer_list<std::string_view> takesValue) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!isOption(args[i])) return args[i];
        if (std::find(takesValue.begin(), takesValue.end(), args[i]) != takesValue.end()) ++i;
    }
    return std::nullopt;
}

template <std::size_t N> bool isOneOf(std::string_view word, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// cargo's subcommands that compile (with their one-letter aliases); run,
// watch, fmt or a plain "cargo" with nothing read are no build.
constexpr std::array<std::string_view, 12> kCargoBuilds = {
    "build", "b", "check", "c", "test", "t", "clippy", "doc", "d", "install", "bench", "rustc"};
constexpr std::array<std::string_view, 3> kGoBuilds = {"build", "install", "test"};

std::optional<std::string_view> buildToolOf(const LivenessInput::Process& p,
                                            const std::set<std::string>& names) {
    const std::vector<std::string_view> words = commandWords(p);
    // A title's first word is a name too.
    const std::string program = words.empty() ? std::string() : text::lowercased(lastComponent(words[0]));
    const auto named = [&](std::string_view n) { return program == n || names.count(std::string(n)) > 0; };
    // After the word that runs the tool: the script a shell runs ("sh
    // ~/bin/cargo build") comes second.
    const auto after = [&](std::string_view n) -> std::size_t {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (text::lowercased(lastComponent(words[i])) == n) return i + 1;
        return 1;
    };
    std::optional<std::string_view> tool;
    std::size_t arguments = 1; // where the tool's own arguments start
    for (const std::string_view candidate : buildProcessNames)
        if (named(candidate)) {
            tool = candidate;
            arguments = after(candidate);
            break;
        }
    if (!tool && words.size() > 1 && (named("node") || named("nodejs"))) {
        const auto script = std::find_if(words.begin() + 1, words.end(), [](auto w) { return !isOption(w); });
        if (script != words.end()) {
            tool = scriptTool(*script);
            arguments = static_cast<std::size_t>(script - words.begin()) + 1;
        }
    }
    // The wrapper script, or the JVM that runs a gradle class: the client
    // (org.gradle.wrapper.GradleWrapperMain, org.gradle.launcher.GradleMain)
    // or the daemon (org.gradle.launcher.daemon.bootstrap.GradleDaemon), which
    // stays after a build and builds only while a client asks it to.
    bool daemon = false;
    if (!tool && named("gradlew")) {
        tool = knownTool("gradle");
        arguments = after("gradlew");
    } else if (!tool && named("java")) {
        const auto main = std::find_if(words.begin(), words.end(),
                                       [](std::string_view w) { return w.starts_with("org.gradle."); });
        if (main != words.end()) {
            tool = knownTool("gradle");
            arguments = static_cast<std::size_t>(main - words.begin()) + 1;
            daemon = main->find(".daemon.") != std::string_view::npos;
        }
    }
    if (!tool) return std::nullopt;

    const std::span<const std::string_view> args(words.data() + std::min(arguments, words.size()),
                                                 words.size() - std::min(arguments, words.size()));
    if (*tool == "cmake") // configuring writes no build output of these rules
        return std::find(args.begin(), args.end(), "--build") != args.end() ? tool : std::nullopt;
    if (*tool == "cargo") {
        std::vector<std::string_view> rest(args.begin(), args.end());
        if (!rest.empty() && rest.front().starts_with('+')) rest.erase(rest.begin()); // +nightly
        const auto sub = firstPlainWord(rest, {"--color", "--config", "-Z", "-C"});
        return sub && isOneOf(*sub, kCargoBuilds) ? tool : std::nullopt;
    }
    if (*tool == "go") {
        const auto sub = firstPlainWord(args, {"-C"});
        return sub && isOneOf(*sub, kGoBuilds) ? tool : std::nullopt;
    }
    if (*tool == "gradle") {
        if (daemon) return std::nullopt;
        // A task to run; --stop, --status or --version alone runs none.
        const auto task =
            firstPlainWord(args, {"-b", "--build-file", "-c", "--settings-file", "-g", "--gradle-user-home",
                                  "-I", "--init-script", "-p", "--project-dir", "-x", "--exclude-task",
                                  "--console", "--warning-mode", "--max-workers", "--priority",
                                  "--include-build", "--project-cache-dir"});
        return task ? tool : std::nullopt;
    }
    if (*tool == "npm" || *tool == "pnpm" || *tool == "yarn" || *tool == "bun") {
        // A build script ("npm run build", "pnpm --filter web build:prod",
        // "bun build"), not an install or a dev server; words after "--"
        // belong to the script.
        for (const std::string_view a : args) {
            if (a == "--") break;
            if (a == "build" || a.starts_with("build:") || a.starts_with("build-")) return tool;
        }
        return std::nullopt;
    }
    return tool;
}

} // namespace

std::optional<std::string_view> buildTool(const LivenessInput::Process& process) {
    return buildToolOf(process, namesOf(process));
}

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
    std::sort(out.begin(), out.end(),
              [](const ProcessRecord& a, const ProcessRecord& b) { return a.pid() < b.pid(); });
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

    if (isTrue(rule->blockedWhileBuilding)) {
        // The first build under way decides; the window keeps a build
        // elsewhere from holding folders nobody built into for an hour.
        for (std::size_t i = 0; i < input.processes.size(); ++i) {
            const auto tool = buildToolOf(input.processes[i], names[i]);
            if (!tool) continue;
            if (item.modified && now - *item.modified < buildWindow)
                return std::string(*tool) + " is building";
            break;
        }
    }

    if (rule->agentRoots) {
        bool done = false;
        for (const std::string& root : *rule->agentRoots) {
            const std::string lower = text::lowercased(root);
            for (const auto& n : names) {
                if (!n.count(lower)) continue;
                if (item.category != DiskCategory::agentHistory || isNewest)
                    return agentName(root) + " is running";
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
