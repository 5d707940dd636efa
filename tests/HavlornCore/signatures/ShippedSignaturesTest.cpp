// The shipped signatures.json against realistic processes: every agent root,
// ghost and dev-server entry is hit by at least one row, and ordinary
// processes (a shell, a plain node or python3 script, java -jar, the desktop
// session) are never taken for an agent, IDE or terminal.
#include "HavlornCore/signatures/ShippedSignatures.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace havlorn;
using namespace havlorn::testing;

namespace {

// expectKind selects the engine query to run. expected is an entry id for root, ghost and
// devServer rows, but an agent name for envHint and pathHint rows.
struct Row {
    std::string expectKind;
    std::string expected;
    ProcessRecord record;
    std::string describe() const { return expectKind + " " + expected + " <- " + record.commandLine(); }
};

// Only the name is required. A path, argv, environment or cwd left out of the row stays absent in
// the record, which is not the same as an empty list.
ProcessRecord recordFrom(const Json& row, std::int32_t pid) {
    json::ObjectReader r(row);
    auto argv = r.optional<std::vector<std::string>>("argv");
    auto env = r.optional<std::vector<std::string>>("environment");
    auto record =
        processRecord(pid, 1, r.required<std::string>("name"), r.optional<std::string>("path"), argv, env);
    record.cwd = r.optional<std::string>("cwd");
    return record;
}

// Parsed on the first call and kept for the whole run, so references into the document stay valid.
// A missing or malformed fixture makes value() throw in the test that asked first.
const Json& rowsDocument() {
    static const Json doc =
        json::parse(
            readWholeFile(std::string(HAVLORN_FIXTURES_DIR) + "/signatures/shipped-rows.json").value())
            .value();
    return doc;
}

std::vector<Row> matchingRows() {
    std::vector<Row> rows;
    std::int32_t pid = 1000;
    for (const auto& row : rowsDocument()["matching"]) {
        // expect is an object of which the first key is the kind and its value the answer:
        // {"root": "x"} becomes expectKind "root" and expected "x".
        const auto& expect = row["expect"];
        rows.push_back(
            {expect.begin().key(), expect.begin().value().get<std::string>(), recordFrom(row, ++pid)});
    }
    return rows;
}

} // namespace

TEST(ShippedSignatures, DecodesAndCompiles) {
    auto engine = shippedEngine();
    EXPECT_FALSE(engine.set().agentRoots.empty());
    EXPECT_FALSE(engine.set().ghosts.empty());
    EXPECT_FALSE(engine.set().devServers.empty());
    EXPECT_FALSE(engine.set().envHints.empty());
    EXPECT_FALSE(engine.set().pathHints.empty());
    for (std::uint16_t port : {3000, 5173, 8000, 4200, 8080})
        EXPECT_TRUE(engine.typicalDevPorts().count(port)) << port;

    // Ids are unique per list, so a row names exactly one entry.
    std::set<std::string> ids;
    // insert reports false in second for a repeated id. The prefix keeps the lists apart, so a
    // root and a ghost may share an id.
    for (const auto& root : engine.set().agentRoots)
        EXPECT_TRUE(ids.insert("root:" + root.id).second) << root.id;
    for (const auto& ghost : engine.set().ghosts)
        EXPECT_TRUE(ids.insert("ghost:" + ghost.id).second) << ghost.id;
    for (const auto& server : engine.set().devServers)
        EXPECT_TRUE(ids.insert("server:" + server.id).second) << server.id;
}

// The engine trusts the built-in copy without checking it: it must be the
// file that ships, and every one of its patterns must compile.
TEST(ShippedSignatures, BuiltInCopyIsTheFileAndEveryPatternCompiles) {
    const std::string file = readWholeFile(shippedSignaturesPath()).value();
    // Asserted rather than expected, because the steps below only mean something if the built-in
    // bytes and the file agree.
    ASSERT_EQ(ShippedSignatures::bytes(), file);
    // Built from the decoded set, not from the bytes: fromData would recognise the shipped bytes
    // and skip the very check wanted here.
    EXPECT_NO_THROW(SignatureEngine{SignatureSet::fromData(file)});

    // One byte off the shipped file, and the file is checked again.
    std::string edited = file;
    const auto list = edited.find(R"("patterns": [)");
    ASSERT_NE(list, std::string::npos);
    // The search starts after the opening bracket, so it lands on the quote that opens the first
    // pattern.
    const auto pattern = edited.find('"', list + std::string_view(R"("patterns": [)").size());
    ASSERT_NE(pattern, std::string::npos);
    // A pattern abc turns into (abc, an unclosed group. The document is still valid JSON, so the
    // error has to come from compiling and not from decoding.
    edited.insert(pattern + 1, "(");
    EXPECT_THROW(SignatureEngine::fromData(edited), SignatureCompileError);
}

