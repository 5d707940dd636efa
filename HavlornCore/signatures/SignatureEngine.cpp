/*
 * Matches process records against the signature rules. Construction moves the rule set into a
 * shared Impl and builds, for the rule lists that hold patterns, parallel lists of Compiled
 * entries, so one index selects both the compiled patterns and the rule whose texts are returned.
 * Command-line queries wrap their text in a Command, which is searched for required literals
 * before ICU is asked. Environment hints use plain string comparison on the set itself. After
 * construction the only thing that changes is the regex inside a Pattern, filled in once on first
 * use.
 */
#include "HavlornCore/signatures/SignatureEngine.h"

#include "HavlornCore/signatures/RequiredText.h"
#include "HavlornCore/signatures/ShippedSignatures.h"

#include "HavlornLogic/foundation/Text.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace havlorn {

using Kind = SignatureSet::AgentRoot::Kind;

namespace {

// A pattern checked when the engine is built and compiled case-insensitive
// on its first search: closing a character class such as \S over case costs
// some fifty times the plain parse, and the required-text check keeps most
// patterns from ever running.
class Pattern {
  public:
    // Only converts the text. A pattern that was not checked beforehand therefore shows a syntax
    // error no earlier than its first search, as a null regex().
    explicit Pattern(const std::string& text) : text_(icu::UnicodeString::fromUTF8(text)) {}
    // Null only when the case-insensitive form fails where the plain one
    // did not; such a pattern finds nothing.
    const icu::RegexPattern* regex() const {
        // Threads that arrive during the first compile wait here until it has finished, so the
        // read of regex_ below needs no lock.
        std::call_once(once_, [this] {
            UParseError parseError{};
            UErrorCode status = U_ZERO_ERROR;
            regex_.reset(icu::RegexPattern::compile(text_, UREGEX_CASE_INSENSITIVE, parseError, status));
            // The lambda returns normally on failure too, so the flag is spent and a failed
            // compile is not tried again.
            if (U_FAILURE(status)) regex_.reset();
        });
        return regex_.get();
    }

  private:
    icu::UnicodeString text_;
    // Mutable because regex() is const and fills these in lazily. A once_flag can be neither
    // copied nor moved, which is why Patterns holds pointers and not Pattern values.
    mutable std::once_flag once_;
    mutable std::unique_ptr<icu::RegexPattern> regex_;
};

using Patterns = std::vector<std::unique_ptr<const Pattern>>;

} // namespace

// The pattern side of one rule. Where required is filled, it has one entry per regex at the same
// index. For path hints it stays empty, so those must be searched with the Patterns overload of
// anyFound; the Command overload would index past its end.
struct SignatureEngine::Compiled {
    Patterns regexes;
    // Per regex: sets of texts it cannot match without one of each (RequiredText.h); empty: none known.
    std::vector<std::vector<std::vector<std::string>>> required;
    // Filled for ghosts only. Empty means that the rule sets no condition on the executable path.
    Patterns exeRegexes;
};

// Index i in roots, ghosts, servers and pathHints belongs to entry i of agentRoots, ghosts,
// devServers and pathHints in the set. Adding, dropping or reordering entries on one side alone
// would return the wrong rule's texts.
struct SignatureEngine::Impl {
    SignatureSet set;
    std::vector<Compiled> roots;
    // Lowercased exeBasename → the first root that names it.
    std::unordered_map<std::string, std::size_t> rootByBasename;
    std::vector<Compiled> ghosts;
    std::vector<Compiled> servers;
    std::vector<Compiled> pathHints;
};

namespace {

// The syntax check of the option-free parse: the case option changes what a
// pattern matches, never whether it compiles.
std::unique_ptr<const Pattern> compile(const std::string& pattern, std::string_view where, bool check) {
    if (!check) return std::make_unique<const Pattern>(pattern);
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    // This parsed form serves the check alone and is thrown away; the returned Pattern compiles
    // its own case-insensitive form later.
    const std::unique_ptr<icu::RegexPattern> checked(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, parseError, status));
    if (U_FAILURE(status) || !checked) {
        throw SignatureCompileError("signatures: " + std::string(where) + ": the pattern \"" + pattern +
                                    "\" does not compile (" + u_errorName(status) + " at offset " +
                                    std::to_string(parseError.offset) + ")");
    }
    return std::make_unique<const Pattern>(pattern);
}

