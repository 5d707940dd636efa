/*
 * Holds the fixed colours behind the colour roles and the arithmetic that keeps text readable on
 * them. Everything about legibility rests on luminance: contrastRatio compares two of them,
 * readableOn shifts a colour until that ratio is met, and filledLook uses both to pair a fill with
 * its ink. fixedColor and toString are plain lookups by role, and a new role needs a case in each.
 * The functions share only constants, so they can be called in any order.
 */
#include "Havlorn/Model/ColorRole.h"

#include <algorithm>
#include <cmath>

namespace havlorn {

namespace {

constexpr Rgba violetLight{139, 123, 255, 1.0};
constexpr Rgba violetDark{198, 184, 255, 1.0};
constexpr Rgba black{0, 0, 0, 1.0};
constexpr Rgba white{255, 255, 255, 1.0};

// A translucent veil and not a solid grey: black over light surfaces, white over dark ones, so
// whatever lies below shows through.
Rgba grey(Appearance a, double lightAlpha, double darkAlpha) {
    return a == Appearance::dark ? white.withAlpha(darkAlpha) : black.withAlpha(lightAlpha);
}

// Relative luminance of an sRGB colour, 0 for black to 1 for white.
double luminance(Rgba c) {
    // Undoes the sRGB curve, since channel values are not proportional to light. Dark values take
    // the straight part of the curve and the rest the power part.
    const auto linear = [](std::uint8_t channel) {
        const double v = channel / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, with green counting most and blue least. Alpha is not looked at, so
    // a translucent colour is measured as if it were opaque.
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

} // namespace

// The switch-over lies at a luminance of about 0.179. A grey of 128 has about 0.216 and gets black
// ink; a grey of 100 has about 0.127 and gets white.
Rgba inkOn(Rgba fill) {
    // Black and white stand out equally where (L + 0.05)² = 1.05 × 0.05.
    return luminance(fill) > std::sqrt(1.05 * 0.05) - 0.05 ? black : white;
}

// The order of the arguments doesn't matter, as the lighter one always goes on top. The result
// runs from 1 for equal luminance to 21 for black on white (1.05 / 0.05).
double contrastRatio(Rgba a, Rgba b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgba readableOn(Rgba colour, const std::vector<Rgba>& grounds, double ratio) {
    colour.alpha = 1.0;
    const auto reads = [&](Rgba c) {
        return std::all_of(grounds.begin(), grounds.end(),
                           [&](Rgba g) { return contrastRatio(c, g) >= ratio; });
    };
    // A colour that already reads on every ground comes back unchanged except for its alpha, now
    // 1. Without grounds there is nothing to measure against.
    if (grounds.empty() || reads(colour)) return colour;
    double lightest = 0;
    for (const Rgba& g : grounds)
        lightest = std::max(lightest, luminance(g));
    // Text goes away from its grounds: darker on light ones, lighter on dark ones.
    const bool darken = lightest > 0.18;
    const auto channel = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    Rgba out = colour;
    // Moves in steps of one percent towards black or white and stops at the first that reads on
    // every ground, so the hue changes as little as needed. Step 100 is pure black or white, which
    // is returned even if the ratio is still not met.
    for (int step = 1; step <= 100 && !reads(out); ++step) {
        const double t = step / 100.0;
        // Mixes from the original colour each time, so the steps don't compound. At step 25 a
        // channel of 200 becomes 150 when darkening and 214 when lightening.
        const auto move = [&](std::uint8_t c) { return channel(darken ? c * (1 - t) : c + (255 - c) * t); };
        out = {move(colour.r), move(colour.g), move(colour.b), 1.0};
    }
    return out;
}

FillAndInk filledLook(Rgba tint) {
    tint.alpha = 1.0;
    constexpr Rgba darkInk{20, 16, 40, 1.0};
    const int hi = std::max({tint.r, tint.g, tint.b}), lo = std::min({tint.r, tint.g, tint.b});
    // (hi + lo) / 510 is the HSL lightness from 0 to 1. A tint of 198, 184, 255 gives 439 / 510 =
    // 0.86 and keeps its colour under dark ink if the contrast suffices. One of 126, 58, 214 gives
    // 0.53, so it takes white ink and is darkened as far as white needs.
    if ((hi + lo) / 510.0 > 0.7 && contrastRatio(tint, darkInk) >= textContrast) return {tint, darkInk};
    return {readableOn(tint, {white}), white};
}

std::optional<Rgba> fixedColor(ColorRole role, Appearance a) {
    const bool dark = a == Appearance::dark;
    switch (role) {
    case ColorRole::primary:
    case ColorRole::secondary:
    case ColorRole::tertiary:
    case ColorRole::quaternary:
    case ColorRole::windowBackground:
        // These roles have no fixed colour, so callers must be ready for an empty result.
        return std::nullopt;
    case ColorRole::cardFill:
        return grey(a, 0.035, 0.05);
    case ColorRole::cardStroke:
        return grey(a, 0.08, 0.08);
    case ColorRole::track:
        return grey(a, 0.07, 0.10);
    case ColorRole::hoverFill:
        return grey(a, 0.07, 0.10);
    case ColorRole::accent:
    case ColorRole::brand:
    case ColorRole::ghost:
    case ColorRole::leftBehind:
    case ColorRole::lavender:
        // Five roles share one violet pair; changing it recolours all of them.
        return dark ? violetDark : violetLight;
    case ColorRole::agent:
        return Rgba{126, 58, 214, 1.0};
    case ColorRole::container:
        return Rgba{8, 145, 178, 1.0};
    case ColorRole::ok:
    case ColorRole::good:
        return Rgba{47, 168, 58, 1.0};
    case ColorRole::warn:
        return Rgba{232, 116, 61, 1.0};
    case ColorRole::danger:
        return Rgba{232, 70, 61, 1.0};
    case ColorRole::statusGreen:
        return Rgba{50, 215, 75, 1.0};
    case ColorRole::statusAmber:
        return Rgba{255, 179, 64, 1.0};
    case ColorRole::portOrange:
        return Rgba{212, 98, 43, 1.0};
    case ColorRole::okText:
        // Unlike ok, which is the same in both appearances, the text variant is lighter on dark
        // and darker on light.
        return dark ? Rgba{92, 196, 104, 1.0} : Rgba{42, 138, 53, 1.0};
    case ColorRole::agentText:
        return dark ? Rgba{183, 148, 240, 1.0} : Rgba{126, 58, 214, 1.0};
    case ColorRole::systemGreen:
        return dark ? Rgba{48, 209, 88, 1.0} : Rgba{36, 138, 61, 1.0};
    case ColorRole::storageSafe:
        return dark ? Rgba{79, 217, 143, 1.0} : Rgba{35, 163, 91, 1.0};
    case ColorRole::storageReview:
        return dark ? Rgba{255, 179, 92, 1.0} : Rgba{217, 130, 43, 1.0};
    case ColorRole::storageAgentHistory:
        return dark ? Rgba{181, 157, 255, 1.0} : Rgba{155, 123, 244, 1.0};
    case ColorRole::storageYourFiles:
        return dark ? Rgba{230, 193, 126, 1.0} : Rgba{214, 167, 88, 1.0};
    case ColorRole::storageBuildOutput:
        return dark ? Rgba{111, 166, 255, 1.0} : Rgba{76, 141, 246, 1.0};
    case ColorRole::storageSafeToClear:
        return dark ? Rgba{79, 217, 143, 1.0} : Rgba{52, 193, 122, 1.0};
    case ColorRole::storageSystemAndApps:
        return dark ? Rgba{169, 175, 185, 1.0} : Rgba{142, 148, 158, 1.0};
    case ColorRole::storageDocker:
        return dark ? Rgba{62, 211, 201, 1.0} : Rgba{31, 181, 174, 1.0};
    case ColorRole::storageAIModels:
        return dark ? Rgba{255, 141, 134, 1.0} : Rgba{242, 112, 106, 1.0};
    // The storage colours above get lighter in the dark appearance, while this one and the next
    // two get darker: storageFree goes from 230, 231, 234 to 58, 60, 66.
    case ColorRole::storageNotScanned:
        return dark ? Rgba{94, 97, 106, 1.0} : Rgba{200, 202, 208, 1.0};
    case ColorRole::storageOtherUsed:
        return dark ? Rgba{107, 111, 120, 1.0} : Rgba{184, 187, 194, 1.0};
    case ColorRole::storageFree:
        return dark ? Rgba{58, 60, 66, 1.0} : Rgba{230, 231, 234, 1.0};
    }
    // The switch has no default, so a compiler can warn about a role without a case. Only a value
    // outside the enumerators gets here.
    return std::nullopt;
}

// Each name is the enumerator's own spelling, and roles that share a colour, such as ok and good,
// still have separate names. A value outside the enumerators reads as "primary".
std::string_view toString(ColorRole role) {
    switch (role) {
    case ColorRole::primary:
        return "primary";
    case ColorRole::secondary:
        return "secondary";
    case ColorRole::tertiary:
        return "tertiary";
    case ColorRole::quaternary:
        return "quaternary";
    case ColorRole::windowBackground:
        return "windowBackground";
    case ColorRole::cardFill:
        return "cardFill";
    case ColorRole::cardStroke:
        return "cardStroke";
    case ColorRole::track:
        return "track";
    case ColorRole::hoverFill:
        return "hoverFill";
    case ColorRole::accent:
        return "accent";
    case ColorRole::brand:
        return "brand";
    case ColorRole::ghost:
        return "ghost";
    case ColorRole::leftBehind:
        return "leftBehind";
    case ColorRole::lavender:
        return "lavender";
    case ColorRole::agent:
        return "agent";
    case ColorRole::container:
        return "container";
    case ColorRole::ok:
        return "ok";
    case ColorRole::good:
        return "good";
    case ColorRole::warn:
        return "warn";
    case ColorRole::danger:
        return "danger";
    case ColorRole::statusGreen:
        return "statusGreen";
    case ColorRole::statusAmber:
        return "statusAmber";
    case ColorRole::portOrange:
        return "portOrange";
    case ColorRole::okText:
        return "okText";
    case ColorRole::agentText:
        return "agentText";
    case ColorRole::systemGreen:
        return "systemGreen";
    case ColorRole::storageSafe:
        return "storageSafe";
    case ColorRole::storageReview:
        return "storageReview";
    case ColorRole::storageAgentHistory:
        return "storageAgentHistory";
    case ColorRole::storageYourFiles:
        return "storageYourFiles";
    case ColorRole::storageBuildOutput:
        return "storageBuildOutput";
    case ColorRole::storageSafeToClear:
        return "storageSafeToClear";
    case ColorRole::storageSystemAndApps:
        return "storageSystemAndApps";
    case ColorRole::storageDocker:
        return "storageDocker";
    case ColorRole::storageAIModels:
        return "storageAIModels";
    case ColorRole::storageNotScanned:
        return "storageNotScanned";
    case ColorRole::storageOtherUsed:
        return "storageOtherUsed";
    case ColorRole::storageFree:
        return "storageFree";
    }
    return "primary";
}

} // namespace havlorn
