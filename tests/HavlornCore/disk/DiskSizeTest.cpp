/*
 * Pins the exact wording of byte counts, written and spoken, and of the accessibility label that
 * carries a size in its spoken form.
 */
#include "HavlornCore/disk/DiskItem.h"
#include "HavlornCore/disk/DiskSize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace havlorn {
namespace {

TEST(DiskSize, TextAndSpokenForms) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
        const char* spoken;
    };
    for (const Case& c : {
             // Units step by 1000, not 1024. Zero reads in kilobytes though 1 stays in bytes; 1500
             // rounds to a whole 2 KB, 1.26 MB to one decimal, 2.346 TB to two.
             Case{0, "0 KB", "0 kilobytes"},
             Case{1, "1 byte", "1 byte"},
             Case{1500, "2 KB", "2 kilobytes"},
             Case{1'260'000, "1.3 MB", "1.3 megabytes"},
             Case{1'500'000'000, "1.5 GB", "1.5 gigabytes"},
             Case{2'346'000'000'000, "2.35 TB", "2.35 terabytes"},
             Case{3'100'000'000'000'000, "3.1 PB", "3.1 petabytes"},
             // Beyond the signed 64-bit range the count reads as its largest value.
             Case{std::numeric_limits<std::uint64_t>::max(), "9.22 EB", "9.22 exabytes"},
         }) {
        // The streamed count tells which case failed, as all share this line.
        EXPECT_EQ(DiskSize::text(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(DiskSize::spoken(c.bytes), c.spoken) << c.bytes;
    }
}

DiskItem itemWith(DiskSafety safety, std::optional<std::string> blocked) {
    DiskItem item;
    item.label = "npm cache";
    item.safety = safety;
    // The label's size comes from this field; `bytes` is left unset here.
    item.uniqueBytes = 1'500'000'000;
    item.blocked = std::move(blocked);
    return item;
}

TEST(DiskSize, AccessibilityLabelJoinsItsParts) {
    EXPECT_EQ(itemWith(DiskSafety::safe, std::nullopt).accessibilityLabel(false),
              "npm cache, 1.5 gigabytes, safe to clear");
    // With every part present this fixes their order; a missing block reason or false argument
    // drops its part along with the comma.
    EXPECT_EQ(itemWith(DiskSafety::review, "npm is running").accessibilityLabel(true),
              "npm cache, 1.5 gigabytes, review first, blocked: npm is running, selected");
    EXPECT_EQ(itemWith(DiskSafety::reportOnly, std::nullopt).accessibilityLabel(true),
              "npm cache, 1.5 gigabytes, report only, selected");
}

} // namespace
} // namespace havlorn