// Keeps the order of the patterns, which requiredTexts relies on to line up by index. The where
// text ends up in the error message, so it should name the rule.
Patterns compileAll(const std::vector<std::string>& patterns, const std::string& where, bool check) {
    Patterns out;
    out.reserve(patterns.size());
    for (const auto& pattern : patterns)
        out.push_back(compile(pattern, where, check));
    return out;
}

// True when the pattern is found anywhere in the text; a matcher per call
// keeps the shared patterns free of state.
bool found(const Pattern& pattern, const icu::UnicodeString& text) {
    const icu::RegexPattern* regex = pattern.regex();
    if (!regex) return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to the text without copying it, so the text has to outlive the search.
    std::unique_ptr<icu::RegexMatcher> matcher(regex->matcher(text, status));
    if (U_FAILURE(status) || !matcher) return false;
    const bool hit = matcher->find(status);
    // An error during the search, such as ICU running into its stack limit, counts as not found
    // and is not reported.
    return U_SUCCESS(status) && hit;
}

// An empty list gives false. A caller for whom an empty list means no condition has to test for
// that first, as ghostSignature does.
bool anyFound(const Patterns& patterns, const icu::UnicodeString& text) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const auto& p) { return found(*p, text); });
}

// Entry i belongs to pattern i; the Command overload of anyFound reads both lists with the same
// index.
std::vector<std::vector<std::vector<std::string>>> requiredTexts(const std::vector<std::string>& patterns) {
    std::vector<std::vector<std::vector<std::string>>> out;
    out.reserve(patterns.size());
    for (const auto& pattern : patterns)
        out.push_back(RequiredText::allOf(pattern));
    return out;
}

// A command line for matching: the regex engine's text is made on first need,
// since the literal check turns most lines away before any regex runs.
struct Command {
    // lowered is computed from the member utf8, not from the moved-from parameter. That works
    // because utf8 is declared first and so initialised first; swapping the two declarations would
    // read a string that does not exist yet.
    explicit Command(std::string text) : utf8(std::move(text)), lowered(RequiredText::asciiLowered(utf8)) {}
    const icu::UnicodeString& unicode() {
        // Kept for the rest of the query, so a line tried against many rules is converted once.
        if (!converted) converted = icu::UnicodeString::fromUTF8(utf8);
        return *converted;
    }
    std::string utf8;
    std::optional<std::string> lowered;
    std::optional<icu::UnicodeString> converted;
};

// Tries the regexes in order, skipping those the literal check rules out. With required sets
// {"vite"} and {"dev", "serve"}, the line "node vite build" holds the first set but no text of the
// second, so that regex is skipped; "node vite serve" holds both and goes on to the regex.
bool anyFound(const SignatureEngine::Compiled& compiled, Command& command) {
    for (std::size_t i = 0; i < compiled.regexes.size(); ++i) {
        const auto& required = compiled.required[i];
        const auto held = [&](const std::vector<std::string>& texts) {
            return std::any_of(texts.begin(), texts.end(), [&](const std::string& text) {
                return command.lowered->find(text) != std::string::npos;
            });
        };
        // Without a lowered form the check cannot be made and the regex runs. It also runs when no
        // required text is known, since all_of over an empty list is true.
        if (command.lowered && !std::all_of(required.begin(), required.end(), held)) continue;
        if (found(*compiled.regexes[i], command.unicode())) return true;
    }
    return false;
}

// Argument boundaries are lost: {"node", "my app"} and {"node", "my", "app"} both become "node my
// app". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& argv) {
    std::string out;
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) out += ' ';
        out += argv[i];
    }
    return out;
}

