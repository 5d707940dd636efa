// Trash folders on other mounts, in a private mount namespace (root only):
// tmpfs volumes, a bind-mounted home folder, a mount inside an item and a
// read-only volume.
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornCore/support/TrashTestSupport.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using test::fileText;
using test::inPrivateMountNamespace;
using test::TrashHome;
using test::writeFile;

namespace fs = std::filesystem;

// Each test body runs in a lambda that returns a string, where the empty string means success, so
// a failed condition leaves the lambda with its own text and line, and EXPECT_EQ then prints that.
// gtest's ASSERT macros return void and would not compile there. It can stand only in a function
// that returns a string.
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) return std::string("failed: ") + #cond + " (line " + std::to_string(__LINE__) + ")";    \
    } while (0)

// The folder has to exist before something can be mounted on it. A refused mount gives false,
// while a folder that can't be made throws.
bool mountTmpfs(const std::string& at, unsigned long flags = 0) {
    fs::create_directories(at);
    return ::mount("none", at.c_str(), "tmpfs", flags, "mode=0755") == 0;
}

// The space before the path and the newline after it pin the whole path: "/vol/a" is not found in
// a line for "/vol/ab", nor in one for a longer path that merely ends the same way.
bool listedByTrashCli(const TrashHome& t, const std::string& original) {
    const auto out = t.tool({"trash-list"}).second;
    return out.find(" " + original + "\n") != std::string::npos;
}

class FreedesktopTrashMountLiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Besides the right to mount, the expected folder names depend on this: .Trash-0 and
        // .Trash/0 end in root's user id.
        if (::geteuid() != 0) {
            HAVLORN_SKIP_OR_FAIL("mount cases need root");
        }
    }
    TrashHome t;
};

TEST_F(FreedesktopTrashMountLiveTest, anotherVolumeGetsItsOwnTopFolderTrash) {
    EXPECT_EQ(inPrivateMountNamespace([&]() -> std::string {
                  const std::string vol = (t.dir / "vol").string();
                  // A fresh tmpfs is a file system of its own, so a plain rename from it into the
                  // home Trash can't work. That is why the item has to stay on its volume.
                  CHECK(mountTmpfs(vol));
                  writeFile(vol + "/a", "a");
                  const std::string inTrash = t.trash().trash(vol + "/a");
                  CHECK(inTrash == vol + "/.Trash-0/files/a");
                  // On a volume the record holds the path relative to the top folder, "a" and not
                  // "/…/vol/a". The newlines on both sides make it match the complete line.
                  CHECK(fileText(vol + "/.Trash-0/info/a.trashinfo").find("\nPath=a\n") != std::string::npos);
                  CHECK(listedByTrashCli(t, vol + "/a"));
                  CHECK(!fs::exists(t.trashDir + "/files/a"));
                  CHECK(t.trash().isTrashEntry(inTrash));
                  // The identity is read from the entry in the Trash, right before the call,
                  // because restore compares it with what lies there now.
                  CHECK(t.trash().restore(inTrash, vol + "/a", FileIdentity::of(inTrash)) ==
                        PutBack::Outcome::restored());
                  CHECK(fileText(vol + "/a") == "a");
                  return "";
              }),
              "");
}

