/*
 * Turns raw figures into short display texts, and splits a formatted figure so that its value and
 * unit can be styled apart.
 */
#include "Havlorn/Model/ValueTexts.h"

#include "Havlorn/Model/PopoverTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace havlorn {

ValueAndUnit splitValueAndUnit(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) return {std::string(text), {}};
    const auto end = text.find(' ', start);
    if (end == std::string_view::npos) return {std::string(text.substr(start)), {}};
    const auto rest = text.substr(end + 1);
    // A value followed only by spaces has one piece: the rest would be empty.
    if (rest.empty()) return {std::string(text.substr(start, end - start)), {}};
    return {std::string(text.substr(start, end - start)), std::string(rest)};
}

std::string networkRateText(double bytesPerSecond, bool inBits) {
    // NaN fails every comparison, so it lands on zero here too.
    const double rate = bytesPerSecond > 0 ? bytesPerSecond : 0;
    if (!inBits) {
        // The 64-bit maximum rounds up to 2^64 as a double, so the test must be >=: casting a rate
        // of 2^64 or more to the integer would be undefined.
        constexpr double ceiling = static_cast<double>(std::numeric_limits<std::uint64_t>::max());
        const std::uint64_t bytes =
            rate >= ceiling ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(rate);
        return ByteCountFormatter::fileString(bytes) + "/s";
    }
    // 1,200,000 bytes a second are 9,600,000 bits; two divisions by 1000 give 9.6, shown as "9.6
    // Mbps". Gbps is the last unit, so larger rates just grow in number.
    double bits = rate * 8;
    if (bits < 1000) return std::to_string(static_cast<long long>(bits)) + " bps";
    static constexpr const char* units[] = {"Kbps", "Mbps", "Gbps"};
    int unit = 0;
    bits /= 1000;
    while (bits >= 1000 && unit < 2) {
        bits /= 1000;
        ++unit;
    }
    // Infinity survives the divisions, and the loop ends at the last unit.
    if (std::isinf(bits)) return std::string("∞ ") + units[unit];
    return text::formatFixed(bits, bits < 10 ? 1 : 0) + " " + units[unit];
}

std::string percentText(double percent) { return std::to_string(roundedWhole(percent)) + "%"; }

} // namespace havlorn
