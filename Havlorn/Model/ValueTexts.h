// Short texts the main window's cards and pages show for raw figures: a
// formatted figure split into value and unit, a network rate in the user's
// unit, a whole percentage.
// Thread-safe: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace havlorn {

struct ValueAndUnit {
    std::string value;
    std::string unit;
    bool operator==(const ValueAndUnit&) const = default;
};

// "12.3 GB" gives 12.3 and GB; leading spaces are skipped and the unit is all
// after the first space that ends the value ("1 2 3" gives 1 and "2 3"). A
// text without a value comes back whole with an empty unit.
ValueAndUnit splitValueAndUnit(std::string_view text);

// Bits ("9.6 Mbps"), else decimal bytes ("1.2 MB/s"). Negative, NaN and zero
// rates read as zero; rates past the 64-bit byte range stop at its end.
std::string networkRateText(double bytesPerSecond, bool inBits);

// Rounded halves away from zero with "%": 41.5 gives "42%", -0.5 "-1%".
// NaN reads as 0%.
std::string percentText(double percent);

} // namespace havlorn
