// SecretMasker: hides credentials in command lines and in free text before
// they are shown, logged, put into an alert or handed to an assistant. Works
// word by word, so what is masked stays readable. In every word: values of
// secret flags (--token x, --api-key=x), KEY=value and key:value words whose
// key has a secret's name as a word of its own (API_KEY, dbPassword; not
// MONKEY or AUTHOR; "password: x" masks the next word), the credential after
// "Bearer" or "Basic" (not a plain word: "Basic idea" stays), the password
// of a URL (scheme://user:•••@host), JSON
// web tokens, cloud access key ids (AKIA…), and long runs that look like
// tokens (32+ characters of [A-Za-z0-9+_=-] holding a letter and a digit)
// become the mask text. Free text (a note an agent writes) also hides the
// body of PEM blocks, long base64 runs holding "/", which command lines
// keep because paths look the same, and every word of 32+ characters made
// only of letters and numbers of any script and + / = _ - (a key of letters
// alone too).
// Callers: every place that shows or stores a command line (session scan,
// ghost labels, watchdog alerts, kill log, CLI) and the MCP quit-request note.
// Thread-safe: pure functions.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn::SecretMasker {

// Three U+2022 BULLET characters.
inline constexpr std::string_view maskText = "\u2022\u2022\u2022";
inline constexpr std::size_t tokenMinimumLength = 32;

std::span<const std::string_view> secretFlagNames();
std::span<const std::string_view> secretKeyWords();

// One output word per input word, same order; an element holding spaces (an
// sh -c script) is masked piece by piece and re-joined with single spaces.
std::vector<std::string> mask(const std::vector<std::string>& argv);
// Splits at spaces (runs collapse), masks, re-joins with single spaces.
std::string maskCommandLine(std::string_view commandLine);
// Free text: white space and line breaks stay exactly as written. Masking
// masked text changes nothing.
std::string maskFreeText(std::string_view text);

// The steps, exposed for tests.
std::optional<std::string> flagName(std::string_view word);
bool isSecretFlag(std::string_view name);
std::vector<std::string> maskWords(const std::vector<std::string>& words);
std::string maskLongTokens(std::string_view word);

} // namespace havlorn::SecretMasker
