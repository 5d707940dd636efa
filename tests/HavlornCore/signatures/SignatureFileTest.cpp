/*
 * Checks how a signature document is turned from JSON text into a SignatureSet and back. The
 * constants each hold one valid entry for one list, and signatureDocument() joins them into a
 * whole document. One test decodes them as they are, the failure test breaks a single thing per
 * case, and the last test encodes a decoded set and compares the exact text. Decoding is all or
 * nothing: one bad member anywhere must raise DecodeError.
 */
#include "HavlornCore/signatures/SignatureFile.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::testing;

namespace {

const std::string kRoot =
    R"({"id": "t", "agent": "Tool", "kind": "terminal", "exeBasenames": ["tool"], "exePathContains": [],
        "argvPatterns": [], "verified": true})";
// Leaves out exePatterns and requiresGhostAncestor on purpose, so that decoding can be checked for
// absent optionals and encoding for not writing them. kEnv does the same with requireAll.
const std::string kGhost = R"({"id": "g", "label": "Ghost", "patterns": ["x"], "verified": false})";
const std::string kServer = R"({"id": "s", "framework": "F", "patterns": ["serve"], "ports": [3000, 5173]})";
const std::string kEnv = R"({"agent": "A", "variables": ["FOO"], "prefixes": [], "verified": true})";
const std::string kPath = R"({"agent": "A", "patterns": ["/wt/"]})";

} // namespace

TEST(SignatureFile, DecodesEveryListInFileOrder) {
    auto set = SignatureSet::fromData(signatureDocument(
        "[" + kRoot + "]", "[" + kGhost + "]", "[" + kServer + "]", "[" + kEnv + "]", "[" + kPath + "]"));
    EXPECT_EQ(set.version, 1);
    // ASSERT ends the test on a wrong size, so agentRoots[0] below is not read from an empty list.
    ASSERT_EQ(set.agentRoots.size(), 1u);
    EXPECT_EQ(set.agentRoots[0].kind, SignatureSet::AgentRoot::Kind::terminal);
    EXPECT_EQ(set.agentRoots[0].exeBasenames, std::vector<std::string>{"tool"});
    EXPECT_FALSE(set.ghosts[0].exePatterns);
    EXPECT_FALSE(set.ghosts[0].requiresGhostAncestor);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the comma inside the braces.
    EXPECT_EQ(set.devServers[0].ports, (std::vector<std::uint16_t>{3000, 5173}));
    EXPECT_EQ(set.envHints[0].variables, std::vector<std::string>{"FOO"});
    EXPECT_FALSE(set.envHints[0].requireAll);
    EXPECT_EQ(set.pathHints[0].patterns, std::vector<std::string>{"/wt/"});

    // With no arguments every list is "[]". A list may be empty, but it may not be missing or
    // null, as the failure cases below show.
    auto empty = SignatureSet::fromData(signatureDocument());
    EXPECT_TRUE(empty.agentRoots.empty() && empty.ghosts.empty() && empty.devServers.empty());
}

TEST(SignatureFile, NullOptionalsAndUnknownKeysAreAbsentOrIgnored) {
    // A null optional has to read like a missing one, and the unknown key "later" must be skipped
    // even though its value is an object.
    const std::string ghost =
        R"({"id": "g", "label": "Ghost", "patterns": [], "exePatterns": null, "requiresGhostAncestor": null,
            "verified": true, "later": {"x": 1}})";
    // The document is written out by hand because signatureDocument() fixes the version at 1 and
    // has no place for an unknown top level key.
    auto set = SignatureSet::fromData(R"({"version": 999, "extra": [1], "agentRoots": [], "ghosts": [)" +
                                      ghost + R"(], "devServers": [], "envHints": [], "pathHints": []})");
    EXPECT_EQ(set.version, 999);
    EXPECT_FALSE(set.ghosts[0].exePatterns);
    EXPECT_FALSE(set.ghosts[0].requiresGhostAncestor);
}

