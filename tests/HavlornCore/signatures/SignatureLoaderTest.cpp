/*
 * Checks which signature file is chosen for a program path and an environment, and what happens
 * when the chosen file is unusable. The expected order is the HAVLORN_SIGNATURES path, then
 * share/havlorn under the program's prefix, then the program's own folder. The first path that
 * exists is used even if it turns out to be broken. Except for the build tree test, each test
 * works in a fresh installed tree under /tmp and passes its own variable lookup, so the real
 * environment does not decide the result.
 */
#include "HavlornCore/signatures/SignatureLoader.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"
#include "HavlornLogic/foundation/ProgramFiles.h"
#include "common/EndsWithin.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

class SignatureLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so this must be a writable array, and root_ may
        // only be set after the call.
        char pattern[] = "/tmp/havlorn-sigloader-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        // An installed layout: <prefix>/bin/havlorn and <prefix>/share/havlorn/signatures.json.
        fs::create_directories(root_ / "prefix/bin");
        fs::create_directories(root_ / "prefix/share/havlorn");
        write(root_ / "prefix/bin/havlorn", "#!/bin/sh\n");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Replaces any earlier content, which lets a test rewrite the same file. The temporary stream
    // is closed at the end of the statement, so the text is in the file before the loader opens
    // it. The parent folder must exist.
    static void write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // A valid document with empty lists. Its version serves as a marker that tells which file was
    // loaded.
    static std::string withVersion(int version) {
        return R"({"version": )" + std::to_string(version) +
               R"(, "agentRoots": [], "ghosts": [], "devServers": [], "envHints": [], "pathHints": []})";
    }
    // The lookup holds its own copy of the map, so it can be used after the argument is gone. A
    // name not in the map gives nullopt, like an unset variable.
    folders::EnvLookup env(std::map<std::string, std::string> values = {}) const {
        return [values](const std::string& name) -> std::optional<std::string> {
            auto it = values.find(name);
            return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
    }

    fs::path root_;
};

} // namespace

TEST_F(SignatureLoaderTest, CandidatesInOrder) {
    const auto exe = root_ / "prefix/bin/havlorn";
    // Neither signatures.json has been written here, yet both are expected in the list:
    // candidates() names places to look and does not filter by existence.
    auto list = SignatureLoader::candidates(exe, env({{"HAVLORN_SIGNATURES", "/etc/sig.json"}}));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], fs::path("/etc/sig.json"));
    // The loader's paths have their links resolved, so the expected ones need canonical() too.
    // They would differ if /tmp were itself a link.
    EXPECT_EQ(list[1], fs::canonical(root_) / "prefix/share/havlorn/signatures.json");
    EXPECT_EQ(list[2], fs::canonical(root_) / "prefix/bin/signatures.json");
    // An unset variable adds no entry at all, rather than an empty path at the front.
    EXPECT_EQ(SignatureLoader::candidates(exe, env()).size(), 2u);
    // A relative value is taken from the current folder.
    EXPECT_EQ(SignatureLoader::candidates(exe, env({{"HAVLORN_SIGNATURES", "rel.json"}}))[0],
              fs::current_path() / "rel.json");
}

TEST_F(SignatureLoaderTest, FirstExistingCandidateWins) {
    const auto exe = root_ / "prefix/bin/havlorn";
    // Three files with three versions: 1 from the variable, 2 from share, 3 beside the program.
    // The version returned therefore names the winner.
    write(root_ / "prefix/share/havlorn/signatures.json", withVersion(2));
    write(root_ / "prefix/bin/signatures.json", withVersion(3));
    write(root_ / "env.json", withVersion(1));

    EXPECT_EQ(SignatureLoader::loadEngine(exe, env({{"HAVLORN_SIGNATURES", (root_ / "env.json").string()}}))
                  .set()
                  .version,
              1);
    // The variable naming nothing falls through to the installed copy.
    EXPECT_EQ(SignatureLoader::loadEngine(exe, env({{"HAVLORN_SIGNATURES", (root_ / "none.json").string()}}))
                  .set()
                  .version,
              2);
    // With the share copy gone and no variable set, only the file beside the program is left,
    // hence version 3.
    fs::remove(root_ / "prefix/share/havlorn/signatures.json");
    EXPECT_EQ(SignatureLoader::loadEngine(exe, env()).set().version, 3);
}

