// The command line a storage item shows and copies: quoting of each word
// (a pasted line must run one command, never two), "~" paths, masking, and
// the texts of items without a command.
#include "Havlorn/Model/Storage/CommandPreview.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

TEST(QuoteForPreview, QuotesExactlyTheWordsAShellWouldReadOtherwise) {
    const struct {
        std::string word;
        std::string shown;
    } cases[] = {
        {"", "''"},
        {"--force", "--force"},
        {"a=b,c:d/e.f+g", "a=b,c:d/e.f+g"},
        {"~/code/web", "~/code/web"},
        {"~/My Projects", "~/'My Projects'"},
        {"~/", "~/''"},
        {"~", "'~'"},
        {"a*b", "'a*b'"},
        {"it's", "'it'\\''s'"},
        {"~/it's here", "~/'it'\\''s here'"},
        {"$(rm -rf x)", "'$(rm -rf x)'"},
        // Control characters end a command or hide text in a terminal.
        {"a\nrm -rf ~", "'a\nrm -rf ~'"},
        {"a\tb", "'a\tb'"},
        {"a\rb", "'a\rb'"},
        {"a\x1b[2Jb", "'a\x1b[2Jb'"},
        {"a\x7f", "'a\x7f'"},
        {std::string("a\0b", 3), std::string("'a\0b'", 5)},
        {"~/x\ny", "~/'x\ny'"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quoteForPreview(c.word), c.shown) << testing::PrintToString(c.word);
}

DiskItem itemWith(CleanAction::Kind kind, std::string path) {
    DiskItem item;
    item.ruleID = "rule";
    item.path = std::move(path);
    item.clean.kind = kind;
    item.ifRemoved = "Rebuilt on the next install.";
    return item;
}

TEST(CommandPreview, ShowsWhatCleaningTheItemWouldDo) {
    const std::string home = "/home/dev";
    const std::string gitPrefix = "git -c core.hooksPath=/dev/null -c core.fsmonitor=false -C ";

    DiskItem worktree = itemWith(CleanAction::Kind::gitWorktreeRemove, home + "/code/web-fix");
    worktree.mainRepoPath = home + "/code/web";
    DiskItem spaced = itemWith(CleanAction::Kind::gitWorktreeRemove, home + "/My Code/it's");
    spaced.mainRepoPath = home;
    DiskItem outside = itemWith(CleanAction::Kind::gitWorktreeRemove, "/srv/web fix");
    outside.mainRepoPath = "/srv/web";
    DiskItem newline = itemWith(CleanAction::Kind::gitWorktreeRemove, home + "/w\nreboot");
    newline.mainRepoPath = home + "/r";
    DiskItem tool = itemWith(CleanAction::Kind::toolCommand, home + "/.cache/x");
    tool.clean.argv =
        std::vector<std::string>{"tool", "--token", "ghp_abcdefghijklmnopqrstuvwxyz0123456789", "{path}"};
    DiskItem trash = itemWith(CleanAction::Kind::trash, home + "/My Stuff/node_modules");
    DiskItem none = itemWith(CleanAction::Kind::none, home + "/x");

    const struct {
        const char* name;
        DiskItem item;
        std::string preview;
    } cases[] = {
        {"repo in home", worktree, gitPrefix + "~/code/web worktree remove ~/code/web-fix"},
        {"quote and space, home itself", spaced, gitPrefix + "'~' worktree remove ~/'My Code/it'\\''s'"},
        {"outside home", outside, gitPrefix + "/srv/web worktree remove '/srv/web fix'"},
        {"line feed in a name", newline, gitPrefix + "~/r worktree remove ~/'w\nreboot'"},
        {"secret masked", tool, "tool --token \u2022\u2022\u2022 ~/.cache/x"},
        {"trash", trash, "Move to Trash: ~/My Stuff/node_modules"},
        {"no action", none, "Rebuilt on the next install."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(commandPreview(c.item, home), c.preview) << c.name;
}

} // namespace
} // namespace havlorn
