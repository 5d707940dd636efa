/*
 * Maps safety levels and disk categories to colour roles, symbol names and short labels, and
 * computes the hatch lines. The mappings are plain switches without a default case, so compilers
 * that warn about unhandled enumerators can point out a newly added one; the return after each
 * switch covers values outside the enum. The hatch is pure geometry and shares nothing with the
 * mappings.
 */
#include "Havlorn/Model/Storage/StoragePalette.h"

namespace havlorn::StoragePalette {

ColorRole color(DiskSafety safety) {
    switch (safety) {
    case DiskSafety::safe:
        return ColorRole::storageSafe;
    case DiskSafety::review:
        return ColorRole::storageReview;
    case DiskSafety::reportOnly:
        return ColorRole::secondary;
    }
    // An unknown level looks like report only, and capsuleText labels it the same way.
    return ColorRole::secondary;
}

ColorRole color(DiskCategory category) {
    switch (category) {
    case DiskCategory::agentHistory:
        return ColorRole::storageAgentHistory;
    case DiskCategory::yourFiles:
        return ColorRole::storageYourFiles;
    case DiskCategory::buildOutput:
        return ColorRole::storageBuildOutput;
    case DiskCategory::safeToClear:
        return ColorRole::storageSafeToClear;
    case DiskCategory::systemAndApps:
        return ColorRole::storageSystemAndApps;
    case DiskCategory::docker:
        return ColorRole::storageDocker;
    case DiskCategory::aiModels:
        return ColorRole::storageAIModels;
    case DiskCategory::notScanned:
        return ColorRole::storageNotScanned;
    }
    return ColorRole::storageNotScanned;
}

std::string symbolName(DiskCategory category) {
    switch (category) {
    case DiskCategory::agentHistory:
        return "bubble.left.and.text.bubble.right";
    case DiskCategory::yourFiles:
        return "folder";
    case DiskCategory::buildOutput:
        return "hammer";
    case DiskCategory::safeToClear:
        return "shippingbox";
    case DiskCategory::systemAndApps:
        return "gearshape";
    case DiskCategory::docker:
        return "cube";
    case DiskCategory::aiModels:
        return "brain";
    case DiskCategory::notScanned:
        return "questionmark.folder";
    }
    return "folder";
}

std::string symbolName(const DiskItem& item) {
    // Passing the category selects the other overload, so this does not recurse.
    return item.tool == "simctl" ? "iphone" : symbolName(item.category);
}

std::string capsuleText(DiskSafety safety) {
    switch (safety) {
    case DiskSafety::safe:
        return "Safe";
    case DiskSafety::review:
        return "Review";
    case DiskSafety::reportOnly:
        return "Report only";
    }
    return "Report only";
}

} // namespace havlorn::StoragePalette

namespace havlorn::Hatch {

std::vector<Line> lines(double x, double y, double width, double height, double spacing) {
    std::vector<Line> out;
    // A spacing of 0 or less would keep the loop below from ever ending. A height of 0 is let
    // through and gives lines of zero length.
    if (spacing <= 0 || width <= 0 || height < 0) return out;
    const double maxX = x + width;
    // For x 0, width 10, height 4 and spacing 5 the starts are -4, 1 and 6; 11 is past the right
    // edge. y grows downwards, so each line runs from y + height up to y while moving right by the
    // height.
    for (double at = x - height; at < maxX; at += spacing)
        out.push_back({at, y + height, at + height, y});
    return out;
}

} // namespace havlorn::Hatch
