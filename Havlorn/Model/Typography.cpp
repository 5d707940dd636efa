/*
 * Maps text styles to point sizes and the stored font choice to a figure design, which is read
 * anew at each call.
 */
#include "Havlorn/Model/Typography.h"

#include "Havlorn/Model/StoredDefaults.h"

namespace havlorn {

double pointSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26;
    case TextStyle::title:
        return 22;
    case TextStyle::title2:
        return 17;
    case TextStyle::title3:
        return 15;
    case TextStyle::headline:
        return 13;
    case TextStyle::body:
        return 13;
    case TextStyle::callout:
        return 12;
    case TextStyle::subheadline:
        return 11;
    case TextStyle::footnote:
        return 10;
    case TextStyle::caption:
        return 10;
    case TextStyle::caption2:
        return 10;
    }
    // Reached only by a value outside the enumerators; it gets the body size.
    return 13;
}

FigureDesign figureDesign(const std::optional<std::string>& stored) {
    // An optional without a value equals no string, so a missing setting falls through to
    // standard.
    if (stored == "rounded") return FigureDesign::rounded;
    if (stored == "monospaced") return FigureDesign::monospaced;
    return FigureDesign::standard;
}

FigureDesign figureDesign() { return figureDesign(storedDefaults::readString(figureDesignKey)); }

} // namespace havlorn
