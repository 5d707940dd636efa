// The line diff that the hook installers preview: every line of both texts
// once, "  " before a kept line, "+ " before an added one and "- " before a
// removed one; within one run of changes the added lines come first. Found
// with the O(ND) difference algorithm in linear space, so a settings file of
// any length costs memory in its size and time in its size times the number
// of changed lines; a diff that would cost too much (two long texts with
// little in common) settles for a longer, still correct script.
// Called by HookInstaller::diff; the splitting also by the Codex installer.
// Thread-safe: a pure function.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace havlorn::LineDiff {

// The text split at each line feed, empty pieces kept: "a\n" is "a" and "".
std::vector<std::string_view> lines(std::string_view text);

// `before` and `after` split at each line feed (a final line feed gives a
// final empty line); an empty `before` has no lines at all. The result's
// lines are joined by line feeds, without a final one.
std::string text(std::string_view before, std::string_view after);

} // namespace havlorn::LineDiff
