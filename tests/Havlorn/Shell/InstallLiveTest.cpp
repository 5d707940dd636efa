// `cmake --install` of this build tree: everything lands under the prefix
// given at install time in the documented layout, the desktop entries and the
// helper's units start the installed programs, and the installed Havlorn
// finds its rule files and fonts there (a lone copy of the program says what
// it misses).
#include "Havlorn/Shell/support/TrayHarness.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <set>

using namespace havlorn;
using test::ChildProcess;
using test::TrayHarness;
namespace fs = std::filesystem;

namespace {

const fs::path appPath = HAVLORN_APP_PATH;
const fs::path buildDir = appPath.parent_path().parent_path();

// Every file and link below `root`, relative to it.
std::set<std::string> filesBelow(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) out.insert(fs::relative(entry.path(), root).string());
    return out;
}

std::pair<int, std::string> install(const std::string& prefix, const std::string& destdir = "") {
    return ChildProcess::run({"cmake", "--install", buildDir.string(), "--prefix", prefix}, 600,
                             {{"DESTDIR", destdir}});
}

// Starts `program` on the harness's display and waits until it listens for later starts.
std::unique_ptr<ChildProcess> startUntilListening(TrayHarness& h, const fs::path& program,
                                                  const std::string& log) {
    auto app = h.start({program.string()}, log);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(h.root() / "run/havlorn/instance"); }, 120'000))
        << h.output(log);
    return app;
}

} // namespace

TEST(InstallLiveTest, everythingLandsUnderTheGivenPrefixInItsPlace) {
    HAVLORN_TRAY_HARNESS(h);
    const fs::path dest = h.root() / "dest";
    const auto [status, output] = install("/opt/havlorn-test", dest.string());
    ASSERT_EQ(status, 0) << output;

    const auto files = filesBelow(dest);
    for (const auto& file : files)
        EXPECT_EQ(file.rfind("opt/havlorn-test/", 0), 0u) << file << " is outside the prefix";
    const std::string p = "opt/havlorn-test/";
    for (const std::string expected :
         {"bin/Havlorn", "bin/havlorn", "lib/havlorn/havlorn-helper", "share/havlorn/signatures.json",
          "share/havlorn/leftovers.json", "share/havlorn/fonts/Geist-Regular.ttf",
          "share/havlorn/fonts/GeistMono-SemiBold.ttf", "share/applications/app.havlorn.Havlorn.desktop",
          "share/icons/hicolor/scalable/apps/app.havlorn.Havlorn.svg", "share/doc/havlorn/fonts-LICENSE.txt",
          "share/doc/havlorn/breeze-icons-COPYRIGHT", "share/doc/havlorn/PRIVACY.md",
          "share/doc/havlorn/README.md", "share/doc/havlorn/copyright", "share/doc/havlorn/changelog.gz",
          "share/man/man1/Havlorn.1.gz", "share/man/man1/havlorn.1.gz",
          "lib/systemd/system/havlorn-helper.socket", "lib/systemd/system/havlorn-helper.service"})
        EXPECT_TRUE(files.count(p + expected)) << expected;
    const bool widgets = fs::exists(appPath.parent_path() / "havlorn-widgets");
    EXPECT_EQ(files.count(p + "bin/havlorn-widgets"), widgets ? 1u : 0u);
    EXPECT_EQ(files.count(p + "share/applications/app.havlorn.HavlornWidgets.desktop"), widgets ? 1u : 0u);
    EXPECT_EQ(files.count(p + "share/man/man1/havlorn-widgets.1.gz"), widgets ? 1u : 0u);

    // The helper's service starts the helper and allows the application it installed.
    const auto service =
        test::readFileOrEmpty((dest / p / "lib/systemd/system/havlorn-helper.service").string());
    EXPECT_NE(service.find("\nExecStart=/opt/havlorn-test/lib/havlorn/havlorn-helper --allowed-client "
                           "/opt/havlorn-test/bin/Havlorn\n"),
              std::string::npos)
        << service;

    const auto entry =
        test::readFileOrEmpty((dest / p / "share/applications/app.havlorn.Havlorn.desktop").string());
    EXPECT_NE(entry.find("\nExec=/opt/havlorn-test/bin/Havlorn %u\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nTryExec=/opt/havlorn-test/bin/Havlorn\n"), std::string::npos) << entry;
    for (const auto& desktop : fs::directory_iterator(dest / p / "share/applications")) {
        const auto [valid, said] = ChildProcess::run({"desktop-file-validate", desktop.path().string()}, 60);
        EXPECT_EQ(valid, 0) << desktop.path() << ": " << said;
        EXPECT_EQ(said, "") << desktop.path();
    }

    // The installed program finds its rule files and fonts in share/havlorn; a lone copy says what it misses.
    const fs::path installed = dest / p / "bin/Havlorn";
    {
        auto app = startUntilListening(h, installed, "installed.log");
        ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
        EXPECT_EQ(app->wait(120), 0) << h.output("installed.log");
        const auto said = h.output("installed.log");
        EXPECT_EQ(said.find("fonts were not found"), std::string::npos) << said;
        EXPECT_EQ(said.find("signatures.json was not found"), std::string::npos) << said;
    }
    fs::create_directories(h.root() / "lone/bin");
    fs::copy_file(installed, h.root() / "lone/bin/Havlorn");
    // A shared-library build's copy still needs lib/havlorn to start at all.
    fs::create_directories(h.root() / "lone/lib");
    fs::create_directory_symlink(dest / p / "lib/havlorn", h.root() / "lone/lib/havlorn");
    auto lone = startUntilListening(h, h.root() / "lone/bin/Havlorn", "lone.log");
    ASSERT_EQ(::kill(lone->pid(), SIGTERM), 0);
    EXPECT_EQ(lone->wait(120), 0) << h.output("lone.log");
    const auto said = h.output("lone.log");
    EXPECT_NE(said.find("fonts were not found"), std::string::npos) << said;
    EXPECT_NE(said.find("signatures.json was not found"), std::string::npos) << said;
}