TEST(SignatureFile, FailsAsAWhole) {
    // Returns the object's text with one key removed. Starting from a valid constant keeps the
    // rest of the entry correct, so the missing key is the only reason to fail.
    auto without = [](std::string object, const std::string& key) {
        auto j = json::parse(object).value();
        j.erase(key);
        return j.dump();
    };
    // Each pair is a label and a document with one defect. The kind "Terminal" fails because kinds
    // are compared with case. Ports must fit 16 bits: cut down instead of refused, 70000 would
    // turn into 4464 and -1 into 65535. The valid 3000 before 70000 shows that one bad element
    // fails the whole document.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not JSON", "{"},
        {"top level array", "[]"},
        {"no pathHints",
         R"({"version": 1, "agentRoots": [], "ghosts": [], "devServers": [], "envHints": []})"},
        {"null list",
         R"({"version": 1, "agentRoots": null, "ghosts": [], "devServers": [], "envHints": [], "pathHints": []})"},
        {"version text",
         R"({"version": "1", "agentRoots": [], "ghosts": [], "devServers": [], "envHints": [], "pathHints": []})"},
        {"root without verified", signatureDocument("[" + without(kRoot, "verified") + "]")},
        {"ghost without verified", signatureDocument("[]", "[" + without(kGhost, "verified") + "]")},
        {"env hint without verified",
         signatureDocument("[]", "[]", "[]", "[" + without(kEnv, "verified") + "]")},
        {"kind Terminal",
         signatureDocument(R"([{"id": "t", "agent": "T", "kind": "Terminal", "exeBasenames": [],
                                                "exePathContains": [], "argvPatterns": [], "verified": true}])")},
        {"port 70000",
         signatureDocument("[]", "[]",
                           R"([{"id": "s", "framework": "F", "patterns": [], "ports": [3000, 70000]}])")},
        {"negative port",
         signatureDocument("[]", "[]", R"([{"id": "s", "framework": "F", "patterns": [], "ports": [-1]}])")},
        {"exePatterns of wrong type",
         signatureDocument(
             "[]", R"([{"id": "g", "label": "G", "patterns": [], "exePatterns": "x", "verified": true}])")},
        {"pattern not a string",
         signatureDocument("[]", R"([{"id": "g", "label": "G", "patterns": [1], "verified": true}])")},
        {"anyValueContains without text",
         signatureDocument(
             "[]", "[]", "[]",
             R"([{"agent": "A", "variables": [], "prefixes": [], "anyValueContains": {"namePrefix": "X"}, "verified": true}])")},
    };
    // The label is printed on failure, since the line number is the same for all cases.
    for (const auto& [what, text] : cases)
        EXPECT_THROW(SignatureSet::fromData(text), DecodeError) << what;
}

TEST(SignatureFile, EncodesInTableOrderWithoutAbsentOptionals) {
    // Carries both requireAll and anyValueContains, so the test covers optionals that must be
    // written as well as those in kGhost that must not.
    const std::string env = R"({"agent": "A", "variables": [], "prefixes": ["X_"], "requireAll": ["A=1"],
                                "anyValueContains": {"namePrefix": "K", "text": "v"}, "verified": false})";
    auto set = SignatureSet::fromData(signatureDocument(
        "[" + kRoot + "]", "[" + kGhost + "]", "[" + kServer + "]", "[" + env + "]", "[" + kPath + "]"));
    const Json j = set.toJson();
    // Comparing text rather than JSON values makes the order of the keys part of the check, along
    // with the absence of null members.
    EXPECT_EQ(json::write(j["ghosts"][0], JsonStyle::CompactFieldOrder, false),
              R"({"id":"g","label":"Ghost","patterns":["x"],"verified":false})");
    EXPECT_EQ(
        json::write(j["agentRoots"][0], JsonStyle::CompactFieldOrder, false),
        R"({"id":"t","agent":"Tool","kind":"terminal","exeBasenames":["tool"],"exePathContains":[],"argvPatterns":[],"verified":true})");
    EXPECT_EQ(
        json::write(j["envHints"][0], JsonStyle::CompactFieldOrder, false),
        R"({"agent":"A","variables":[],"prefixes":["X_"],"requireAll":["A=1"],"anyValueContains":{"namePrefix":"K","text":"v"},"verified":false})");
    EXPECT_EQ(SignatureSet::fromJson(j), set); // round trip
}
