#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include "HavlornLogic/foundation/Text.h"

#include <array>
#include <cstddef>
#include <limits>
#include <string_view>

namespace havlorn::ByteCountFormatter {
namespace {

struct Unit {
    std::string_view name;
    int decimals;
};
constexpr std::array<Unit, 6> kUnits = {Unit{"KB", 0}, Unit{"MB", 1}, Unit{"GB", 2},
                                        Unit{"TB", 2}, Unit{"PB", 2}, Unit{"EB", 2}};

std::string dropTrailingZeros(std::string number) {
    if (number.find('.') == std::string::npos) return number;
    while (number.back() == '0')
        number.pop_back();
    if (number.back() == '.') number.pop_back();
    return number;
}

std::string format(std::uint64_t bytes, std::uint64_t base) {
    constexpr auto cap = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (bytes > cap) bytes = cap;
    if (bytes == 0) return "0 KB";
    if (bytes == 1) return "1 byte";
    if (bytes < base) return text::formatUInt(bytes) + " bytes";

    const auto divisor = static_cast<double>(base);
    std::size_t unit = 0;
    double value = static_cast<double>(bytes) / divisor;
    while (unit + 1 < kUnits.size() && value >= divisor) {
        value /= divisor;
        ++unit;
    }
    std::string number = text::formatFixed(value, kUnits[unit].decimals);
    // Rounding may reach a whole next unit ("1024 KB", "1000 KB"): say it in
    // the next one. The value was below the base, so only the base itself,
    // with or without a fraction of zeros, can come of it.
    const std::string whole = text::formatUInt(base);
    const bool roundedUp = number.compare(0, whole.size(), whole) == 0 &&
                           (number.size() == whole.size() || number[whole.size()] == '.');
    if (unit + 1 < kUnits.size() && roundedUp) {
        ++unit;
        number = text::formatFixed(value / divisor, kUnits[unit].decimals);
    }
    return dropTrailingZeros(number) + " " + std::string(kUnits[unit].name);
}

} // namespace

std::string memoryString(std::uint64_t bytes) { return format(bytes, 1024); }

std::string fileString(std::uint64_t bytes) { return format(bytes, 1000); }

} // namespace havlorn::ByteCountFormatter
