/*
 * Pins down how a JSON rule file is decoded, validated, searched by id and found on disk. Most
 * tests start from one valid rule, change a field or two, wrap the rules in a version 4 document
 * and parse its text, so a failure comes from the change alone. Wrong shapes and unknown enum
 * words end in DecodeError, while well-formed rules that break a constraint end in
 * LeftoverRuleError with the rule's id and a message. The load tests build a temporary install
 * tree and pass the environment in as a function, so variables set on the machine can't steer
 * them.
 */
#include "HavlornCore/disk/LeftoverRuleSet.h"

#include "HavlornLogic/support/TempDir.h"
#include "common/EndsWithin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

// The rule must pass validation as it stands, because the table below relies on the fields a case
// leaves alone. The "report-only trash" case, for example, changes only safety and fails because
// the trash action from here is still present.
Json baseRule(const std::string& id) {
    Json rule = Json::parse(R"({"id":"","label":"L","tool":"t","category":"safeToClear","safety":"safe",
        "match":"path","paths":["~/x"],"clean":{"kind":"trash"},"ifRemoved":"gone","verified":true})");
    rule["id"] = id;
    return rule;
}

// An empty vector still writes a "rules" array, so a file without rules can be tested too.
// StrictDecoding expects the version 4 set here.
std::string fileWith(const std::vector<Json>& rules) {
    Json doc = Json::object();
    doc["version"] = 4;
    doc["rules"] = rules;
    return doc.dump();
}

// Only LeftoverRuleError is caught. A DecodeError from a badly shaped rule is not turned into a
// result here, so a mistake in a case's JSON can't pass for a validation message.
std::optional<LeftoverRuleError> validationError(const std::vector<Json>& rules) {
    try {
        LeftoverRuleSet::fromData(fileWith(rules));
    } catch (const LeftoverRuleError& e) {
        return e;
    }
    return std::nullopt;
}

