// The systemd units as shipped, checked by systemd-analyze verify with the
// program paths filled in as the build would install them.
#include "HavlornCore/support/ContinuousIntegration.h"
#include "HavlornHelper/support/HelperTestSupport.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

using namespace havlorn;
namespace fs = std::filesystem;

// Fills the two path placeholders of each unit template and writes the result to a temporary
// folder; the text checks and the verifier both work on those filled-in copies.
TEST(HelperUnits, VerifyCleanly) {
    if (!fs::exists("/usr/bin/systemd-analyze")) {
        HAVLORN_SKIP_OR_FAIL("systemd-analyze is missing");
    }
    test::TempDir dir;
    const fs::path helper = HAVLORN_HELPER_PROGRAM;
    for (const char* unit : {"havlorn-helper.socket", "havlorn-helper.service"}) {
        std::string text = test::fileText(fs::path(HAVLORN_SOURCE_DIR) / "packaging" / unit);
        // fileText gives an empty string for a file it cannot open, so a missing template stops
        // the test here.
        ASSERT_FALSE(text.empty()) << unit;
        text = std::regex_replace(text, std::regex("@HAVLORN_HELPER_PATH@"), helper.string());
        text = std::regex_replace(text, std::regex("@HAVLORN_APP_PATH@"), "/usr/bin/Havlorn");
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // it is read back.
        std::ofstream(dir / unit) << text;
    }
    const std::string service = test::fileText(dir / "havlorn-helper.service");
    EXPECT_EQ(service.find("Restart=always"), std::string::npos);
    EXPECT_NE(test::fileText(dir / "havlorn-helper.socket").find("ListenStream=/run/havlorn/helper.sock"),
              std::string::npos);

    int out = -1;
    const pid_t pid =
        test::spawnWith({"/usr/bin/systemd-analyze", "verify", (dir / "havlorn-helper.socket").string(),
                         (dir / "havlorn-helper.service").string()},
                        {}, &out, (dir / "verify.log").string());
    // spawnWith returns -1 on failure, and waitpid(-1) would wait for any child.
    ASSERT_GT(pid, 0);
    ::close(out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read after waitpid, once the verifier has finished writing its standard error.
    const std::string complaints = test::fileText(dir / "verify.log");
    // WEXITSTATUS counts only after a normal exit; death by a signal fails too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << complaints;
    // verify also warns without failing; the shipped units should draw none about themselves.
    EXPECT_EQ(complaints.find("havlorn-helper"), std::string::npos) << complaints;
}
