// Symbol names (the design's names, "exclamationmark.triangle.fill", "cpu")
// to the SVG files compiled into the kit: a subset of Breeze's 16-px
// monochrome icons (LGPL-3+, its copyright file beside them) and our own
// drawings for what Breeze lacks, the tray glyph and the app icon among them.
// Themes are never asked: the same pixels on every desktop.
// Thread-safe: a constant table.
#pragma once

#include <QString>

#include <optional>
#include <span>
#include <string_view>

namespace havlorn::SymbolTable {

struct Entry {
    std::string_view name;
    std::string_view file; // below the ":/symbols/" resource folder
    bool tinted = true;    // false for the full-colour app icon
};

std::span<const Entry> entries();
const Entry* find(std::string_view name);
// ":/symbols/own/xmark.svg"; nullopt for an unknown name.
std::optional<QString> resourcePath(std::string_view name);

// What an unknown name draws.
inline constexpr std::string_view fallback = "questionmark.circle";
inline constexpr std::string_view appIcon = "havlorn.app";
inline constexpr std::string_view trayGlyph = "havlorn";

} // namespace havlorn::SymbolTable
