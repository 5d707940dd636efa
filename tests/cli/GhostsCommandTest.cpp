// `havlorn ghosts` run as a user would: a private XDG_DATA_HOME, the test
// signature file through HAVLORN_SIGNATURES. The live scenario that traces a
// real left-behind server lives with the ghost tests (GhostScenarioLiveTest).
#include "HavlornCore/cli-output/CLIOutputGhosts.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sys/wait.h>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

const std::string kSignatures = std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json";

// The exit code stays -1 when the pipe could not be opened or the process did not end by itself,
// so such a run never passes for one that exited with 0, 1 or 64.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// A shell runs the command. The paths stand in single quotes and so may not contain one
// themselves. The arguments are not quoted, so the shell splits them: "--min-age 0" becomes two
// words and "" becomes none. Apart from the two variables set here, the tool inherits the
// environment of the test.
Result runGhosts(const fs::path& dataHome, const std::string& signatures, const std::string& args) {
    const fs::path errFile = dataHome / "stderr.txt";
    const std::string command = "XDG_DATA_HOME='" + dataHome.string() + "' HAVLORN_SIGNATURES='" +
                                signatures + "' '" + HAVLORN_CLI_PATH + "' ghosts " + args + " 2>'" +
                                errFile.string() + "'";
    Result result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t n = 0;
    // The output is read to its end first, since pclose closes the pipe and would cut off a tool
    // that is still writing.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Standard error went to a file, so it does not mix with the document on the pipe; after
    // pclose the file is complete.
    result.err = readWholeFile(errFile).value_or("");
    return result;
}

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(GhostsCommand, PrintsTheDocumentAndWritesNoAncestry) {
    test::TempDir home;
    const Result r = runGhosts(home.path(), kSignatures, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(r.out.ends_with("}\n"));
    const auto parsed = json::parse(r.out);
    ASSERT_TRUE(parsed) << r.out;
    EXPECT_EQ((*parsed)["schema"], 1);
    // Parsing proves only that the text is JSON; decoding also proves that it has the fields of
    // this document.
    EXPECT_NO_THROW(CLIOutput::Ghosts::fromJson(*parsed));
    EXPECT_FALSE(fs::exists(home / "Havlorn" / "ancestry.json"));
}

TEST(GhostsCommand, UnreadableProtectionRulesGiveOneLineAndAReport) {
    test::TempDir home;
    fs::create_directories(home / "Havlorn");
    // This is valid JSON, but the rule has a kind and no pattern, so it fails when the rules are
    // decoded and not when the text is parsed.
    const std::string broken = R"({"disabledDefaults": [], "userRules": [{"kind": "name"}]})";
    std::ofstream(home / "Havlorn" / "protected.json") << broken;
    const Result r = runGhosts(home.path(), kSignatures, "--min-age 0");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // One newline means one message, however the reading of the rules failed.
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("protected.json"), std::string::npos) << r.err;
    EXPECT_TRUE(json::parse(r.out)) << r.out;
    // The tool reports; it never rewrites the user's file.
    EXPECT_EQ(readWholeFile(home / "Havlorn" / "protected.json"), broken);
}

// As every command: the report goes on with the default settings and says so.
TEST(GhostsCommand, SettingsThatCannotBeReadGiveOneLineAndAReport) {
    test::TempDir home;
    fs::create_directories(home / "Havlorn");
    // The comma before the closing brace makes the file invalid JSON, so the age given in it is
    // not used.
    std::ofstream(home / "Havlorn" / "settings.json") << R"({"ghostMinimumAge": 0,})";
    const Result r = runGhosts(home.path(), kSignatures, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "havlorn ghosts: settings.json cannot be read (it is not valid JSON); going on with the "
                     "default settings.\n");
    EXPECT_TRUE(json::parse(r.out)) << r.out;
}

TEST(GhostsCommand, ASignatureFileThatDoesNotDecodeFailsClearly) {
    test::TempDir home;
    const auto bad = home / "signatures.json";
    // The text parses as JSON but holds nothing beyond a version, so the failure comes from
    // decoding it.
    std::ofstream(bad) << R"({"version": 1})";
    const Result r = runGhosts(home.path(), bad.string(), "");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // The message must name both the file and the variable that pointed to it, so that the user
    // can tell where the path came from.
    EXPECT_NE(r.err.find(bad.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("HAVLORN_SIGNATURES"), std::string::npos) << r.err;
}

TEST(GhostsCommand, UsageAndArgumentErrors) {
    test::TempDir home;
    const Result help = runGhosts(home.path(), kSignatures, "--help");
    EXPECT_EQ(help.exitCode, 0);
    // It says what it can know without a recorded chain.
    for (const char* words :
         {"ancestry.json", "never writes", "likely <agent>", "Unknown agent", "--min-age"})
        EXPECT_NE(help.out.find(words), std::string::npos) << words;

    // The cases are a missing value, a negative one, a word, a value that is not a number, and an
    // unknown option. "nan" needs a check of its own, since common number parsers accept it and
    // every comparison such as nan < 0 is false.
    for (const char* args : {"--min-age", "--min-age -1", "--min-age ten", "--min-age=nan", "--fast"}) {
        const Result r = runGhosts(home.path(), kSignatures, args);
        EXPECT_EQ(r.exitCode, 64) << args;
        EXPECT_EQ(r.out, "") << args;
        EXPECT_NE(r.err.find("usage: havlorn ghosts"), std::string::npos) << args;
    }
    // A fraction is a valid age, and the value may follow an equals sign as well as a space.
    EXPECT_EQ(runGhosts(home.path(), kSignatures, "--min-age=2.5").exitCode, 0);
}

} // namespace
} // namespace havlorn
