// The per-app table without its widgets: the columns' titles and texts, and
// the rows it lists for one usage sample (filtered by the window's filter
// text, pinned apps first, a stable sort by the chosen column, at most 120
// apps and 40 processes of each open one), with the bar of the primary
// column. Names sort by code point after canonical composition, so the order
// is the same whatever form a name arrives in. Linux bills no energy per
// app: the energy column ranks by CPU and shows each app's share of the
// interval's CPU time as a class.
// Thread-safe: pure functions.
#pragma once

#include "HavlornCore/process/EnergyEstimate.h"
#include "HavlornCore/vitals/AppUsage.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace havlorn {

enum class AppColumn { name, cpu, memory, processes, disk, read, write, down, up, energy, gpu };

namespace AppColumns {
std::string_view toString(AppColumn column);
std::optional<AppColumn> fromString(std::string_view raw);
// "Energy" reads "Battery impact" on a computer with a battery.
std::string title(AppColumn column, bool hasBattery = false);
// The figure an app is ranked by in the column (energy: its CPU).
double value(AppColumn column, const AppUsage& app);
// The figure's text; energy is not a figure (energyText).
std::string text(AppColumn column, double value, bool inBits);
// A process row's figure, none for columns a process does not show.
std::optional<double> processValue(AppColumn column, const ProcUsage& proc);
} // namespace AppColumns

// An app's share of the interval's CPU time as "High", "Medium" or "Low".
BatteryImpact energyImpact(const AppUsage& app, double totalCPUSeconds);
double totalCPUSeconds(std::span<const AppUsage> apps);

struct AppTableRow {
    bool process = false;
    std::string name;               // the app's or the process's
    std::string appName;            // the app a process row belongs to
    std::int32_t pid = 0;           // process rows
    std::string icon;               // app rows
    bool pinned = false;            // app rows
    bool open = false;              // app rows: its processes show
    int stripe = 0;                 // the app row's position among app rows
    double fraction = 0;            // the primary column's bar, app rows
    std::vector<std::string> texts; // one per column of the table
    bool operator==(const AppTableRow&) const = default;
};

struct AppTableInput {
    std::span<const AppUsage> apps;
    std::string filter;
    std::set<std::string> pinned;
    AppColumn primary = AppColumn::cpu;
    std::vector<AppColumn> others;
    std::optional<AppColumn> sort; // none: the primary column
    bool ascending = false;
    std::set<std::string> open;
    bool inBits = false;
};

namespace AppTableRows {
inline constexpr std::size_t appLimit = 120;
inline constexpr std::size_t processLimit = 40;

// primary, then the others without it, each once; never the name column.
std::vector<AppColumn> columns(AppColumn primary, const std::vector<AppColumn>& others);
// The apps that pass the filter, in the table's order (all of them, not only the 120 shown).
std::vector<const AppUsage*> listed(const AppTableInput& input);
// The largest primary value among the listed apps; 1 with none; at least 0.0001.
double barScale(const AppTableInput& input, const std::vector<const AppUsage*>& listed);
std::vector<AppTableRow> rows(const AppTableInput& input);

// The figure columns' widths, primary first, in a table `width` px wide:
// 230 for the primary and 140 for each other while the name column keeps
// `nameRoom`. A narrower table takes the same share off every column's
// room above the least it needs (its 80-px figure after a 12-px margin; the
// primary's bar at 30 px), so the figures stay whole and the name column,
// which elides, gives way.
inline constexpr int primaryWidth = 230;
inline constexpr int otherWidth = 140;
inline constexpr int primaryLeast = 138;
inline constexpr int otherLeast = 92;
inline constexpr int nameRoom = 160;
std::vector<int> figureWidths(int width, std::size_t columns);

// A click on a column header: the sort column again reverses it; another
// column sorts by it, A to Z for the name and largest first for figures.
struct SortState {
    std::optional<AppColumn> sort;
    bool ascending = false;
    bool operator==(const SortState&) const = default;
};
SortState headerClicked(SortState state, AppColumn primary, AppColumn clicked);
} // namespace AppTableRows

} // namespace havlorn