TEST_F(SignatureLoaderTest, ABrokenFoundFileIsThrownAndLaterCandidatesAreNotTried) {
    const auto exe = root_ / "prefix/bin/havlorn";
    // A good file further down the list. If the loader moved on after a broken one, it would
    // return version 2 and nothing would be thrown.
    write(root_ / "prefix/share/havlorn/signatures.json", withVersion(2));
    write(root_ / "bad.json", "{ not json");
    EXPECT_THROW(
        SignatureLoader::loadEngine(exe, env({{"HAVLORN_SIGNATURES", (root_ / "bad.json").string()}})),
        DecodeError);
    // This one is valid JSON with all its lists, so it decodes. It fails one step later, because
    // "(" is an unclosed group and does not compile as a pattern, and that has its own error type.
    write(root_ / "bad.json",
          R"({"version": 1, "agentRoots": [], "ghosts": [], "devServers": [], "envHints": [],
                                  "pathHints": [{"agent": "A", "patterns": ["("]}]})");
    EXPECT_THROW(
        SignatureLoader::loadEngine(exe, env({{"HAVLORN_SIGNATURES", (root_ / "bad.json").string()}})),
        SignatureCompileError);
    // A folder exists too: it is taken and cannot be read as a file.
    fs::create_directories(root_ / "folder.json");
    EXPECT_THROW(
        SignatureLoader::loadEngine(exe, env({{"HAVLORN_SIGNATURES", (root_ / "folder.json").string()}})),
        HavlornError);
    // So is a FIFO, at once: nobody is waited for to write it.
    const fs::path fifo = root_ / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a FIFO for reading blocks until a writer opens it, and there is none. The
    // limit of 10 seconds turns such a hang into a failed test.
    EXPECT_TRUE(havlorn::test::endsWithin(
        [&] {
            EXPECT_THROW(SignatureLoader::loadEngine(exe, env({{"HAVLORN_SIGNATURES", fifo.string()}})),
                         HavlornError);
        },
        {fifo}, std::chrono::seconds(10)))
        << "waited on the FIFO";
}

TEST_F(SignatureLoaderTest, SymlinkedToolFindsTheFilesOfItsTarget) {
    write(root_ / "prefix/share/havlorn/signatures.json", withVersion(7));
    fs::create_directories(root_ / "elsewhere");
    // Without resolving the link, the search would go to root_/share/havlorn and root_/elsewhere,
    // which hold no signature file. Version 7 can only come from the target's prefix.
    fs::create_symlink(root_ / "prefix/bin/havlorn", root_ / "elsewhere/havlorn");
    EXPECT_EQ(SignatureLoader::loadEngine(root_ / "elsewhere/havlorn", env()).set().version, 7);
}

TEST_F(SignatureLoaderTest, NothingFoundIsANotFoundErrorNamingThePaths) {
    try {
        SignatureLoader::loadEngine(root_ / "prefix/bin/havlorn",
                                    env({{"HAVLORN_SIGNATURES", "/nonexistent/s.json"}}));
        // Reached only if nothing was thrown. EXPECT_THROW is not enough here because the code,
        // errno and message are checked too.
        FAIL() << "no error";
    } catch (const HavlornError& error) {
        EXPECT_EQ(error.code(), ErrorCode::FileSystem);
        EXPECT_EQ(error.errnoValue(), ENOENT);
        const std::string message = error.what();
        // The message has to list the paths tried and the variable's name, so that a user can see
        // where a file may be put.
        EXPECT_NE(message.find("/nonexistent/s.json"), std::string::npos) << message;
        EXPECT_NE(message.find("share/havlorn/signatures.json"), std::string::npos) << message;
        EXPECT_NE(message.find("HAVLORN_SIGNATURES"), std::string::npos) << message;
    }
}

// The build copies the shipped file beside the programs that load it.
TEST_F(SignatureLoaderTest, BuildTreeCopyBesideThisProgramIsTheShippedFile) {
    // Uses the real test program instead of the fixture's tree. The empty lookup keeps a
    // HAVLORN_SIGNATURES set by the developer from hiding the copy under test.
    const auto exe = programFiles::runningProgram();
    ASSERT_FALSE(exe.empty());
    auto found = SignatureLoader::locate(exe, env());
    ASSERT_TRUE(found);
    EXPECT_EQ(readWholeFile(*found), readWholeFile(shippedSignaturesPath()));
    EXPECT_FALSE(SignatureLoader::loadEngine(exe, env()).set().agentRoots.empty());
    // The command line tool may be built in another folder, so the copy beside it is compared
    // separately.
    EXPECT_EQ(readWholeFile(fs::path(HAVLORN_CLI_PATH).parent_path() / "signatures.json"),
              readWholeFile(shippedSignaturesPath()));
}
