// Where a shipped file is looked for: the variable (empty counts as unset,
// relative from the current folder), then the installed prefix, then beside
// the resolved program.
#include "HavlornLogic/foundation/ProgramFiles.h"

#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace havlorn {
namespace {

namespace fs = std::filesystem;

folders::EnvLookup lookup(std::map<std::string, std::string> values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(ProgramFilesTest, CandidatesInOrder) {
    test::TempDir dir;
    const fs::path root = fs::canonical(dir.path());
    fs::create_directories(root / "prefix/bin");
    std::ofstream(root / "prefix/bin/havlorn") << "";
    fs::create_symlink(root / "prefix/bin/havlorn", root / "link");
    const fs::path installed = root / "prefix/share/havlorn/rules.json";
    const fs::path beside = root / "prefix/bin/rules.json";
    const std::vector<fs::path> shipped{installed, beside};
    const auto with = [&](std::vector<fs::path> first) {
        first.insert(first.end(), shipped.begin(), shipped.end());
        return first;
    };
    struct Case {
        const char* what;
        fs::path executable;
        const char* variable;
        std::map<std::string, std::string> env;
        std::vector<fs::path> expected;
    } cases[] = {
        {"unset", root / "prefix/bin/havlorn", "RULES", {}, shipped},
        {"set but empty is unset", root / "prefix/bin/havlorn", "RULES", {{"RULES", ""}}, shipped},
        {"set",
         root / "prefix/bin/havlorn",
         "RULES",
         {{"RULES", "/etc/rules.json"}},
         with({"/etc/rules.json"})},
        {"relative: from the current folder",
         root / "prefix/bin/havlorn",
         "RULES",
         {{"RULES", "r.json"}},
         with({fs::current_path() / "r.json"})},
        {"no variable asked for",
         root / "prefix/bin/havlorn",
         nullptr,
         {{"RULES", "/etc/rules.json"}},
         shipped},
        {"a link to the program: the real one's folder", root / "link", "RULES", {}, shipped},
        {"no program known: the variable alone",
         fs::path(),
         "RULES",
         {{"RULES", "/etc/rules.json"}},
         {"/etc/rules.json"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(programFiles::candidates(c.executable, "rules.json", c.variable, lookup(c.env)), c.expected)
            << c.what;
}

TEST(ProgramFilesTest, RunningProgramIsThisTest) {
    const auto program = programFiles::runningProgram();
    EXPECT_TRUE(program.is_absolute()) << program;
    EXPECT_TRUE(fs::equivalent(program, "/proc/self/exe"));
}

} // namespace
} // namespace havlorn
