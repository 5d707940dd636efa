/*
 * Turns a usage sample into finished table rows: which apps are listed, in what order, and the
 * text of each cell. rows() settles the columns, filters and sorts the apps, takes the bar scale
 * from the filtered list and the CPU time total from the whole sample, then puts out each app
 * followed by its processes if it is open. The AppColumns functions supply the values and texts
 * that sorting, bars and cells share. The rest works out column widths and the sort after a header
 * click; no state is kept between calls.
 */
#include "Havlorn/Model/Vitals/AppTableRows.h"

#include "Havlorn/Model/ValueTexts.h"
#include "HavlornLogic/foundation/Text.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace havlorn {

namespace {

struct ColumnInfo {
    AppColumn column;
    std::string_view raw;
    std::string_view title;
};

// A new AppColumn needs an entry here: without one toString falls back to "name" and title gives
// an empty string. Energy's title here is not the one shown, as title() asks EnergyLabel for it.
constexpr std::array<ColumnInfo, 11> infos = {{
    {AppColumn::name, "name", "Name"},
    {AppColumn::cpu, "cpu", "CPU"},
    {AppColumn::memory, "memory", "Memory"},
    {AppColumn::processes, "processes", "Processes"},
    {AppColumn::disk, "disk", "Disk"},
    {AppColumn::read, "read", "Read"},
    {AppColumn::write, "write", "Write"},
    {AppColumn::down, "down", "Download"},
    {AppColumn::up, "up", "Upload"},
    {AppColumn::energy, "energy", "Energy"},
    {AppColumn::gpu, "gpu", "GPU"},
}};

// Blanks inside the text stay: " web app " becomes "web app". A filter of blanks alone becomes
// empty and so matches every app.
std::string trimSpacesAndTabs(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return std::string(s);
}

// UTF-8 bytes order as code points do.
std::string composed(const std::string& name) {
    // Composing makes an "é" stored as one code point and one stored as "e" plus an accent give
    // the same key, so both sort to the same place.
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

// The query must already be lowercased, as only the names are lowercased here. An app also stays
// when just one of its processes matches.
bool matches(const AppUsage& app, const std::string& query) {
    if (query.empty()) return true;
    if (text::lowercased(app.name).find(query) != std::string::npos) return true;
    return std::any_of(app.procs.begin(), app.procs.end(), [&](const ProcUsage& p) {
        return text::lowercased(p.name).find(query) != std::string::npos;
    });
}

} // namespace

namespace AppColumns {

std::string_view toString(AppColumn column) {
    for (const auto& i : infos)
        if (i.column == column) return i.raw;
    return "name";
}

// The match is exact and case-sensitive; an unknown name gives none, so the caller picks the
// fallback.
std::optional<AppColumn> fromString(std::string_view raw) {
    for (const auto& i : infos)
        if (i.raw == raw) return i.column;
    return std::nullopt;
}

std::string title(AppColumn column, bool hasBattery) {
    if (column == AppColumn::energy) return std::string(EnergyLabel::title(hasBattery));
    for (const auto& i : infos)
        if (i.column == column) return std::string(i.title);
    return {};
}

double value(AppColumn column, const AppUsage& app) {
    switch (column) {
    case AppColumn::name:
        return 0;
    case AppColumn::cpu:
    case AppColumn::energy:
        // Energy sorts and draws its bar by the CPU figure, while its cell text comes from
        // energyImpact, which goes by CPU seconds.
        return app.cpu;
    case AppColumn::memory:
        return double(app.memory);
    case AppColumn::processes:
        return double(app.processes);
    case AppColumn::disk:
        return app.diskRead + app.diskWrite;
    case AppColumn::read:
        return app.diskRead;
    case AppColumn::write:
        return app.diskWrite;
    case AppColumn::down:
        return app.down;
    case AppColumn::up:
        return app.up;
    case AppColumn::gpu:
        // An app without a GPU figure sorts as 0, though rows() shows it as a dash.
        return app.gpu.value_or(0);
    }
    return 0;
}

std::string text(AppColumn column, double value, bool inBits) {
    switch (column) {
    case AppColumn::name:
    case AppColumn::energy:
        // Energy's text depends on the total of the whole sample, which isn't known here; rows()
        // fills it in for apps.
        return {};
    case AppColumn::cpu:
    case AppColumn::gpu:
        return text::formatPrinted("%.1f%%", value);
    case AppColumn::memory: {
        // Converting NaN, a negative or a too large double to an unsigned integer is undefined, so
        // the value is bounded first; 1.8e19 lies just below 2^64, about 1.845e19.
        const double bytes = std::isnan(value) || value < 0 ? 0 : std::min(value, 1.8e19);
        return ByteCountFormatter::memoryString(std::uint64_t(bytes));
    }
    case AppColumn::processes:
        // The same care for a signed integer: 9e18 lies below 2^63, about 9.22e18, and NaN or
        // infinity gives 0.
        return std::to_string(std::isfinite(value) ? std::int64_t(std::trunc(std::clamp(value, -9e18, 9e18)))
                                                   : 0);
    case AppColumn::disk:
    case AppColumn::read:
    case AppColumn::write:
    case AppColumn::down:
    case AppColumn::up:
        return networkRateText(value, inBits);
    }
    return {};
}

// Whether there is a value depends on the column alone, not on the process. rows() relies on this
// when it probes with an empty process and then dereferences the result for real ones.
std::optional<double> processValue(AppColumn column, const ProcUsage& proc) {
    switch (column) {
    case AppColumn::cpu:
        return proc.cpu;
    case AppColumn::memory:
        return double(proc.memory);
    case AppColumn::disk:
        return proc.diskRead + proc.diskWrite;
    case AppColumn::read:
        return proc.diskRead;
    case AppColumn::write:
        return proc.diskWrite;
    default:
        return std::nullopt;
    }
}

} // namespace AppColumns

double totalCPUSeconds(std::span<const AppUsage> apps) {
    double total = 0;
    for (const auto& a : apps)
        if (a.cpuSeconds > 0) total += a.cpuSeconds;
    return total;
}

BatteryImpact energyImpact(const AppUsage& app, double total) {
    // The share of the sample's CPU time: 30 of 120 seconds gives 0.25. A total of 0 gives 0
    // instead of a division by zero.
    return EnergyEstimator::impact(total > 0 ? app.cpuSeconds / total : 0.0);
}

namespace AppTableRows {

// The primary column leads, the name column is dropped and repeats are skipped: CPU with the
// others name, memory, CPU gives CPU, memory.
std::vector<AppColumn> columns(AppColumn primary, const std::vector<AppColumn>& others) {
    std::vector<AppColumn> out;
    if (primary != AppColumn::name) out.push_back(primary);
    for (const auto c : others)
        if (c != AppColumn::name && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    return out;
}

// The result points into input.apps and must not outlive that list.
std::vector<const AppUsage*> listed(const AppTableInput& input) {
    const std::string query = text::lowercased(trimSpacesAndTabs(input.filter));
    struct Entry {
        const AppUsage* app;
        bool pinned;
        double value;
        std::string key;
    };
    const AppColumn sort = input.sort.value_or(input.primary);
    std::vector<Entry> kept;
    kept.reserve(input.apps.size());
    for (const auto& app : input.apps) {
        if (!matches(app, query)) continue;
        Entry e{&app, input.pinned.contains(app.name), AppColumns::value(sort, app), {}};
        // Built once for each app, not in each comparison, and only when sorting by name needs it.
        if (sort == AppColumn::name) e.key = composed(app.name);
        kept.push_back(std::move(e));
    }
    const bool ascending = input.ascending;
    // Pinned apps come first in either direction. The stable sort leaves equal figures in sample
    // order, so ties don't shuffle rows. Descending swaps the operands instead of negating the
    // result, since equal entries must compare false both ways.
    std::stable_sort(kept.begin(), kept.end(), [&](const Entry& a, const Entry& b) {
        if (a.pinned != b.pinned) return a.pinned;
        if (sort == AppColumn::name) return ascending ? a.key < b.key : b.key < a.key;
        return ascending ? a.value < b.value : a.value > b.value;
    });
    std::vector<const AppUsage*> out;
    out.reserve(kept.size());
    for (const auto& e : kept)
        out.push_back(e.app);
    return out;
}

double barScale(const AppTableInput& input, const std::vector<const AppUsage*>& apps) {
    if (apps.empty()) return 1.0;
    double largest = -std::numeric_limits<double>::infinity();
    for (const auto* a : apps)
        largest = std::max(largest, AppColumns::value(input.primary, *a));
    return std::max(largest, 0.0001);
}

std::vector<AppTableRow> rows(const AppTableInput& input) {
    const auto cols = columns(input.primary, input.others);
    const auto apps = listed(input);
    const double scale = barScale(input, apps);
    // Taken over the whole sample, so that typing a filter doesn't change an app's energy rating.
    const double cpuTotal = totalCPUSeconds(input.apps);
    const AppColumn sort = input.sort.value_or(input.primary);
    std::vector<AppTableRow> out;
    const std::size_t shown = std::min(apps.size(), appLimit);
    out.reserve(shown);
    for (std::size_t k = 0; k < shown; ++k) {
        const AppUsage& app = *apps[k];
        AppTableRow row;
        row.name = app.name;
        row.appName = app.name;
        row.icon = app.icon;
        row.pinned = input.pinned.contains(app.name);
        row.open = input.open.contains(app.name);
        row.stripe = int(k);
        const double primary = AppColumns::value(input.primary, app);
        // With a scale of 50, a value of 25 fills half the bar; a negative value gives an empty
        // one.
        row.fraction = std::clamp(primary / scale, 0.0, 1.0);
        for (const auto c : cols) {
            if (c == AppColumn::energy)
                row.texts.emplace_back(rawValue(energyImpact(app, cpuTotal)));
            else if (c == AppColumn::gpu && !app.gpu)
                row.texts.emplace_back("—");
            else
                row.texts.push_back(AppColumns::text(c, AppColumns::value(c, app), input.inBits));
        }
        // Kept aside because the row is moved away in the next step.
        const bool open = row.open;
        out.push_back(std::move(row));
        if (!open) continue;

        std::vector<const ProcUsage*> procs;
        procs.reserve(app.procs.size());
        for (const auto& p : app.procs)
            procs.push_back(&p);
        // Columns without a process figure, such as the name, leave the processes in sample order.
        if (AppColumns::processValue(sort, ProcUsage{})) {
            // Largest first even when the apps are sorted ascending, so the cut at processLimit
            // drops the smallest figures.
            std::stable_sort(procs.begin(), procs.end(), [&](const ProcUsage* a, const ProcUsage* b) {
                return *AppColumns::processValue(sort, *a) > *AppColumns::processValue(sort, *b);
            });
        }
        for (std::size_t i = 0; i < procs.size() && i < processLimit; ++i) {
            AppTableRow p;
            p.process = true;
            p.name = procs[i]->name;
            p.appName = app.name;
            p.pid = procs[i]->pid;
            for (const auto c : cols) {
                const auto v = AppColumns::processValue(c, *procs[i]);
                // A missing figure still adds an empty text; skipping it would shift the later
                // texts into the wrong columns.
                p.texts.push_back(v ? AppColumns::text(c, *v, input.inBits) : std::string());
            }
            out.push_back(std::move(p));
        }
    }
    return out;
}

// Shrinks the columns when full widths would leave less than nameRoom for the name. Each gives up
// the same part of what it can spare: if the primary can spare 20 and one other column 10, a
// shortage of 15 takes 10 and 5. Beyond slack the columns stay at their least widths and the name
// loses room. The division needs slack above 0, so primaryWidth must exceed primaryLeast.
std::vector<int> figureWidths(int width, std::size_t columns) {
    std::vector<int> widths;
    if (columns == 0) return widths;
    const int full = primaryWidth + int(columns - 1) * otherWidth;
    const int slack = (primaryWidth - primaryLeast) + int(columns - 1) * (otherWidth - otherLeast);
    const int over = std::clamp(full + nameRoom - width, 0, slack);
    for (std::size_t i = 0; i < columns; ++i) {
        const int w = i == 0 ? primaryWidth : otherWidth, least = i == 0 ? primaryLeast : otherLeast;
        widths.push_back(w - int(std::lround(double(w - least) * over / slack)));
    }
    return widths;
}

SortState headerClicked(SortState state, AppColumn primary, AppColumn clicked) {
    // With no sort chosen, the primary column counts as the sorted one. Clicking it flips only the
    // direction and leaves the choice unset, so the sort still follows the primary column.
    if (state.sort.value_or(primary) == clicked) {
        state.ascending = !state.ascending;
        return state;
    }
    // A newly chosen figure starts with the largest on top, the name column from A.
    return {clicked, clicked == AppColumn::name};
}

} // namespace AppTableRows

} // namespace havlorn
