/*
 * Turns a byte count into a short text by trying GB, MB and KB in turn and taking the first
 * quotient that reaches 1.
 */
#include "HavlornLogic/agent-events/ByteText.h"

#include "HavlornLogic/foundation/Text.h"

namespace havlorn::ByteText {

std::string string(std::uint64_t bytes) {
    // formatFixed rounds like printf's "%.Nf" without the locale (1.25 -> "1.2").
    const double v = static_cast<double>(bytes);
    // 1,500,000 bytes give 0.0015 here and 1.5 on the next line, hence "1.5 MB".
    if (const double g = v / 1'000'000'000.0; g >= 1) return text::formatFixed(g, g >= 10 ? 1 : 2) + " GB";
    if (const double m = v / 1'000'000.0; m >= 1) return text::formatFixed(m, m >= 10 ? 0 : 1) + " MB";
    if (const double k = v / 1'000.0; k >= 1) return text::formatFixed(k, 0) + " KB";
    return text::formatUInt(bytes) + " B";
}

} // namespace havlorn::ByteText
