/*
 * Cuts a note into pieces at each space, tests every piece and joins the results again. A piece
 * that names a secret flag hides either its own value or the piece after it; another piece is
 * hidden when it has the shape of a long token. The flag test runs before the token test, so the
 * flag's name stays readable while its value is masked.
 */
#include "HavlornLogic/mcp/MCPText.h"

#include "HavlornLogic/foundation/Text.h"

#include <algorithm>
#include <vector>

namespace havlorn::MCPText {

namespace {

bool isSensitive(const std::string& name) {
    return std::find(sensitiveFlagNames.begin(), sensitiveFlagNames.end(), name) != sensitiveFlagNames.end();
}

bool looksLikeToken(std::string_view piece) {
    if (piece.size() < 32) return false; // fewer bytes can never make 32 characters
    const std::u32string scalars = text::toUtf32(piece);
    const bool allowed = std::all_of(scalars.begin(), scalars.end(), [](char32_t c) {
        return text::isAlphanumeric(c) || c == U'+' || c == U'/' || c == U'=' || c == U'_' || c == U'-';
    });
    // Length is counted in user-perceived characters, so multi-byte letters do not reach 32 early.
    return allowed && text::graphemeCount(piece) >= 32;
}

} // namespace

std::optional<std::string> flagName(std::string_view piece) {
    if (!piece.starts_with('-')) return std::nullopt;
    std::string_view rest = piece;
    while (rest.starts_with('-'))
        rest.remove_prefix(1);
    std::string_view name;
    // "--=Token" carries its name after the equals sign and gives "token"; otherwise the name ends
    // at the first equals sign or at the end of the piece.
    if (rest.starts_with('=')) {
        name = rest.substr(1);
    } else {
        name = rest.substr(0, rest.find('='));
    }
    if (name.empty()) return std::nullopt;
    return text::lowercased(name);
}

std::string redact(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (;;) {
        // Two spaces in a row yield an empty piece, so "a  b" becomes "a", "", "b" and joins back
        // unchanged.
        const auto space = text.find(' ', from);
        pieces.push_back(
            text.substr(from, space == std::string_view::npos ? std::string_view::npos : space - from));
        if (space == std::string_view::npos) break;
        from = space + 1;
    }

    std::string out;
    out.reserve(text.size());
    bool maskNext = false;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.push_back(' ');
        const std::string_view piece = pieces[i];
        // Comes before the flag test, so a value that starts with a dash is masked and not read as
        // another flag.
        if (maskNext) {
            out += mask;
            maskNext = false;
            continue;
        }
        const auto name = flagName(piece);
        if (name && isSensitive(*name)) {
            const auto eq = piece.find('=');
            if (eq != std::string_view::npos) {
                out += piece.substr(0, eq + 1);
                out += mask;
            } else {
                out += piece;
                maskNext = true;
            }
            continue;
        }
        if (looksLikeToken(piece)) {
            out += mask;
        } else {
            out += piece;
        }
    }
    return out;
}

} // namespace havlorn::MCPText
