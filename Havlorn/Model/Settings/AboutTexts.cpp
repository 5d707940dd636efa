/*
 * Appends to one string without checking the version, so an empty one still gives "Version " and
 * any build id.
 */
#include "Havlorn/Model/Settings/AboutTexts.h"

namespace havlorn::AboutTexts {

std::string versionLine(std::string_view version, std::string_view buildId) {
    std::string line = "Version ";
    line += version;
    if (!buildId.empty()) {
        line += " (";
        line += buildId;
        line += ')';
    }
    return line;
}

} // namespace havlorn::AboutTexts
