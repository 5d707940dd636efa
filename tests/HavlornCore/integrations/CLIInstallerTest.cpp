/*
 * Exercises the installer that puts a symlink to the command line tool into a bin folder and takes
 * it out again. state() judges what stands at the link's path, and install() and remove() either
 * act or throw an InstallError whose kind tells an occupied path, missing rights and other
 * failures apart. Where rights are missing, the installer can hand out argument vectors for an
 * administrator instead, and the last case runs those for real. The fixture gives each test its
 * own temporary folder, with the tool and an empty link folder in place.
 */
#include "HavlornCore/integrations/CLIInstaller.h"

#include "HavlornCore/integrations/IntegrationTestSupport.h"
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/system/SystemCommandRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace havlorn;
using namespace havlorn::testing;
namespace fs = std::filesystem;

namespace {

using Kind = CLIInstaller::State::Kind;
using ErrorKind = CLIInstaller::InstallError::Kind;
using Commands = std::vector<std::vector<std::string>>;

// The members are initialized in the order they are declared: the paths are built from dir and the
// installer from the paths, so moving one above what it uses would read an object not yet
// constructed.
class CLIInstallerTest : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path bin = dir / "bin";
    std::string tool = (dir / "app/havlorn").string();
    CLIInstaller installer{tool, bin.string()};

    void SetUp() override {
        fs::create_directories(bin);
        writeFile(tool, "#!/bin/sh\n", 0755);
    }
};

TEST(CLIInstallerPathTest, TheLinkGoesToLocalBinByDefault) {
    // The lookup answers for HOME alone, so the default folder cannot come from the real
    // environment.
    const auto env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "HOME") return "/home/u";
        return std::nullopt;
    };
    EXPECT_EQ(CLIInstaller("/opt/havlorn/havlorn", std::nullopt, env).linkPath(),
              "/home/u/.local/bin/havlorn");
    // A trailing slash on the folder must not end up doubled in the link's path.
    EXPECT_EQ(CLIInstaller("/x", "/usr/local/bin/").linkPath(), "/usr/local/bin/havlorn");
    // The file name is swapped while the folder stays. The two names differ only in the case of
    // the first letter.
    EXPECT_EQ(CLIInstaller::toolBesideExecutable("/opt/havlorn/bin/Havlorn"), "/opt/havlorn/bin/havlorn");
}

TEST_F(CLIInstallerTest, StateTellsWhatStandsAtTheLink) {
    const fs::path link = installer.linkPath();
    struct Case {
        std::string what;
        std::function<void()> make;
        Kind kind;
    };
    // What counts is the last part of the link's target, not whether the target exists:
    // ../other/bin/havlorn is never created here and still reads as installed. The name must match
    // in full, so havlorn2 is foreign.
    const std::vector<Case> cases{
        {"nothing", [] {}, Kind::notInstalled},
        {"link to the tool", [&] { fs::create_symlink(tool, link); }, Kind::installed},
        {"link to another copy", [&] { fs::create_symlink("/usr/local/bin/havlorn", link); },
         Kind::installed},
        {"relative link to a copy", [&] { fs::create_symlink("../other/bin/havlorn", link); },
         Kind::installed},
        {"foreign link", [&] { fs::create_symlink("/usr/bin/true", link); }, Kind::occupied},
        {"dangling foreign link", [&] { fs::create_symlink("/nowhere/havlorn2", link); }, Kind::occupied},
        {"regular file", [&] { writeFile(link, "x"); }, Kind::occupied},
        {"folder", [&] { fs::create_directory(link); }, Kind::occupied},
    };
    for (const auto& c : cases) {
        // The cases share one path, so the previous item is cleared first. remove_all also takes a
        // folder, and deletes a symlink without touching its target.
        fs::remove_all(link);
        c.make();
        const auto state = installer.state();
        EXPECT_EQ(state.kind, c.kind) << c.what;
        if (c.kind == Kind::occupied) {
            EXPECT_EQ(state, CLIInstaller::State::occupied(installer.linkPath()));
        }
    }
}

