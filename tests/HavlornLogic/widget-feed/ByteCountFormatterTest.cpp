/*
 * Checks the text for byte counts in two styles: memory, with steps of 1024, and files, with steps
 * of 1000. Both tables run from zero through the unit borders up to the largest signed 64-bit
 * value.
 */
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

namespace havlorn {
namespace {

constexpr std::uint64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024, EB = TB * 1024 * 1024;

TEST(ByteCountFormatter, MemoryStyle) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // KB shows no decimals, MB up to one and GB up to two, with trailing zeros dropped. 1536 bytes
    // are 1.5 KB and read "2 KB"; 1'200'000'000 / 1024^3 is 1.117, so "1.12 GB". Zero is the odd
    // one, given in KB.
    for (const Case& c : {
             Case{0, "0 KB"}, Case{1, "1 byte"}, Case{512, "512 bytes"}, Case{1023, "1023 bytes"},
             Case{KB, "1 KB"}, Case{1536, "2 KB"}, Case{1023 * KB, "1023 KB"},
             Case{MB - 1, "1 MB"}, // rounds up into the next unit
             Case{MB + MB / 2, "1.5 MB"}, Case{10 * MB, "10 MB"}, Case{1'200'000'000, "1.12 GB"},
             Case{21'000'000'000, "19.56 GB"}, Case{32 * GB, "32 GB"}, Case{GB - 1, "1 GB"},
             Case{3 * TB / 2, "1.5 TB"}, Case{EB, "1 EB"}, Case{9223372036854775807ULL, "8 EB"},
             Case{18446744073709551615ULL, "8 EB"}, // capped at the signed 64-bit range
         }) {
        EXPECT_EQ(ByteCountFormatter::memoryString(c.bytes), c.text) << c.bytes;
    }
}

TEST(ByteCountFormatter, FileStyleCountsInThousands) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // 999'499 is 999.499 KB and stays in KB, while 999'999 would round to 1000 KB and so moves up
    // to "1 MB".
    for (const Case& c : {
             Case{0, "0 KB"}, Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{1000, "1 KB"},
             Case{1024, "1 KB"}, Case{1500, "2 KB"}, Case{999'499, "999 KB"},
             Case{999'999, "1 MB"}, // rounds up into the next unit
             Case{1'260'000, "1.3 MB"}, Case{10'000'000, "10 MB"}, Case{1'234'567'890, "1.23 GB"},
             Case{1'500'000'000, "1.5 GB"}, Case{10'000'000'000, "10 GB"}, Case{999'999'999, "1 GB"},
             Case{2'346'000'000'000, "2.35 TB"}, Case{9223372036854775807ULL, "9.22 EB"},
         }) {
        EXPECT_EQ(ByteCountFormatter::fileString(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
} // namespace havlorn
