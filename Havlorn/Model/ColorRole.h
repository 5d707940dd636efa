// The colours of the application by role. View models name a role (and an
// opacity) and the kit turns it into a QColor at paint time, so Model stays
// free of QtGui and one role can follow the light or dark appearance.
// Roles with a value of their own resolve here; the text levels and the
// window background come from the kit's palette.
// Thread-safe: constant tables and plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace havlorn {

enum class ColorRole {
    // From the palette: text levels and the window.
    primary,
    secondary,
    tertiary,
    quaternary,
    windowBackground,
    // Greys that follow the appearance.
    cardFill,
    cardStroke,
    track,
    hoverFill,
    // The violet of brand, accent, ghosts and left-behind rows (one colour, several roles).
    accent,
    brand,
    ghost,
    leftBehind,
    lavender,
    // Fixed colours.
    agent,
    container,
    ok,
    good,
    warn,
    danger,
    statusGreen,
    statusAmber,
    portOrange,
    // Chip texts: the design's colours in the light appearance, lighter in the
    // dark one, where the dark green and violet are unreadable.
    okText,
    agentText,
    // The platform's green of success texts (darker in the light appearance for contrast).
    systemGreen,
    // The storage palette: safety levels, disk categories and the capacity
    // bar's other-used and free space, each with a light and a dark value.
    storageSafe,
    storageReview,
    storageAgentHistory,
    storageYourFiles,
    storageBuildOutput,
    storageSafeToClear,
    storageSystemAndApps,
    storageDocker,
    storageAIModels,
    storageNotScanned,
    storageOtherUsed,
    storageFree,
};

enum class Appearance { light, dark };

struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    double alpha = 1.0;

    Rgba withAlpha(double a) const { return {r, g, b, a}; }
    bool operator==(const Rgba&) const = default;
};

// A colour as a view model hands it to the kit: a role or a fixed sRGB value,
// times an opacity.
struct ColorRef {
    std::variant<ColorRole, Rgba> base = ColorRole::primary;
    double opacity = 1.0;

    ColorRef() = default;
    ColorRef(ColorRole role, double opacity = 1.0) : base(role), opacity(opacity) {}
    ColorRef(Rgba rgba, double opacity = 1.0) : base(rgba), opacity(opacity) {}
    bool operator==(const ColorRef&) const = default;
};

// The value of a role in an appearance; nullopt for the palette's roles
// (primary to quaternary, windowBackground).
std::optional<Rgba> fixedColor(ColorRole role, Appearance appearance);

// The ink of text and symbols drawn on an opaque fill (a selected tab, a
// chosen segment): black or white, whichever stands out more from the fill,
// which is at least 4.5:1 on any fill.
Rgba inkOn(Rgba fill);

// What text needs to stand out from its ground: WCAG 2's 4.5:1.
inline constexpr double textContrast = 4.5;
// The WCAG 2 contrast of two opaque colours, 1 to 21 (alpha is ignored).
double contrastRatio(Rgba a, Rgba b);
// `colour` (opaque) as text on every one of `grounds` (opaque): itself where
// it reaches `ratio` on each, else the same hue darkened (on light grounds)
// or lightened (on dark ones) just until it does, so a status colour keeps
// its look where it already reads.
Rgba readableOn(Rgba colour, const std::vector<Rgba>& grounds, double ratio = textContrast);
// A filled button's look: the fill and the ink of its text. A light tint
// (the dark theme's violet) keeps its fill and takes near-black ink; any
// other takes white ink, its fill darkened just until the ink reads.
struct FillAndInk {
    Rgba fill;
    Rgba ink;
    bool operator==(const FillAndInk&) const = default;
};
FillAndInk filledLook(Rgba tint);

// "primary", "cardFill", ... (the case names).
std::string_view toString(ColorRole role);

} // namespace havlorn
