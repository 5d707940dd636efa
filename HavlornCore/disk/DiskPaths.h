// Turns a rule path into an absolute one: a leading "~" becomes the home
// folder and each "{NAME}" token the folder its variable names, or the tool's
// default when the variable gives no usable (absolute) value. The scanner
// builds one per scan from the home and the environment it chose (this
// process's `environmentNames`, read by the tool locator, when lookups are
// allowed).
// Thread-safe: immutable value.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>

namespace havlorn {

class DiskPaths {
  public:
    // The token names in the order they are computed, then GOPATH, which only
    // feeds the default of {GOMODCACHE}.
    static constexpr std::array<std::string_view, 12> environmentNames = {
        "CODEX_HOME",    "CLAUDE_CONFIG_DIR", "CARGO_HOME",    "XDG_CACHE_HOME",
        "HF_HOME",       "HF_HUB_CACHE",      "OLLAMA_MODELS", "GOMODCACHE",
        "XDG_DATA_HOME", "XDG_CONFIG_HOME",   "RUSTUP_HOME",   "GOPATH"};

    DiskPaths(std::string home, const std::map<std::string, std::string>& environment);

    const std::string& home() const { return home_; }
    // Bare token name (no braces) to its folder; always every token.
    const std::map<std::string, std::string>& tokens() const { return tokens_; }

    // "~" and "~/x" expanded, then every known "{NAME}" replaced; unknown
    // braces stay as written.
    std::string resolve(std::string_view rulePath) const;

    // Whether the text starts with a known "{NAME}" token.
    static bool startsWithToken(std::string_view rulePath);

  private:
    std::string home_;
    std::map<std::string, std::string> tokens_;
};

} // namespace havlorn