// The text after the last "/", trailing slashes disregarded.
std::string_view lastPathComponent(std::string_view path) {
    std::string_view trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.remove_suffix(1);
    // For the root path the substr below would give an empty text. Otherwise "/usr/bin/node/" is
    // trimmed to "/usr/bin/node" and gives "node", and a text without a slash is returned whole.
    if (trimmed == "/") return trimmed;
    auto slash = trimmed.rfind('/');
    return slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
}

// The name stands in only when there is no argv. An argv that is there but holds no entries gives
// an empty text, not the name.
std::string commandText(const ProcessRecord& record) {
    return record.argv ? joined(*record.argv) : record.name;
}

// The pointer borrows from the list and is good only as long as the list lives; the callers here
// use it within a single query.
const std::vector<std::string>* listOf(const SharedTextList& list) { return list ? &*list : nullptr; }

} // namespace

SignatureEngine::SignatureEngine(SignatureSet set) : SignatureEngine(std::move(set), true) {}

// Builds everything in a local Impl and hands it over at the end, so a throwing pattern leaves no
// half-built engine behind.
SignatureEngine::SignatureEngine(SignatureSet set, bool check) {
    auto impl = std::make_shared<Impl>();
    impl->set = std::move(set);
    // Refers to the moved-to copy, since the parameter is empty of its rules by now.
    const auto& s = impl->set;
    for (std::size_t i = 0; i < s.agentRoots.size(); ++i) {
        const auto& root = s.agentRoots[i];
        Compiled compiled;
        compiled.regexes = compileAll(root.argvPatterns, "agent root \"" + root.id + "\"", check);
        compiled.required = requiredTexts(root.argvPatterns);
        impl->roots.push_back(std::move(compiled));
        // try_emplace leaves an existing entry alone. If roots 0 and 2 both list the same name, it
        // stays with root 0, which keeps the first-match rule; overwriting would let the later
        // root win.
        for (const auto& name : root.exeBasenames)
            impl->rootByBasename.try_emplace(text::lowercased(name), i);
    }
    for (const auto& ghost : s.ghosts) {
        Compiled compiled;
        compiled.regexes = compileAll(ghost.patterns, "ghost \"" + ghost.id + "\"", check);
        compiled.required = requiredTexts(ghost.patterns);
        // An absent list and an empty one both leave exeRegexes empty and so mean the same when
        // matching.
        if (ghost.exePatterns)
            compiled.exeRegexes = compileAll(*ghost.exePatterns, "ghost \"" + ghost.id + "\"", check);
        impl->ghosts.push_back(std::move(compiled));
    }
    for (const auto& server : s.devServers) {
        Compiled compiled;
        compiled.regexes = compileAll(server.patterns, "dev server \"" + server.id + "\"", check);
        compiled.required = requiredTexts(server.patterns);
        impl->servers.push_back(std::move(compiled));
    }
    // No required texts are collected here, because matchPath searches these patterns without the
    // literal check.
    for (const auto& hint : s.pathHints) {
        Compiled compiled;
        compiled.regexes = compileAll(hint.patterns, "path hint of \"" + hint.agent + "\"", check);
        impl->pathHints.push_back(std::move(compiled));
    }
    impl_ = std::move(impl);
}

// The bytes are compared by content, so a file read from disk qualifies when it is identical; a
// single differing byte turns the full check on.
SignatureEngine SignatureEngine::fromData(std::string_view bytes) {
    // Checking every pattern costs more than the rest of a start of the tool.
    return SignatureEngine(SignatureSet::fromData(bytes), bytes != ShippedSignatures::bytes());
}

// The reference stays good while this engine or a copy sharing its Impl lives.
const SignatureSet& SignatureEngine::set() const { return impl_->set; }

