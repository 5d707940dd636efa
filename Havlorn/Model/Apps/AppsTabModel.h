// The running half of the main window's Apps tab: the sample's apps ranked
// by memory, CPU or disk (stable, largest first), at most 40 rows with bars
// against the top app, and the donut's slices, centre and caption over all.
// Thread-safe: pure functions.
#pragma once

#include "Havlorn/Model/Vitals/RightNow.h"
#include "HavlornCore/vitals/AppUsage.h"

#include <string>
#include <vector>

namespace havlorn::AppsTabModel {

enum class Mode { running, installed, details };
enum class Rank { memory, cpu, disk };

inline constexpr std::size_t maxRows = 40;
inline constexpr int sliceLimit = 6;

const char* title(Mode mode);
const char* title(Rank rank);

double value(const AppUsage& app, Rank rank);
// `inBits` follows the network unit preference for disk rates.
std::string figure(const AppUsage& app, Rank rank, bool inBits);

struct Row {
    const AppUsage* app = nullptr;
    double fraction = 0;
    std::size_t palette = 0; // index into the slice palette
    std::string figure;
    std::string processes; // "1 process", "3 processes"
};

struct Ranking {
    std::vector<Row> rows;
    std::vector<SliceSpec> slices;
    std::string title;   // "Memory by App"
    std::string center;  // the whole sample's total
    std::string caption; // "12 apps"
    double top = 1.0;
};

Ranking rank(const std::vector<AppUsage>& apps, Rank rank, double cpuTotal, bool inBits);

} // namespace havlorn::AppsTabModel