TEST(LeftoverRuleSet, ValidationMessages) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* message; // nullptr: passes
    };
    const std::vector<Case> cases = {
        {"unknown lookup", [](Json& r) { r["resolveWith"] = "PNPM-store-path"; }, "unknown lookup"},
        {"known lookup", [](Json& r) { r["resolveWith"] = "uv-cache-dir"; }, nullptr},
        {"rm program",
         [](Json& r) {
             // Braces whose elements are all pairs starting with a string become a JSON object,
             // while {"rm", "x"} holds plain strings and becomes an array.
             r["clean"] = {{"kind", "toolCommand"}, {"argv", {"rm", "x"}}};
         },
         "banned program rm"},
        {"/bin/rm is not the word rm",
         [](Json& r) {
             r["clean"] = {{"kind", "toolCommand"}, {"argv", {"/bin/rm", "x"}}};
         },
         nullptr},
        {"-y anywhere",
         [](Json& r) {
             r["clean"] = {{"kind", "toolCommand"}, {"argv", {"apt", "clean", "-y"}}};
         },
         "banned argument -y"},
        {"argument first",
         [](Json& r) {
             r["clean"] = {{"kind", "toolCommand"}, {"argv", {"-f", "x"}}};
         },
         "banned argument -f"},
        {"stopFirst after argv",
         [](Json& r) {
             // Both lists hold something suspicious, and the expected message names --yes from
             // argv, which fixes argv as the list checked before stopFirst.
             r["clean"] = {
                 {"kind", "toolCommand"}, {"argv", {"tool", "--yes"}}, {"stopFirst", {"sudo", "x"}}};
         },
         "banned argument --yes"},
        {"stopFirst checked",
         [](Json& r) {
             // A trash action has no argv, yet its stopFirst command goes through the same
             // argument check.
             r["clean"] = {{"kind", "trash"}, {"stopFirst", {"pkill", "--force"}}};
         },
         "banned argument --force"},
        {"empty argv",
         [](Json& r) {
             r["clean"] = {{"kind", "toolCommand"}, {"argv", Json::array()}};
         },
         "empty argv"},
        {"report-only none",
         [](Json& r) {
             // Report-only is accepted only together with an action of kind none; the next case
             // keeps the base rule's trash action and is refused.
             r["safety"] = "reportOnly";
             r["clean"] = {{"kind", "none"}};
         },
         nullptr},
        {"report-only trash", [](Json& r) { r["safety"] = "reportOnly"; }, "report-only with an action"},
        {"no paths", [](Json& r) { r.erase("paths"); }, "no paths"},
        {"children no paths",
         [](Json& r) {
             // An empty array counts the same as the missing key in the case before.
             r["match"] = "children";
             r["paths"] = Json::array();
         },
         "no paths"},
        {"project no names", [](Json& r) { r["match"] = "project"; }, "no names"},
        {"project prefixes",
         [](Json& r) {
             // Either names or namePrefixes satisfies a project rule. The base rule's paths are
             // still there in both project cases and don't make up for missing names.
             r["match"] = "project";
             r["namePrefixes"] = {"build-"};
         },
         nullptr},
        {"worktree",
         [](Json& r) {
             r["match"] = "worktree";
             // A worktree rule may do without paths, unlike the path and children kinds above.
             r.erase("paths");
         },
         nullptr},
        {"docker kind", [](Json& r) { r["match"] = "docker"; }, "no docker kind"},
        {"relative path",
         [](Json& r) {
             // One bad entry is enough: "~/ok" passes and the check goes on to the relative second
             // path.
             r["paths"] = {"~/ok", "cache/pip"};
         },
         "path not absolute"},
        {"unknown token", [](Json& r) { r["paths"] = {"{XDG_CACHE}/pip"}; }, "path not absolute"},
        {"GOPATH is no token", [](Json& r) { r["paths"] = {"{GOPATH}/pkg"}; }, "path not absolute"},
        {"tilde user", [](Json& r) { r["paths"] = {"~other/x"}; }, "path not absolute"},
        {"tilde, absolute, token",
         [](Json& r) {
             // These are the three accepted openings: a tilde alone or before a slash, a leading
             // slash, and a known token in braces. An unknown token or "~other" is treated as a
             // relative path.
             r["paths"] = {"~", "/var/tmp/x", "{RUSTUP_HOME}/toolchains"};
         },
         nullptr},
    };
    for (const auto& c : cases) {
        Json rule = baseRule("r1");
        c.change(rule);
        const auto error = validationError({rule});
        if (c.message) {
            // This has to be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(error) << c.name;
            EXPECT_EQ(*error, LeftoverRuleError("r1", c.message)) << c.name << ": " << error->what();
        } else {
            // The streamed text is evaluated only when the expectation fails, and then error holds
            // a value, so the dereference is valid.
            EXPECT_FALSE(error) << c.name << ": " << error->what();
        }
    }
}

TEST(LeftoverRuleSet, DuplicateIdsFailOnTheSecondAndActiveIdsAreFree) {
    // An error carries just the id and not a position, so the repeated "a" is reported under the
    // id both rules share.
    EXPECT_EQ(validationError({baseRule("a"), baseRule("b"), baseRule("a")}),
              LeftoverRuleError("a", "duplicate id"));
    // Only ids must be unique among themselves; an activeID may equal another rule's id.
    Json second = baseRule("b");
    second["activeID"] = "a";
    EXPECT_FALSE(validationError({baseRule("a"), second}));
    // The first failing rule wins, in file order.
    Json bad = baseRule("c");
    bad["match"] = "docker";
    // Both rules have the id "c", so the message alone tells which check failed first: the missing
    // docker kind of rule one, not the duplicate found at rule two.
    EXPECT_EQ(validationError({bad, baseRule("c")}), LeftoverRuleError("c", "no docker kind"));
}

TEST(LeftoverRuleSet, LookupByIdOrActiveIdFirstInFileOrder) {
    Json first = baseRule("node-modules-stale");
    first["activeID"] = "node-modules";
    Json second = baseRule("node-modules");
    const auto set = LeftoverRuleSet::fromData(fileWith({first, second}));
    // "node-modules" is the first rule's activeID and the second rule's own id. File order
    // decides, not the kind of match, so the second rule can't be reached by this name.
    EXPECT_EQ(set["node-modules"]->id, "node-modules-stale");
    EXPECT_EQ(set["node-modules-stale"]->id, "node-modules-stale");
    // Lookup is case-sensitive, and a miss gives a null pointer instead of throwing, so callers
    // must test the result before using it.
    EXPECT_EQ(set["Node-Modules"], nullptr);
    EXPECT_EQ(LeftoverRuleSet::fromData(fileWith({})).rules.size(), 0u);
}

