// The cleanup script's text, and the script run by bash with stub tools.
#include "HavlornCore/cleanup/CleanupScript.h"
#include "HavlornCore/support/TrashTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace havlorn {
namespace {

using test::fileText;
using test::writeFile;

using Action = CleanupStep::Action;

// The label doubles as id and rule ID. It is copied into those two before being moved into its own
// field; the other order would leave them with a moved-from string.
DiskItem item(std::string label, std::string path, std::uint64_t unique) {
    DiskItem i;
    i.id = i.ruleID = label;
    i.label = std::move(label);
    i.path = std::move(path);
    i.uniqueBytes = unique;
    return i;
}

CleanupStep command(DiskItem i, std::vector<std::string> argv) {
    return {std::move(i), Action::toolCommand, std::move(argv), std::nullopt, std::nullopt, 600};
}

// This is 06:13:20 UTC on 25 February 2026, or 17:13 in Sydney, where daylight time is eleven
// hours ahead.
const Timestamp now = Timestamp::fromSecondsSince1970(1772000000);

// Compares the whole text, so a changed word, space or line order in the script fails here. Time
// and zone are passed in, which keeps the "made" line the same on every machine.
TEST(CleanupScriptTest, rendersTheWholeScript) {
    CleanupPlan p;
    p.home = "/home/ann";
    // The apostrophe closes the quoted string, is written as \' and opens it again. The percent
    // sign and backslash need no change because the script prints the label through %s, not as a
    // format.
    auto project = item("it's 50% \\ done", "/home/ann/p/node_modules", 1'500'000);
    project.projectPath = "/home/ann/my p";
    // The project path makes this step run through env -C in that folder. The trash step's path
    // contains a newline, which must become a space: otherwise the rest of the path would leave
    // the comment and be read by bash as a command.
    p.steps = {command(project, {"/usr/bin/npm", "prune"}),
               {item("trash me", "/home/ann/.cache/x\ny", 2000), Action::trash, std::nullopt, std::nullopt,
                std::nullopt, 600},
               {item("no argv", "/x", 500), Action::gitWorktreePrune, std::nullopt, std::nullopt,
                std::nullopt, 900}};
    // A skipped item leaves no line in the expected text.
    p.skipped = {{item("skipped", "/skipped", 1), "In use"}};
    // The carriage return also turns into a space, so the copied command stays on its one comment
    // line.
    p.copyOnly = {{item("copy", "/c", 1), "brew cleanup\r--prune"}};
    EXPECT_EQ(CleanupScript::render(p, now, "Australia/Sydney"),
              "#!/bin/bash\n"
              "# Havlorn cleanup script, made 25 Feb 2026 17:13 AEDT\n"
              "# Review every line. Nothing runs until you press Return.\n"
              "set -u\n"
              "printf '%s\\n' 'Havlorn will run 2 steps and free about 1.5 MB.'\n"
              "read -r -p \"Press Return to run, Ctrl-C to stop. \" || exit 1\n"
              "step() { printf '\\n== %s\\n' \"$1\"; shift; \"$@\" || printf '  (this step failed, "
              "continuing)\\n'; }\n"
              "step 'it'\\''s 50% \\ done (1.5 MB)' /usr/bin/env -C '/home/ann/my p' /usr/bin/npm prune\n"
              "# Moves to the Trash are done from Havlorn, so they can be put back:\n"
              "#   ~/.cache/x y (2 KB)\n"
              "# Copy these into your own terminal (shell functions and choices Havlorn leaves to you):\n"
              "#   brew cleanup --prune\n"
              "printf '\\nDone. Havlorn re-measures on the next scan.\\n'\n"
              "read -r -p \"Press Return to close. \"\n");

    // Covers the singular "step", a size of zero, and a plan without trash or copy entries, whose
    // headings must then be absent.
    CleanupPlan one;
    one.steps = {command(item("a", "/a", 0), {"/bin/true"})};
    const auto text = CleanupScript::render(one, now, "UTC");
    EXPECT_NE(text.find("'Havlorn will run 1 step and free about 0 KB.'"), std::string::npos) << text;
    EXPECT_EQ(text.find("# Moves"), std::string::npos);
    EXPECT_EQ(text.find("# Copy"), std::string::npos);
}

TEST(CleanupScriptTest, bashRunsEachStepInItsFolderAfterReturn) {
    test::TempDir dir;
    const std::string record = (dir / "record").string();
    const std::string stub = (dir / "stub tool").string();
    // The stub appends its working directory and each argument, every one followed by '|', as one
    // line of the record. The final test sets its exit status, so it fails exactly when the first
    // argument is "fail". The space in its own path checks the quoting of the program name.
    writeFile(stub, "#!/bin/bash\nprintf '%s|' \"$PWD\" \"$@\" >> '" + record + "'\necho >> '" + record +
                        "'\n[ \"$1\" != fail ]\n");
    ::chmod(stub.c_str(), 0755);
    std::filesystem::create_directories(dir / "my project");
    CleanupPlan p;
    auto inProject = item("50% \\ done", "/x", 2000);
    inProject.projectPath = (dir / "my project").string();
    // The failing step comes first, so a record from the second proves that the script carries on.
    // "$HOME" must reach the stub as those five characters, not expanded.
    p.steps = {command(item("failing", "/f", 1), {stub, "fail"}), command(inProject, {stub, "a b", "$HOME"})};
    const std::string script = CleanupScript::write(p, (dir / "support dir/cleanup").string(), now);

    struct stat st {};
    ASSERT_EQ(::stat(script.c_str(), &st), 0);
    // Script and folder are both open to their owner alone, and the script has to be executable.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "support dir/cleanup").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::path(script).filename().string(), CleanupScript::fileName(now));

    // No Return, only the end of the input: nothing runs.
    test::ChildProcess quiet({"/bin/bash", script}, (dir / "quiet").string(), {}, std::string());
    // At the end of input the read fails and the script leaves with status 1 before its first
    // step.
    EXPECT_EQ(quiet.wait(30), 1);
    EXPECT_FALSE(std::filesystem::exists(record));

    // One newline answers the prompt to run, the other the prompt to close.
    test::ChildProcess bash({"/bin/bash", script}, (dir / "out").string(), {}, std::string("\n\n"));
    EXPECT_EQ(bash.wait(30), 0);
    // The first step has no project folder and so inherits the test's working directory; the
    // second runs in "my project". The argument "a b" arrives whole.
    EXPECT_EQ(fileText(record), std::filesystem::current_path().string() + "|fail|\n" +
                                    (dir / "my project").string() + "|a b|$HOME|\n");
    const std::string out = fileText(dir / "out");
    // The failure note follows the heading of the step that failed, and the script as a whole
    // still ended with status 0 above.
    EXPECT_NE(out.find("\n== failing (1 byte)\n  (this step failed, continuing)\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("\n== 50% \\ done (2 KB)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Done. Havlorn re-measures on the next scan."), std::string::npos) << out;
}

} // namespace
} // namespace havlorn