namespace {

// Gives the same answer as testing every root in file order, at less cost. With five roots and a
// name that belongs to root 3, roots 0 to 2 are tested by path and command line; if none hits,
// root 3 is returned without a test and root 4 is not reached.
std::optional<AgentRootMatch> matchRoot(const SignatureEngine::Impl& impl, std::string_view name,
                                        const std::optional<std::string>& path,
                                        const std::vector<std::string>* argv) {
    // The first root one of the process's names names; only the roots before
    // it need their path and command-line tests.
    std::size_t named = impl.roots.size();
    // Keys were lowercased with the same function when the engine was built. The minimum keeps the
    // earliest root when the name, the path and argv point to different ones; named equal to the
    // number of roots means no name is known.
    const auto byName = [&](std::string_view candidate) {
        const auto it = impl.rootByBasename.find(text::lowercased(candidate));
        if (it != impl.rootByBasename.end()) named = std::min(named, it->second);
    };
    byName(name);
    if (path) byName(lastPathComponent(*path));
    if (argv && !argv->empty()) byName(lastPathComponent(argv->front()));

    std::optional<Command> command; // joined on first need
    for (std::size_t i = 0; i < impl.roots.size(); ++i) {
        const auto& root = impl.set.agentRoots[i];
        bool hit = i == named;
        if (!hit && path) {
            hit = std::any_of(root.exePathContains.begin(), root.exePathContains.end(),
                              [&](const std::string& part) { return path->find(part) != std::string::npos; });
        }
        if (!hit && argv && !impl.roots[i].regexes.empty()) {
            // The empty check keeps a pattern that can match nothing at all from hitting a process
            // with an empty command line.
            if (!command) command.emplace(joined(*argv));
            hit = !command->utf8.empty() && anyFound(impl.roots[i], *command);
        }
        if (hit) return AgentRootMatch{root.id, root.agent, root.kind};
    }
    return std::nullopt;
}

} // namespace

std::optional<AgentRootMatch> SignatureEngine::agentRoot(std::string_view name,
                                                         const std::optional<std::string>& path,
                                                         const SharedTextList& argv) const {
    return matchRoot(*impl_, name, path, listOf(argv));
}

std::optional<AgentRootMatch> SignatureEngine::agentRoot(const ProcessRecord& record) const {
    return matchRoot(*impl_, record.name, record.path, listOf(record.argv));
}

// A ghost must match on the command text and, if it has executable patterns, on the path as well.
// Failing either moves on to the next ghost, so a later rule can still answer.
std::optional<GhostSignatureMatch> SignatureEngine::ghostSignature(const ProcessRecord& record) const {
    if (impl_->ghosts.empty()) return std::nullopt;
    Command command(commandText(record));
    std::optional<icu::UnicodeString> path;
    for (std::size_t i = 0; i < impl_->ghosts.size(); ++i) {
        const auto& compiled = impl_->ghosts[i];
        if (!anyFound(compiled, command)) continue;
        if (!compiled.exeRegexes.empty()) {
            // A rule with a path condition cannot be met by a record whose path is unknown.
            if (!record.path) continue;
            if (!path) path = icu::UnicodeString::fromUTF8(*record.path);
            if (!anyFound(compiled.exeRegexes, *path)) continue;
        }
        const auto& ghost = impl_->set.ghosts[i];
        return GhostSignatureMatch{ghost.id, ghost.label, ghost.requiresGhostAncestor.value_or(false)};
    }
    return std::nullopt;
}

std::optional<std::string> SignatureEngine::framework(const ProcessRecord& record) const {
    if (impl_->servers.empty()) return std::nullopt;
    Command command(commandText(record));
    for (std::size_t i = 0; i < impl_->servers.size(); ++i)
        if (anyFound(impl_->servers[i], command)) return impl_->set.devServers[i].framework;
    return std::nullopt;
}