TEST(ShippedSignatures, RealisticProcessesHitTheirEntry) {
    auto engine = shippedEngine();
    // Rows name a dev server by id while the engine answers with a framework, so the id is
    // translated before comparing.
    std::map<std::string, std::string> frameworkOf;
    for (const auto& server : engine.set().devServers)
        frameworkOf[server.id] = server.framework;

    for (const auto& row : matchingRows()) {
        const auto& rec = row.record;
        if (row.expectKind == "root") {
            auto match = engine.agentRoot(rec);
            // Must stop the test here, since the next line dereferences the match.
            ASSERT_TRUE(match) << row.describe();
            EXPECT_EQ(match->id, row.expected) << row.describe();
        } else if (row.expectKind == "ghost") {
            auto match = engine.ghostSignature(rec);
            ASSERT_TRUE(match) << row.describe();
            EXPECT_EQ(match->id, row.expected) << row.describe();
            // Tool processes are ghosts, never agent roots.
            EXPECT_FALSE(engine.agentRoot(rec)) << row.describe();
        } else if (row.expectKind == "devServer") {
            // Checked before indexing, because operator[] would quietly add an empty framework for
            // an id that is not in the set.
            ASSERT_TRUE(frameworkOf.count(row.expected)) << row.describe();
            EXPECT_EQ(engine.framework(rec), frameworkOf[row.expected]) << row.describe();
            EXPECT_FALSE(engine.agentRoot(rec)) << row.describe();
        } else if (row.expectKind == "envHint") {
            EXPECT_EQ(engine.environmentHint(rec.environment), row.expected) << row.describe();
        } else if (row.expectKind == "pathHint") {
            EXPECT_EQ(engine.pathHint(rec.argv, rec.cwd), row.expected) << row.describe();
        } else {
            // A mistyped kind in the fixture fails here instead of passing without any check.
            ADD_FAILURE() << "unknown expectation " << row.expectKind;
        }
    }
}

// Compares names only; whether each row really matches is settled by
// RealisticProcessesHitTheirEntry. An entry added to the signatures therefore needs a row in the
// fixture too.
TEST(ShippedSignatures, EveryEntryHasARealisticRow) {
    auto engine = shippedEngine();
    std::set<std::string> covered;
    for (const auto& row : matchingRows())
        covered.insert(row.expectKind + ":" + row.expected);
    for (const auto& root : engine.set().agentRoots)
        EXPECT_TRUE(covered.count("root:" + root.id)) << root.id;
    for (const auto& ghost : engine.set().ghosts)
        EXPECT_TRUE(covered.count("ghost:" + ghost.id)) << ghost.id;
    for (const auto& server : engine.set().devServers)
        EXPECT_TRUE(covered.count("devServer:" + server.id)) << server.id;
    // Hints are covered by agent name, so one row serves all the hints of the same agent.
    for (const auto& hint : engine.set().envHints)
        EXPECT_TRUE(covered.count("envHint:" + hint.agent)) << hint.agent;
    for (const auto& hint : engine.set().pathHints)
        EXPECT_TRUE(covered.count("pathHint:" + hint.agent)) << hint.agent;
}

TEST(ShippedSignatures, OrdinaryProcessesMatchNoRoot) {
    auto engine = shippedEngine();
    std::int32_t pid = 5000;
    for (const auto& row : rowsDocument()["ordinary"]) {
        auto rec = recordFrom(row, ++pid);
        auto match = engine.agentRoot(rec);
        EXPECT_FALSE(match) << rec.commandLine() << " matched " << (match ? match->id : "");
    }
    // Interpreters are never recognised by name or path alone.
    for (std::string runtime :
         {"node", "nodejs", "python3", "python3.11", "java", "bun", "deno", "ruby", "php"}) {
        // Once with no argv at all and then with the bare runtime as its only argument: neither
        // names a script that could identify an agent.
        EXPECT_FALSE(
            engine.agentRoot(runtime, "/usr/bin/" + runtime, std::optional<std::vector<std::string>>{}))
            << runtime;
        EXPECT_FALSE(engine.agentRoot(runtime, "/usr/bin/" + runtime, std::vector<std::string>{runtime}))
            << runtime;
    }
}

TEST(ShippedSignatures, BuildsAndOneOffCommandsAreNoDevServers) {
    auto engine = shippedEngine();
    // The first three run tools that can also serve, so the tool's path alone must not decide:
    // vite followed by build is no dev server. The last two are a one-off command and a script
    // with a generic name.
    const std::vector<std::vector<std::string>> commands = {
        {"node", "/home/dev/src/app/node_modules/.bin/vite", "build"},
        {"node", "/home/dev/src/app/node_modules/.bin/next", "build"},
        {"node", "/home/dev/src/app/node_modules/.bin/parcel", "build", "src/index.html"},
        {"python3", "manage.py", "migrate"},
        {"node", "server.js"},
    };
    for (const auto& argv : commands) {
        auto rec = processRecord(77, 1, "node", "/usr/bin/node", argv);
        EXPECT_FALSE(engine.framework(rec))
            << rec.commandLine() << " -> " << engine.framework(rec).value_or("");
    }
}
