// Clean command arguments: placeholder filling, refused values, worktree
// commands and Hugging Face repository ids.
#include "HavlornCore/disk/DiskItemCommand.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

using Argv = std::optional<std::vector<std::string>>;

// Leaves projectPath and mainRepoPath unset, so a case that needs either one shows the fallback or
// the refusal.
DiskItem commandItem(std::string path, std::vector<std::string> argv,
                     CleanAction::Kind kind = CleanAction::Kind::toolCommand) {
    DiskItem item;
    item.path = std::move(path);
    item.clean.kind = kind;
    item.clean.argv = std::move(argv);
    return item;
}

TEST(DiskItemCommand, ToolCommandsFillAndRefuse) {
    // {name} is filled with the last path component, here the device's id.
    const std::string sim = "/home/me/Library/Devices/1F2E3D4C-0000-1111-2222-333344445555";
    // Each case fills the placeholders of one argument list. A refused value voids the whole
    // command, not just the argument: a wildcard, a control character or a reserved word such as
    // "booted" in any letter case gives no command at all. An option joined to a placeholder, as
    // in --dir={path}, is refused too, while plain options pass.
    struct Case {
        const char* name;
        DiskItem item;
        // std::nullopt means there is no command, which differs from an empty list: an item with
        // an empty argv yields an empty command.
        Argv expected;
    } cases[] = {
        {"name last", commandItem(sim, {"xcrun", "simctl", "delete", "{name}"}),
         Argv{{"xcrun", "simctl", "delete", "1F2E3D4C-0000-1111-2222-333344445555"}}},
        {"booted in any case", commandItem("/x/BoOtEd", {"tool", "delete", "{name}"}), std::nullopt},
        {"repo absent is empty", commandItem("/x/wt", {"git", "-C", "{repo}", "status"}), std::nullopt},
        {"option joined to a placeholder", commandItem("/x/y", {"tool", "--dir={path}"}), std::nullopt},
        {"option without a placeholder passes", commandItem("/x/y", {"tool", "--all", "-f", "{path}"}),
         Argv{{"tool", "--all", "-f", "/x/y"}}},
        {"unknown braces stay", commandItem("/x/y", {"tool", "{other}", "{path}"}), Argv{{"tool", "{other}", "/x/y"}}},
        {"project falls back to the parent", commandItem("/p/q/node_modules", {"npm", "--prefix", "{project}"}),
         Argv{{"npm", "--prefix", "/p/q"}}},
        {"wildcard name", commandItem("/x/*", {"rm", "{name}"}), std::nullopt},
        {"line feed", commandItem("/x/a\nb", {"rm", "{path}"}), std::nullopt},
        {"NUL", commandItem(std::string("/x/a\0b", 6), {"rm", "{path}"}), std::nullopt},
        {"empty argv", commandItem("/x", {}), Argv{std::vector<std::string>{}}},
        {"copy only", commandItem("/r/toolchains/stable-x86_64", {"rustup", "toolchain", "uninstall", "{name}"},
                                  CleanAction::Kind::copyOnly),
         Argv{{"rustup", "toolchain", "uninstall", "stable-x86_64"}}},
        {"hf repo id", commandItem("/h/hub/models--org--model-name", {"hf", "delete", "{hfRepoID}"}),
         Argv{{"hf", "delete", "org/model-name"}}},
        {"hf repo id falls back to the name", commandItem("/h/hub/models--two", {"hf", "delete", "{hfRepoID}"}),
         Argv{{"hf", "delete", "models--two"}}},
        {"a value holding placeholder text is not filled again", commandItem("/x/{path}", {"echo", "{name}"}),
         Argv{{"echo", "{path}"}}},
        {"trash has no command", commandItem("/x", {"a"}, CleanAction::Kind::trash), std::nullopt},
        {"none has no command", commandItem("/x", {"a"}, CleanAction::Kind::none), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandArgv(c.item), c.expected) << c.name;

    // An argv that is absent, as opposed to empty, gives no command.
    DiskItem noArgv = commandItem("/x", {});
    noArgv.clean.argv.reset();
    EXPECT_EQ(commandArgv(noArgv), std::nullopt);
    // A set projectPath fills {project}; without one the item's parent folder is used. Text after
    // the placeholder is kept, which gives /p/q/Cargo.toml.
    DiskItem withProject = commandItem("/p/q/target", {"cargo", "clean", "--manifest-path", "{project}/Cargo.toml"});
    withProject.projectPath = "/p/q";
    EXPECT_EQ(commandArgv(withProject), (Argv{{"cargo", "clean", "--manifest-path", "/p/q/Cargo.toml"}}));
}

TEST(DiskItemCommand, WorktreeCommands) {
    // Worktree actions ignore the item's argv, empty here, and build a git command of their own.
    // Git has to run in the main repository, so there is no command until mainRepoPath is set.
    DiskItem remove = commandItem("/src/wt", {}, CleanAction::Kind::gitWorktreeRemove);
    DiskItem prune = commandItem("/src/gone", {}, CleanAction::Kind::gitWorktreePrune);
    EXPECT_EQ(commandArgv(remove), std::nullopt);
    EXPECT_EQ(commandArgv(prune), std::nullopt);
    remove.mainRepoPath = prune.mainRepoPath = "/src/main";
    // The two -c settings stop git from running hooks or a file-system monitor program that the
    // repository's own configuration names.
    EXPECT_EQ(commandArgv(remove), (Argv{{"git", "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "-C",
                                          "/src/main", "worktree", "remove", "/src/wt"}}));
    // Prune takes no folder argument, because git itself looks for worktree records whose folders
    // are gone.
    EXPECT_EQ(commandArgv(prune), (Argv{{"git", "-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false", "-C",
                                         "/src/main", "worktree", "prune"}}));
}

TEST(DiskItemCommand, SafeValuesAndRepoIDs) {
    // Reserved words are refused in any letter case, as are the empty string, anything starting
    // with a dash and text with a line feed.
    for (const char* refused : {"", "-", "--", "*", "ALL", "Unavailable", "-rf", "a\nb"})
        EXPECT_FALSE(isSafeValue(refused)) << refused;
    // A reserved word counts only as the whole value, so "allx" and "/all" pass.
    for (const char* fine : {"allx", "/all", "booted2", "{x}", "name with space"})
        EXPECT_TRUE(isSafeValue(fine)) << fine;
    // The kind prefix is dropped and each remaining "--" becomes a slash.
    EXPECT_EQ(hfRepoID("datasets--org--a--b"), "org/a/b");
    EXPECT_EQ(hfRepoID("spaces--org----x"), "org//x"); // empty parts kept
    // A repository id needs a known prefix and at least two parts after it, otherwise there is
    // none and the command falls back to the folder name.
    EXPECT_EQ(hfRepoID("models--only"), std::nullopt);
    EXPECT_EQ(hfRepoID("weights--org--name"), std::nullopt);
}

} // namespace
} // namespace havlorn