TEST(LeftoverRuleSet, StrictDecoding) {
    // Null in an optional field reads as absent, and an unknown key is ignored, so a file with
    // newer keys still loads.
    Json nulls = baseRule("a");
    nulls["childDepth"] = nullptr;
    nulls["resolveWith"] = nullptr;
    nulls["somethingNew"] = 1;
    const auto set = LeftoverRuleSet::fromData(fileWith({nulls}));
    EXPECT_EQ(set.rules[0].childDepth, std::nullopt);
    EXPECT_EQ(set.version, 4);

    // Each change breaks one field: null or nothing where a value is required, an enum word that
    // is unknown or differs in case, or a string where an array belongs.
    for (const auto& change : std::vector<std::function<void(Json&)>>{
             [](Json& r) { r["verified"] = nullptr; },
             [](Json& r) { r["safety"] = "Safe"; },
             [](Json& r) { r["match"] = "glob"; },
             [](Json& r) { r["olderThan"] = "week"; },
             [](Json& r) { r["dockerKind"] = "networks"; },
             [](Json& r) { r["paths"] = "~/x"; },
             [](Json& r) { r.erase("ifRemoved"); },
         }) {
        Json rule = baseRule("a");
        change(rule);
        EXPECT_THROW(LeftoverRuleSet::fromData(fileWith({rule})), DecodeError) << rule.dump();
    }
    // Valid JSON without a version fails with the same exception type as text that isn't JSON.
    EXPECT_THROW(LeftoverRuleSet::fromData("{\"rules\":[]}"), DecodeError);
    EXPECT_THROW(LeftoverRuleSet::fromData("not json"), DecodeError);
}

TEST(LeftoverRule, BaseSafety) {
    LeftoverRule rule;
    // Being unverified lowers safe to review and leaves the two stricter levels as they are.
    for (const auto& [safety, verified, base] : std::vector<std::tuple<DiskSafety, bool, DiskSafety>>{
             {DiskSafety::safe, false, DiskSafety::review},
             {DiskSafety::reportOnly, false, DiskSafety::reportOnly},
             {DiskSafety::safe, true, DiskSafety::safe},
             {DiskSafety::review, false, DiskSafety::review},
         }) {
        rule.safety = safety;
        rule.verified = verified;
        EXPECT_EQ(rule.baseSafety(), base);
    }
}

TEST(LeftoverRuleSet, EncodesWhatItDecodes) {
    std::ifstream in(HAVLORN_SOURCE_DIR "/Resources/leftovers.json");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto shipped = LeftoverRuleSet::fromData(text);
    // Decoded values are compared, not text, so key order and spacing in the file don't matter.
    EXPECT_EQ(LeftoverRuleSet::fromData(toJson(shipped).dump()), shipped);
}

struct LoadFixture {
    test::TempDir dir;
    // Built from dir, so dir must stay declared above it: members are initialised in declaration
    // order.
    fs::path program = dir / "prefix/bin/havlorn";
    std::map<std::string, std::string> environment;

    LoadFixture() {
        fs::create_directories(program.parent_path());
        std::ofstream(program) << "";
    }
    // The lambda captures this and reads the map at each call, so a test may change environment
    // between loads, but the fixture must outlive the function.
    folders::EnvLookup env() const {
        return [this](const std::string& name) -> std::optional<std::string> {
            const auto it = environment.find(name);
            return it == environment.end() ? std::nullopt : std::optional(it->second);
        };
    }
    void write(const fs::path& path, const std::string& text) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
};

