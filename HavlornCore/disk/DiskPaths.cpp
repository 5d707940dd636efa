/*
 * Works out where each tool keeps its files and puts those folders into rule paths. The
 * constructor fills the token map once, taking each environment value if it is usable and a
 * default otherwise, and some defaults build on tokens set before them. After that resolve only
 * reads the map, and startsWithToken needs no instance because it checks names alone.
 */
#include "HavlornCore/disk/DiskPaths.h"

#include "HavlornCore/devservices/RepoResolver.h"
#include "HavlornCore/disk/HomePath.h"
#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <optional>

namespace havlorn {
namespace {

// A trimmed absolute value, normalised; anything else is no usable value.
std::optional<std::string> usable(const std::map<std::string, std::string>& environment,
                                  const std::string& name) {
    const auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    const std::string trimmed = text::trimWhitespaceAndNewlines(it->second);
    // A relative value would depend on the working directory, so it is ignored and the default
    // applies.
    if (!trimmed.starts_with('/')) return std::nullopt;
    return RepoResolver::standardize(trimmed, "");
}

// GOPATH may be a colon-separated list. Empty pieces are skipped, so ":/a:/b" gives "/a", but
// "rel:/b" falls back to go in the home folder because its first real piece is not absolute.
std::string goPath(const std::map<std::string, std::string>& environment, const std::string& home) {
    const auto it = environment.find("GOPATH");
    if (it != environment.end()) {
        std::string_view rest = it->second;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            const std::string_view piece = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (piece.empty()) continue;
            if (piece.starts_with('/')) return std::string(piece);
            break; // only the first piece counts
        }
    }
    return home + "/go";
}

} // namespace

DiskPaths::DiskPaths(std::string home, const std::map<std::string, std::string>& environment)
    : home_(std::move(home)) {
    // Stores the token and returns its final value, so that later defaults can follow an override.
    const auto set = [&](const std::string& name, std::string fallback) {
        tokens_[name] = usable(environment, name).value_or(std::move(fallback));
        return tokens_[name];
    };
    set("CODEX_HOME", home_ + "/.codex");
    set("CLAUDE_CONFIG_DIR", home_ + "/.claude");
    set("CARGO_HOME", home_ + "/.cargo");
    // Order matters from here to HF_HUB_CACHE. With only XDG_CACHE_HOME=/data/cache set, HF_HOME
    // becomes /data/cache/huggingface and the hub cache /data/cache/huggingface/hub.
    const std::string cache = set("XDG_CACHE_HOME", home_ + "/.cache");
    const std::string hfHome = set("HF_HOME", cache + "/huggingface");
    set("HF_HUB_CACHE", hfHome + "/hub");
    set("OLLAMA_MODELS", home_ + "/.ollama/models");
    set("GOMODCACHE", goPath(environment, home_) + "/pkg/mod");
    set("XDG_DATA_HOME", home_ + "/.local/share");
    set("XDG_CONFIG_HOME", home_ + "/.config");
    set("RUSTUP_HOME", home_ + "/.rustup");
}

std::string DiskPaths::resolve(std::string_view rulePath) const {
    std::string result = HomePath::expand(rulePath, home_);
    for (const auto& [name, value] : tokens_) {
        const std::string token = "{" + name + "}";
        // The search resumes after the inserted value, so a folder whose name contains its own
        // token cannot cause an endless loop.
        for (std::size_t at = result.find(token); at != std::string::npos;
             at = result.find(token, at + value.size()))
            result.replace(at, token.size(), value);
    }
    return result;
}

bool DiskPaths::startsWithToken(std::string_view rulePath) {
    if (!rulePath.starts_with('{')) return false;
    const auto close = rulePath.find('}');
    if (close == std::string_view::npos) return false;
    const std::string_view name = rulePath.substr(1, close - 1);
    // GOPATH is listed as an environment name but has no entry in the token map, so resolve would
    // leave "{GOPATH}" unfilled.
    return name != "GOPATH" &&
           std::find(environmentNames.begin(), environmentNames.end(), name) != environmentNames.end();
}

} // namespace havlorn
