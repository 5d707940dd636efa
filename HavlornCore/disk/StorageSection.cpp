/*
 * Writes a sidebar selection as text, with a prefix and a second name for the two kinds that carry
 * a value; a missing value falls back to a default.
 */
#include "HavlornCore/disk/StorageSection.h"

namespace havlorn {

std::string toString(const StorageSection& section) {
    switch (section.kind) {
    case StorageSection::Kind::safety:
        return "safety:" + std::string(toString(section.safety.value_or(DiskSafety::safe)));
    case StorageSection::Kind::category:
        return "category:" + std::string(toString(section.category.value_or(DiskCategory::yourFiles)));
    case StorageSection::Kind::overview:
        return "overview";
    case StorageSection::Kind::apps:
        return "apps";
    case StorageSection::Kind::orphans:
        return "orphans";
    case StorageSection::Kind::history:
        return "history";
    }
    // Reached only when kind holds no listed enumerator.
    return "overview";
}

} // namespace havlorn