namespace {

// The first hint in file order wins. requireAll is only a gate: after passing it, a hint still
// needs a hit by variable, prefix or value, so one with requireAll alone does not match.
std::optional<std::string> matchEnvironment(const SignatureSet& set,
                                            const std::vector<std::string>* environment) {
    if (!environment || environment->empty()) return std::nullopt;
    const auto& entries = *environment;
    // Both sets hold views into the environment's strings, which therefore must not change while
    // the sets are in use.
    std::unordered_set<std::string_view> names;
    std::unordered_set<std::string_view> whole(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        // Splits at the first "=": "A=b=c" gives the name "A". An entry without one counts as a
        // name in full, since substr takes npos as the whole length.
        auto eq = entry.find('=');
        names.insert(std::string_view(entry).substr(0, eq));
    }
    for (const auto& hint : set.envHints) {
        // Compared with whole entries, so a bare NAME here is met only by an entry that has no
        // "=".
        if (hint.requireAll &&
            !std::all_of(hint.requireAll->begin(), hint.requireAll->end(),
                         [&](const std::string& required) { return whole.count(required) > 0; }))
            continue;
        const bool variable =
            std::any_of(hint.variables.begin(), hint.variables.end(), [&](const std::string& v) {
                return v.find('=') != std::string::npos ? whole.count(v) > 0 : names.count(v) > 0;
            });
        const bool prefix =
            !variable && std::any_of(hint.prefixes.begin(), hint.prefixes.end(), [&](const auto& p) {
                return std::any_of(names.begin(), names.end(),
                                   [&](std::string_view n) { return n.starts_with(p); });
            });
        // Both tests look at the whole entry. A namePrefix "PATH" also admits "PATHEXT=...", while
        // "PATH=" admits that one variable; the text may be found in the name part too.
        const bool value = !variable && !prefix && hint.anyValueContains &&
                           std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
                               return entry.starts_with(hint.anyValueContains->namePrefix) &&
                                      entry.find(hint.anyValueContains->text) != std::string::npos;
                           });
        if (variable || prefix || value) return hint.agent;
    }
    return std::nullopt;
}

// The command line and the working directory are searched as separate texts, so no pattern can
// match across them. The outer loop runs over the hints: an earlier hint that fits the cwd beats a
// later one that fits argv.
std::optional<std::string> matchPath(const SignatureEngine::Impl& impl, const std::vector<std::string>* argv,
                                     const std::optional<std::string>& cwd) {
    std::vector<icu::UnicodeString> texts;
    if (argv) texts.push_back(icu::UnicodeString::fromUTF8(joined(*argv)));
    if (cwd) texts.push_back(icu::UnicodeString::fromUTF8(*cwd));
    if (texts.empty()) return std::nullopt;
    for (std::size_t i = 0; i < impl.pathHints.size(); ++i)
        for (const auto& text : texts)
            if (anyFound(impl.pathHints[i].regexes, text)) return impl.set.pathHints[i].agent;
    return std::nullopt;
}

} // namespace

std::optional<std::string> SignatureEngine::environmentHint(const SharedTextList& environment) const {
    return matchEnvironment(impl_->set, listOf(environment));
}

std::optional<std::string> SignatureEngine::pathHint(const SharedTextList& argv,
                                                     const std::optional<std::string>& cwd) const {
    return matchPath(*impl_, listOf(argv), cwd);
}

// Ports shared by several servers appear once, in ascending order.
std::set<std::uint16_t> SignatureEngine::typicalDevPorts() const {
    std::set<std::uint16_t> ports;
    for (const auto& server : impl_->set.devServers)
        ports.insert(server.ports.begin(), server.ports.end());
    return ports;
}

Json AgentRootMatch::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["agent"] = agent;
    j["kind"] = std::string(havlorn::toString(kind));
    return j;
}

AgentRootMatch AgentRootMatch::fromJson(const Json& value) {
    json::ObjectReader r(value);
    AgentRootMatch match;
    match.id = r.required<std::string>("id");
    match.agent = r.required<std::string>("agent");
    auto kindText = r.required<std::string>("kind");
    auto kind = agentRootKindFromString(kindText);
    // This has to throw, because kind is dereferenced right after it.
    if (!kind) json::detail::fail("kind", "unknown kind \"" + kindText + "\"");
    match.kind = *kind;
    return match;
}

} // namespace havlorn
