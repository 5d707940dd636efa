// One version for the whole project: the number in project(VERSION …) is
// what the tool prints, what the MCP server and the plan-usage request name,
// and what the package is built as.
#include "cli/support/ToolChild.h"

#include "HavlornCore/planusage/PlanUsageRequest.h"
#include "HavlornLogic/foundation/Version.h"
#include "HavlornLogic/mcp/MCPServer.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <regex>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

std::string projectVersion() {
    const std::string cmake = readWholeFile(fs::path(HAVLORN_SOURCE_DIR) / "CMakeLists.txt").value_or("");
    std::smatch m;
    if (!std::regex_search(cmake, m, std::regex(R"(project\(Havlorn VERSION ([0-9.]+))"))) return "";
    return m[1];
}

TEST(Version, EveryPlaceNamesTheProjectVersion) {
    const std::string expected = projectVersion();
    ASSERT_TRUE(std::regex_match(expected, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << expected;
    EXPECT_EQ(version, expected);
    EXPECT_EQ(MCPServer::serverVersion, expected);
    EXPECT_EQ(PlanUsageRequest::userAgent(), "Havlorn/" + expected);

    test::TempDir home;
    test::ToolChild tool({"--version"}, {{"HOME", home.path().string()}, {"PATH", "/usr/bin:/bin"}},
                         home / "stderr");
    tool.closeInput();
    EXPECT_EQ(tool.readUntil([](const std::string&) { return false; }), "havlorn " + expected + "\n");
    EXPECT_EQ(tool.wait(), 0);

    // The package configuration of the same build tree.
    const fs::path buildTree = fs::path(HAVLORN_CLI_PATH).parent_path().parent_path();
    const std::string cpack = readWholeFile(buildTree / "CPackConfig.cmake").value_or("");
    EXPECT_NE(cpack.find("set(CPACK_PACKAGE_VERSION \"" + expected + "\")"), std::string::npos);
}

} // namespace
} // namespace havlorn
