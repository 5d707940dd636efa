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
    for (const Case& c : {
             Case{0, "Zero KB"}, Case{1, "1 byte"}, Case{512, "512 bytes"}, Case{1023, "1023 bytes"},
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

} // namespace
} // namespace havlorn