TEST_F(CLIInstallerTest, InstallAndRemoveTheLink) {
    EXPECT_EQ(installer.install(), std::nullopt);
    EXPECT_EQ(fs::read_symlink(installer.linkPath()), tool);
    EXPECT_EQ(installer.state(), CLIInstaller::State::installed());
    EXPECT_NO_THROW((void)installer.install());
    installer.remove();
    // exists() on the path alone follows the link and would call a dangling one absent.
    // symlink_status looks at the link itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer.linkPath())));
    EXPECT_NO_THROW(installer.remove()) << "nothing there is no error";

    // A link to another copy of the tool is replaced, and removed.
    fs::create_symlink("/old/place/bin/havlorn", installer.linkPath());
    (void)installer.install();
    // The replaced link pointed at a path that need not exist, so the target is read from the link
    // rather than opened.
    EXPECT_EQ(fs::read_symlink(installer.linkPath()), tool);
    fs::remove(installer.linkPath());
    fs::create_symlink("/old/place/bin/havlorn", installer.linkPath());
    installer.remove();
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer.linkPath())));
}

TEST_F(CLIInstallerTest, AForeignItemIsNeverReplaced) {
    writeFile(installer.linkPath(), "mine");
    // The unary plus turns each lambda into a plain function pointer. Without it the two would
    // have different types, and the loop could not deduce one list type for them.
    for (auto op :
         {+[](const CLIInstaller& i) { (void)i.install(); }, +[](const CLIInstaller& i) { i.remove(); }}) {
        try {
            op(installer);
            ADD_FAILURE() << "no error";
        } catch (const CLIInstaller::InstallError& e) {
            EXPECT_EQ(e, CLIInstaller::InstallError::occupied(installer.linkPath()));
            EXPECT_EQ(e.message(), installer.linkPath() +
                                       " already exists and isn't Havlorn's, so Havlorn won't replace it.");
        }
    }
    EXPECT_EQ(readFile(installer.linkPath()).value(), "mine");
}

TEST_F(CLIInstallerTest, AMissingUserFolderIsCreatedWithANote) {
    const CLIInstaller fresh(tool, (dir / "home/.local/bin").string());
    // A umask of 077 would cut new folders down to 0700, so the 0755 checked below must be set by
    // the installer whatever the umask is. The umask belongs to the whole process: it is put back
    // right after the call, and EXPECT_NO_THROW keeps an exception from skipping that.
    const mode_t old = ::umask(077);
    std::optional<std::string> note;
    EXPECT_NO_THROW(note = fresh.install());
    ::umask(old);
    ASSERT_TRUE(note.has_value());
    EXPECT_NE(note->find("PATH"), std::string::npos);
    // Both levels were missing and both had to be created, so each one's mode is checked.
    EXPECT_EQ(modeOf(dir / "home/.local/bin"), 0755u);
    EXPECT_EQ(modeOf(dir / "home/.local"), 0755u);
    EXPECT_EQ(fs::read_symlink(fresh.linkPath()), tool);
}

// A file where a folder belongs is no question of rights: an administrator
// could not make the link either, so the install fails with the reason.
TEST_F(CLIInstallerTest, AFileWhereTheFolderBelongsFailsWithTheReason) {
    struct Case {
        std::string what;
        fs::path file;
        fs::path linkFolder;
    };
    // The obstacle stands once above the link folder and once in its exact place, since creating
    // folders can fail at either level.
    const std::vector<Case> cases{
        {"~/.local is a file", dir / "home1/.local", dir / "home1/.local/bin"},
        {"~/.local/bin is a file", dir / "home2/.local/bin", dir / "home2/.local/bin"},
    };
    for (const auto& c : cases) {
        fs::create_directories(c.file.parent_path());
        writeFile(c.file, "a file\n");
        const CLIInstaller i(tool, c.linkFolder.string());
        EXPECT_FALSE(i.needsAdmin()) << c.what;
        try {
            (void)i.install();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const CLIInstaller::InstallError& e) {
            EXPECT_EQ(e.kind(), ErrorKind::failed) << c.what;
            EXPECT_EQ(e.message(), "Couldn't change the command line tool: Not a directory") << c.what;
        }
        EXPECT_EQ(readFile(c.file).value(), "a file\n") << c.what;
    }
}

