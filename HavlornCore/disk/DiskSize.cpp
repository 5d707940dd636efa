/*
 * Caps a byte count at the signed 64-bit maximum and lets ByteCountFormatter write it. The spoken
 * form starts from that same string and swaps the unit for a word, so both forms show the same
 * number.
 */
#include "HavlornCore/disk/DiskSize.h"

#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace havlorn::DiskSize {
namespace {

// Counts beyond the largest signed 64-bit value read as that value.
std::uint64_t limited(std::uint64_t bytes) {
    return std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is never searched again.
    // `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string text(std::uint64_t bytes) { return ByteCountFormatter::fileString(limited(bytes)); }

std::string spoken(std::uint64_t bytes) {
    std::string out = ByteCountFormatter::fileString(limited(bytes));
    // The leading space belongs to the match; text with none of these units passes unchanged.
    for (const auto& [unit, word] :
         {std::pair{" KB", " kilobytes"}, std::pair{" MB", " megabytes"}, std::pair{" GB", " gigabytes"},
          std::pair{" TB", " terabytes"}, std::pair{" PB", " petabytes"}, std::pair{" EB", " exabytes"}})
        replaceAll(out, unit, word);
    return out;
}

} // namespace havlorn::DiskSize
