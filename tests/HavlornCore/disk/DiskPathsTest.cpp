/*
 * Checks how tool folders are worked out from a home path and a map of environment variables, and
 * how rule paths are resolved against them. The constructor settles a value for each token, some
 * built on others, and resolve then puts those values into rule text. The environment is passed in
 * as a map, so the results do not depend on the machine running the tests.
 */
#include "HavlornCore/disk/DiskPaths.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

const std::string kHome = "/home/u";

TEST(DiskPaths, DefaultsFromAnEmptyEnvironment) {
    const DiskPaths paths(kHome, {});
    const std::map<std::string, std::string> expected = {
        {"CODEX_HOME", "/home/u/.codex"},
        {"CLAUDE_CONFIG_DIR", "/home/u/.claude"},
        {"CARGO_HOME", "/home/u/.cargo"},
        {"XDG_CACHE_HOME", "/home/u/.cache"},
        {"HF_HOME", "/home/u/.cache/huggingface"},
        {"HF_HUB_CACHE", "/home/u/.cache/huggingface/hub"},
        {"OLLAMA_MODELS", "/home/u/.ollama/models"},
        {"GOMODCACHE", "/home/u/go/pkg/mod"},
        {"XDG_DATA_HOME", "/home/u/.local/share"},
        {"XDG_CONFIG_HOME", "/home/u/.config"},
        {"RUSTUP_HOME", "/home/u/.rustup"},
    };
    EXPECT_EQ(paths.tokens(), expected);
    // GOPATH is read from the environment but is not a token itself; it only helps to work out
    // GOMODCACHE.
    EXPECT_EQ(DiskPaths::environmentNames.back(), "GOPATH");
}

TEST(DiskPaths, VariablesAndTheirFallbacks) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string token;
        std::string value;
    };
    // A changed base carries through: XDG_CACHE_HOME moves HF_HOME, which moves HF_HUB_CACHE.
    // Values are trimmed and normalised, so /opt/./x/../cargo becomes /opt/cargo, and empty or
    // relative ones give the default. For GOPATH the first non-empty entry decides: ":/b" uses /b,
    // but "rel:/b" falls back to the default and does not go on to /b.
    for (const auto& c : std::vector<Case>{
             {{{"XDG_CACHE_HOME", "/tmp/c"}}, "HF_HOME", "/tmp/c/huggingface"},
             {{{"XDG_CACHE_HOME", "/tmp/c"}}, "HF_HUB_CACHE", "/tmp/c/huggingface/hub"},
             {{{"HF_HOME", "/models/hf"}}, "HF_HUB_CACHE", "/models/hf/hub"},
             {{{"CARGO_HOME", "  /opt/cargo/ \n"}}, "CARGO_HOME", "/opt/cargo"},
             {{{"CARGO_HOME", "/opt/./x/../cargo"}}, "CARGO_HOME", "/opt/cargo"},
             {{{"CARGO_HOME", "cargo"}}, "CARGO_HOME", "/home/u/.cargo"},
             {{{"CARGO_HOME", ""}}, "CARGO_HOME", "/home/u/.cargo"},
             {{{"GOPATH", "/a:/b"}}, "GOMODCACHE", "/a/pkg/mod"},
             {{{"GOPATH", "rel:/b"}}, "GOMODCACHE", "/home/u/go/pkg/mod"},
             {{{"GOPATH", ":/b"}}, "GOMODCACHE", "/b/pkg/mod"},
             {{{"GOPATH", "/a"}, {"GOMODCACHE", "/mods"}}, "GOMODCACHE", "/mods"},
             {{{"XDG_DATA_HOME", "/data"}}, "XDG_DATA_HOME", "/data"},
             {{{"RUSTUP_HOME", "rustup"}}, "RUSTUP_HOME", "/home/u/.rustup"},
         }) {
        EXPECT_EQ(DiskPaths(kHome, c.environment).tokens().at(c.token), c.value) << c.token;
    }
}

TEST(DiskPaths, Resolve) {
    const DiskPaths paths(kHome, {{"CARGO_HOME", "/opt/cargo"}});
    // Known tokens are replaced wherever they occur, even twice, and unknown ones stay as text,
    // GOPATH included. A tilde counts only at the start and only when alone or followed by a
    // slash.
    for (const auto& [rule, resolved] : std::vector<std::pair<std::string, std::string>>{
             {"~", "/home/u"},
             {"~/.npm/_cacache", "/home/u/.npm/_cacache"},
             {"{CARGO_HOME}/registry", "/opt/cargo/registry"},
             {"{XDG_DATA_HOME}/pnpm/store", "/home/u/.local/share/pnpm/store"},
             {"{GOPATH}/x", "{GOPATH}/x"},
             {"{NOPE}/x", "{NOPE}/x"},
             {"/var/cache/x", "/var/cache/x"},
             {"~user/x", "~user/x"},
             {"/a/~/b", "/a/~/b"},
             {"{CARGO_HOME}:{CARGO_HOME}", "/opt/cargo:/opt/cargo"},
         }) {
        EXPECT_EQ(paths.resolve(rule), resolved) << rule;
    }
}

TEST(DiskPaths, StartsWithAKnownToken) {
    // The token has to be known, closed by its brace and at the very start of the text.
    EXPECT_TRUE(DiskPaths::startsWithToken("{XDG_CACHE_HOME}/pip"));
    EXPECT_TRUE(DiskPaths::startsWithToken("{RUSTUP_HOME}"));
    EXPECT_FALSE(DiskPaths::startsWithToken("{GOPATH}/pkg"));
    EXPECT_FALSE(DiskPaths::startsWithToken("{CACHE}/pip"));
    EXPECT_FALSE(DiskPaths::startsWithToken("{XDG_CACHE_HOME"));
    EXPECT_FALSE(DiskPaths::startsWithToken("x{XDG_CACHE_HOME}"));
}

} // namespace
} // namespace havlorn