// Root may write anywhere, so the administrator cases run as "nobody".
TEST_F(CLIInstallerTest, AFolderTheUserCannotWriteNeedsAnAdministrator) {
    // Only root can switch to another user, so elsewhere the macro ends the test here.
    if (::geteuid() != 0) {
        HAVLORN_SKIP_OR_FAIL("needs root to act as another user");
    }
    // Others may enter and list both folders but not write to them. They need access to the outer
    // one too, or the link folder could not even be reached.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(bin, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Neither sub nor sub/bin exists, so the answer has to come from the nearest folder that does,
    // which is the unwritable bin.
    const CLIInstaller missingBelowRoot(tool, (bin / "sub/bin").string());
    const CLIInstaller i = installer;
    EXPECT_EQ(runAsNobody([&] {
                  // Each step that goes wrong returns its own number, so a mismatch with 0 tells
                  // which one it was.
                  if (!i.needsAdmin() || !missingBelowRoot.needsAdmin()) return 1;
                  try {
                      (void)i.install();
                      return 2;
                  } catch (const CLIInstaller::InstallError& e) {
                      if (e.kind() != ErrorKind::needsAdmin) return 3;
                      if (e.message() != "This folder needs an administrator password.") return 4;
                  }
                  return 0;
              }),
              0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(installer.linkPath())));

    // An installed link: install is a no-op even there, remove needs the admin.
    fs::create_symlink(tool, installer.linkPath());
    // The link already points at the tool, so install() has nothing to write and needs no rights.
    // Deleting a link changes the folder, which this user may not do.
    EXPECT_EQ(runAsNobody([&] {
                  try {
                      (void)i.install();
                  } catch (...) {
                      return 1;
                  }
                  try {
                      i.remove();
                      return 2;
                  } catch (const CLIInstaller::InstallError& e) {
                      return e.kind() == ErrorKind::needsAdmin ? 0 : 3;
                  }
              }),
              0);
    EXPECT_TRUE(fs::is_symlink(installer.linkPath()));

    // The same user with the same link gets the opposite answer once the folder is open to all:
    // the folder's rights decide, not who is asking.
    fs::permissions(bin, fs::perms::all);
    EXPECT_EQ(runAsNobody([&] { return i.needsAdmin() ? 1 : 0; }), 0);
}

TEST_F(CLIInstallerTest, AdministratorCommandsAreArgumentVectors) {
    const std::string spaced = (dir / "new folder/bin").string();
    const CLIInstaller missing(tool, spaced);
    // mkdir comes first, and only when the folder is missing. "--" ends the options, so a path
    // starting with a dash stays a path, and -n makes ln replace an existing link to a folder
    // rather than write inside it. The space in the name stays within one argument.
    EXPECT_EQ(missing.adminInstallCommand(),
              (Commands{{"/usr/bin/mkdir", "-p", "--", spaced},
                        {"/usr/bin/ln", "-sfn", "--", tool, spaced + "/havlorn"}}));
    EXPECT_EQ(installer.adminInstallCommand(),
              (Commands{{"/usr/bin/ln", "-sfn", "--", tool, installer.linkPath()}}));
    EXPECT_EQ(installer.adminRemoveCommand(), (Commands{{"/usr/bin/rm", "-f", "--", installer.linkPath()}}));
}

// The real mkdir, ln and rm make and remove the link from the vectors, word
// for word, in folders whose names a shell would split.
TEST(CLIInstallerAdminTest, TheVectorsMakeAndRemoveTheLink) {
    TempDir dir;
    const std::string tool = (dir / "app dir/havlorn").string();
    writeFile(tool, "#!/bin/sh\n", 0755);
    const CLIInstaller installer(tool, (dir / "system's bin").string());
    SystemCommandRunner runner;
    // Stops at the first command that fails, since ln depends on the folder mkdir makes.
    const auto runAll = [&](const Commands& commands) {
        for (const auto& argv : commands)
            if (runner.run(argv).status != 0) return false;
        return true;
    };
    EXPECT_TRUE(runAll(installer.adminInstallCommand()));
    // The link folder did not exist beforehand, so this needs both vectors to have worked, in
    // order.
    EXPECT_EQ(installer.state(), CLIInstaller::State::installed());
    EXPECT_EQ(fs::read_symlink(installer.linkPath()), tool);
    EXPECT_TRUE(runAll(installer.adminRemoveCommand()));
    EXPECT_EQ(installer.state(), CLIInstaller::State::notInstalled());
}

} // namespace
