// The type scale of the application: point sizes of the text styles and the
// figure design the user picks ("customize.font"). The kit makes fonts from
// these; a design point is one logical pixel.
// Thread-safe: pure functions; figureDesign() reads through StoredDefaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class TextStyle {
    largeTitle,
    title,
    title2,
    title3,
    headline,
    body,
    callout,
    subheadline,
    footnote,
    caption,
    caption2
};

// 26, 22, 17, 15, 13, 13, 12, 11, 10, 10, 10.
double pointSize(TextStyle style);

enum class FigureDesign { standard, rounded, monospaced };

inline constexpr std::string_view figureDesignKey = "customize.font";

// "rounded" and "monospaced" exactly; anything else, and nothing, is standard.
FigureDesign figureDesign(const std::optional<std::string>& stored);
FigureDesign figureDesign();

} // namespace havlorn
