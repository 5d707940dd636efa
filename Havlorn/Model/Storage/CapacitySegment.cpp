/*
 * Splits a disk scan, and the volume's figures if known, into coloured stretches, then turns that
 * list into bar widths and texts. The functions in CapacityBarGeometry take the list as segments
 * returns it, so the order set there is also the order on screen and in the spoken value. Widths
 * line up with the segments by index, including those that have no bytes.
 */
#include "Havlorn/Model/Storage/CapacitySegment.h"

#include "Havlorn/Model/Storage/StoragePalette.h"
#include "HavlornCore/disk/DiskSize.h"

#include <algorithm>
#include <map>

namespace havlorn {

std::vector<CapacitySegment> CapacitySegment::segments(const DiskScanResult& result,
                                                       const std::optional<HostVitals::Disk>& volume) {
    // Adds up context entries of the same category. They count towards the part that is not marked
    // safe to clear.
    std::map<DiskCategory, std::uint64_t> context;
    for (const DiskContext& c : result.context)
        context[c.category] += c.bytes;

    std::vector<CapacitySegment> out;
    std::uint64_t claimed = 0;
    for (const DiskCategory category : allDiskCategories) {
        // What was not scanned gets no stretch of its own and is not added to claimed, so with a
        // volume reading it can only show up within the other used space.
        if (category == DiskCategory::notScanned) continue;
        std::uint64_t safe = 0;
        std::uint64_t rest = context[category];
        for (const DiskItem& item : result.items) {
            if (item.category != category) continue;
            (item.safety == DiskSafety::safe ? safe : rest) += item.attributedBytes;
        }
        const std::string raw(toString(category));
        const std::string name(havlorn::title(category));
        if (safe > 0)
            out.push_back(
                {raw + ".safe", name + ", safe to clear", safe, StoragePalette::color(category), true});
        if (rest > 0) out.push_back({raw, name, rest, StoragePalette::color(category), false});
        claimed += safe + rest;
    }
    if (!volume || volume->total == 0) return out;
    // Clamping free first and then used keeps their sum within the total. With a total of 100,
    // free 30 and used 60, both stay as read and 10 belongs to neither.
    const std::uint64_t free = std::min(volume->free, volume->total);
    const std::uint64_t used = std::min(volume->used, volume->total - free);
    // The comparison also guards the unsigned subtraction. With 60 used and 45 claimed, 15 is left
    // over; when the categories claim as much as is used or more, there is no such stretch.
    if (used > claimed)
        out.push_back({"other", "Other used space", used - claimed, ColorRole::storageOtherUsed, false});
    out.push_back({"free", "Free", free, ColorRole::storageFree, false});
    return out;
}

namespace CapacityBarGeometry {

std::vector<double> widths(const std::vector<CapacitySegment>& segments, double width) {
    double total = 0;
    for (const auto& s : segments)
        total += static_cast<double>(s.bytes);
    total = std::max(total, 1.0);
    // Segments without bytes still count for the gaps. For bytes 75, 25 and 0 in a width of 100,
    // the gaps take 3 and leave 97, which gives 72.75, 24.25 and 0.
    const double gaps = segments.size() > 1 ? gap * static_cast<double>(segments.size() - 1) : 0;
    const double available = std::max(0.0, width - gaps);
    std::vector<double> out;
    out.reserve(segments.size());
    for (const auto& s : segments)
        out.push_back(
            s.bytes == 0 ? 0.0 : std::max(minimumWidth, available * static_cast<double>(s.bytes) / total));
    return out;
}

std::string tooltip(const CapacitySegment& segment) {
    return segment.title + ": " + DiskSize::text(segment.bytes);
}

std::string spokenValue(const std::vector<CapacitySegment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        if (!out.empty()) out += ", ";
        out += s.title + " " + DiskSize::spoken(s.bytes);
    }
    return out;
}

double hatchOpacity(bool increasedContrast) { return increasedContrast ? 0.75 : 0.5; }
double outlineOpacity(bool increasedContrast) { return increasedContrast ? 0.5 : 0.08; }
double outlineWidth(bool increasedContrast) { return increasedContrast ? 1.0 : 0.5; }

} // namespace CapacityBarGeometry

} // namespace havlorn