TEST_F(FreedesktopTrashMountLiveTest, aStickyDotTrashIsSharedAndAnythingElseIsNot) {
    EXPECT_EQ(inPrivateMountNamespace([&]() -> std::string {
                  // Each row prepares a fresh volume in its own way and names the folder below the
                  // volume's top that must receive the item.
                  struct Case {
                      const char* name;
                      std::function<void(const std::string&)> prepare;
                      std::string expectedTrash;
                  };
                  const std::vector<Case> cases = {
                      {"sticky",
                       [](const std::string& v) {
                           fs::create_directory(v + "/.Trash");
                           // The mode is set in a second step because create_directory is subject
                           // to the umask, which could drop the write bits for others. The result
                           // is 01777.
                           fs::permissions(v + "/.Trash", fs::perms::all | fs::perms::sticky_bit);
                       },
                       "/.Trash/0"},
                      {"not sticky",
                       [](const std::string& v) {
                           fs::create_directory(v + "/.Trash");
                           fs::permissions(v + "/.Trash", fs::perms::all);
                       },
                       "/.Trash-0"},
                      {"link",
                       [](const std::string& v) {
                           fs::create_directory(v + "/elsewhere");
                           // The target has the very mode that the first case accepts, so the link
                           // itself is the only reason left for refusing it.
                           fs::permissions(v + "/elsewhere", fs::perms::all | fs::perms::sticky_bit);
                           fs::create_directory_symlink(v + "/elsewhere", v + "/.Trash");
                       },
                       "/.Trash-0"},
                  };
                  for (const auto& c : cases) {
                      // One mount for each case keeps a .Trash made by an earlier row from
                      // deciding a later one.
                      const std::string vol = (t.dir / c.name).string();
                      if (!mountTmpfs(vol)) return "mount failed";
                      c.prepare(vol);
                      writeFile(vol + "/item", "x");
                      const std::string inTrash = t.trash().trash(vol + "/item");
                      // CHECK would print the same expression for every row, so the case name and
                      // the actual folder are returned instead.
                      if (inTrash != vol + c.expectedTrash + "/files/item")
                          return std::string(c.name) + ": landed in " + inTrash;
                      if (!listedByTrashCli(t, vol + "/item"))
                          return std::string(c.name) + ": not in trash-list";
                  }
                  // The link's target must stay untouched: not even an empty 0 folder may have
                  // been made through it on the way to .Trash-0.
                  CHECK(fs::is_empty((t.dir / "link/elsewhere").string()));
                  return "";
              }),
              "");
}

TEST_F(FreedesktopTrashMountLiveTest, aBindMountedHomeFolderIsItsOwnVolume) {
    EXPECT_EQ(inPrivateMountNamespace([&]() -> std::string {
                  const std::string source = t.home + "/projects", bind = (t.dir / "bind").string();
                  writeFile(source + "/cache/x", "x");
                  fs::create_directories(bind);
                  // Both sides of a bind mount are the same file system with the same device
                  // number, yet rename fails with EXDEV between two mounts. Comparing device
                  // numbers alone would therefore pick the home Trash here, and the move would
                  // fail.
                  CHECK(::mount(source.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) == 0);
                  const std::string inTrash = t.trash().trash(bind + "/cache");
                  CHECK(inTrash == bind + "/.Trash-0/files/cache");
                  // The bind mount shows the same folder under a second path, so the volume's
                  // Trash appears inside the source as well.
                  CHECK(fs::exists(source + "/.Trash-0/files/cache/x"));
                  return "";
              }),
              "");
}

TEST_F(FreedesktopTrashMountLiveTest, aMountInsideAnItemOrAReadOnlyVolumeLeavesTheItem) {
    EXPECT_EQ(inPrivateMountNamespace([&]() -> std::string {
                  const std::string project = t.home + "/project";
                  writeFile(project + "/file", "keep");
                  // The mount sits two levels down, so looking at the project folder or its direct
                  // children alone would not find it.
                  CHECK(mountTmpfs(project + "/deep/mnt"));
                  writeFile(project + "/deep/mnt/data", "data");
                  try {
                      t.trash().trash(project);
                      // Reached only when nothing was thrown. A returned text is how the lambda
                      // reports that, just as a CHECK inside the handler does.
                      return "trashed an item with a mount inside";
                  } catch (const TrashError& e) {
                      CHECK(e.code().value() == EBUSY);
                      CHECK(std::string(e.what()) ==
                            "Something is mounted inside it, so Havlorn leaves it alone");
                  }
                  CHECK(fileText(project + "/file") == "keep");
                  CHECK(fileText(project + "/deep/mnt/data") == "data");

                  const std::string ro = (t.dir / "ro").string();
                  CHECK(mountTmpfs(ro));
                  writeFile(ro + "/item", "x");
                  // The item has to be written while the volume is still writable, so it becomes
                  // read-only by a remount afterwards.
                  CHECK(::mount("none", ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
                  try {
                      t.trash().trash(ro + "/item");
                      return "trashed on a read-only volume";
                  } catch (const TrashError& e) {
                      // Only the two permission errors are ruled out. Any other code passes, such
                      // as the EROFS a read-only file system gives, so the cause isn't reported as
                      // missing rights.
                      CHECK(e.code().value() != EACCES && e.code().value() != EPERM);
                  }
                  CHECK(fileText(ro + "/item") == "x");
                  return "";
              }),
              "");
}

} // namespace
} // namespace havlorn