TEST(LeftoverRuleSet, LoadSearchesEnvironmentThenInstallThenBesideTheProgram) {
    LoadFixture f;
    const auto installed = f.dir / "prefix/share/havlorn/leftovers.json";
    const auto beside = f.dir / "prefix/bin/leftovers.json";
    // Files appear from lowest to highest priority, each with its own version, so the version
    // loaded tells which place won: 3 beside the program, then 2 from the install folder.
    f.write(beside, "{\"version\": 3, \"rules\": []}");
    EXPECT_EQ(LeftoverRuleSet::load(f.program, f.env()).version, 3);

    f.write(installed, "{\"version\": 2, \"rules\": []}");
    EXPECT_EQ(LeftoverRuleSet::load(f.program, f.env()).version, 2);

    f.environment["HAVLORN_LEFTOVERS"] = (f.dir / "missing.json").string(); // not an error by itself
    EXPECT_EQ(LeftoverRuleSet::load(f.program, f.env()).version, 2);

    const auto chosen = f.dir / "chosen.json";
    // The duplicate id makes the chosen file invalid, so falling back to the valid version 2 file
    // would show up as a missing exception.
    f.write(chosen, fileWith({baseRule("x"), baseRule("x")}));
    f.environment["HAVLORN_LEFTOVERS"] = chosen.string();
    EXPECT_THROW(LeftoverRuleSet::load(f.program, f.env()),
                 LeftoverRuleError); // first existing wins, even invalid
    // A FIFO there is refused at once: nobody is waited for to write it.
    const auto fifo = f.dir / "fifo.json";
    // Opening a FIFO for reading normally blocks until a writer comes, which is why the load below
    // runs under a ten-second limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    f.environment["HAVLORN_LEFTOVERS"] = fifo.string();
    EXPECT_TRUE(
        test::endsWithin([&] { EXPECT_THROW(LeftoverRuleSet::load(f.program, f.env()), HavlornError); },
                         {fifo}, std::chrono::seconds(10)))
        << "waited on the FIFO";

    // A link to the program resolves to the real one's folder.
    fs::create_symlink(f.program, f.dir / "link");
    // The variable still names the FIFO and would be tried first.
    f.environment.clear();
    // The link lies outside prefix/bin, so version 2 is found only if the search starts from the
    // link's target.
    EXPECT_EQ(LeftoverRuleSet::load(f.dir / "link", f.env()).version, 2);
}

TEST(LeftoverRuleSet, LoadWithoutAnyFileNamesWhatItTried) {
    LoadFixture f;
    f.environment["HAVLORN_LEFTOVERS"] = ""; // set but empty: as unset, no empty path tried
    try {
        LeftoverRuleSet::load(f.program, f.env());
        FAIL();
    } catch (const HavlornError& e) {
        EXPECT_EQ(e.errnoValue(), ENOENT);
        EXPECT_NE(std::string(e.what()).find("share/havlorn/leftovers.json"), std::string::npos) << e.what();
        // An empty path joined into the list of places would leave this gap before the first
        // comma.
        EXPECT_EQ(std::string(e.what()).find("Looked for , "), std::string::npos) << e.what();
    }
}

// The copy the build puts beside this test program, found as the tool finds its own.
TEST(LeftoverRuleSet, ShippedFileLoadsAndValidates) {
    // On Linux this link gives the running test binary's path. The lookup that finds nothing keeps
    // a HAVLORN_LEFTOVERS set on the machine from replacing the file under test.
    const auto set = LeftoverRuleSet::load(fs::read_symlink("/proc/self/exe"),
                                           [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_GE(set.version, 1);
    for (const char* id :
         {"pip-cache",      "npm-cache",          "pnpm-store",         "yarn-cache",      "go-modcache",
          "go-buildcache",  "cargo-registry",     "gradle-caches",      "test-browsers",   "maven-repo",
          "uv-cache",       "rustup-toolchains",  "node-modules-stale", "cargo-target",    "python-venv",
          "git-worktree",   "git-worktree-stale", "app-caches",         "claude-projects", "codex-sessions",
          "codex-archived", "hf-cache",           "ollama-models",      "lmstudio-models"})
        EXPECT_NE(set[id], nullptr) << id;
    std::size_t docker = 0;
    for (const auto& rule : set.rules) {
        if (rule.match == LeftoverRule::Match::docker) {
            ++docker;
            EXPECT_TRUE(rule.verified) << rule.id;
            // A docker rule that acts must be limited to the terminal; one without an action needs
            // no such mark.
            if (rule.clean.hasAction()) {
                EXPECT_EQ(rule.clean.terminalOnly, true) << rule.id;
            }
        }
    }
    EXPECT_EQ(docker, 4u);
    // Reached through the stale rule's activeID, as in the lookup test above.
    EXPECT_EQ(set["node-modules"]->id, "node-modules-stale");
    EXPECT_TRUE(set["go-modcache"]->verified);
    EXPECT_FALSE(set["uv-cache"]->verified);
    EXPECT_EQ(set["uv-cache"]->baseSafety(), DiskSafety::review);
}

} // namespace
} // namespace havlorn
