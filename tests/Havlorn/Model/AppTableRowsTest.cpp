// The per-app table's listing: columns, filter, pins, sorting, limits, bar
// scale, energy classes, and the model's signals for figure-only ticks,
// reorders and new members.
#include "Havlorn/Model/Vitals/AppTableRows.h"
#include "Havlorn/Model/Vitals/AppTableModel.h"

#include <QSignalSpy>

#include <set>
#include <utility>

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

// `processes` is counted from the moved-in list, not from the parameter, which is empty by then. A
// test that assigns `procs` later leaves the count as it was, 0 for an app made without processes.
AppUsage app(std::string name, double cpu, std::uint64_t memory = 0, std::vector<ProcUsage> procs = {}) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.memory = memory;
    a.procs = std::move(procs);
    a.processes = int(a.procs.size());
    return a;
}

// Memory keeps its default, which the row limit test below expects to see as "0 KB".
ProcUsage proc(std::int32_t pid, std::string name, double cpu = 0) {
    ProcUsage p;
    p.pid = pid;
    p.name = std::move(name);
    p.cpu = cpu;
    return p;
}

// Copies the names out of the listed pointers, so order and membership can be compared in one go
// and a mismatch prints readable text.
std::vector<std::string> names(const std::vector<const AppUsage*>& apps) {
    std::vector<std::string> out;
    for (const auto* a : apps)
        out.push_back(a->name);
    return out;
}

} // namespace

TEST(AppTableRowsTest, ColumnsListThePrimaryFirstAndEachOnce) {
    using enum AppColumn;
    // The primary moves to the front and is dropped from its old place, while the others keep
    // their order: gpu with {energy, cpu, gpu, memory, processes} gives gpu, energy, cpu, memory,
    // processes.
    EXPECT_EQ(AppTableRows::columns(cpu, {cpu, memory, processes}), (std::vector{cpu, memory, processes}));
    EXPECT_EQ(AppTableRows::columns(memory, {cpu, memory, processes}), (std::vector{memory, cpu, processes}));
    EXPECT_EQ(AppTableRows::columns(gpu, {energy, cpu, gpu, memory, processes}),
              (std::vector{gpu, energy, cpu, memory, processes}));
    // The list is written out by hand, so a new column has to be added here to have its round trip
    // through text checked.
    for (const auto c : {name, cpu, memory, processes, disk, read, write, down, up, energy, gpu})
        EXPECT_EQ(AppColumns::fromString(AppColumns::toString(c)), c);
    EXPECT_EQ(AppColumns::fromString("Cpu"), std::nullopt);
    EXPECT_EQ(AppColumns::title(energy, false), "Energy");
    EXPECT_EQ(AppColumns::title(energy, true), "Battery impact");
    EXPECT_EQ(AppColumns::title(gpu), "GPU");
    // Percentages are rounded to one decimal, while a process count is cut to a whole number: 7.9
    // gives 7, not 8. With the last argument true a rate is shown in bits: 1000 bytes are 8000
    // bits, hence 8.0 Kbps.
    EXPECT_EQ(AppColumns::text(gpu, 12.345, false), "12.3%");
    EXPECT_EQ(AppColumns::text(processes, 7.9, false), "7");
    EXPECT_EQ(AppColumns::text(read, 1000, true), "8.0 Kbps");
}

TEST(AppTableRowsTest, FilterMatchesTrimmedCaseFreeNamesOfAppsAndProcesses) {
    const std::vector<AppUsage> apps = {app("Firefox", 1), app("Terminal", 2, 0, {proc(5, "firefox-helper")}),
                                        app("Editor", 3)};
    // With no sort chosen, the expected order is by CPU, highest first: Editor 3, Terminal 2,
    // Firefox 1. A filter of blanks and tabs counts as none, and Terminal passes "firefox" through
    // its process firefox-helper.
    const struct {
        std::string filter;
        std::vector<std::string> want;
    } cases[] = {
        {"", {"Editor", "Terminal", "Firefox"}},
        {" \t ", {"Editor", "Terminal", "Firefox"}},
        {"  FireFox\t", {"Terminal", "Firefox"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        AppTableInput in;
        in.apps = apps;
        in.filter = c.filter;
        EXPECT_EQ(names(AppTableRows::listed(in)), c.want) << "'" << c.filter << "'";
    }
}

TEST(AppTableRowsTest, PinsComeFirstAndTheSortIsStable) {
    const std::vector<AppUsage> apps = {app("a", 5),    app("b", 9),   app("c", 5),
                                        app("Zoom", 1), app("arc", 7), app("d", 5)};
    // a, c and d share 5, so they keep their input order in both directions; reversing the
    // ascending list would give d, c, a and fail. Pinned apps are sorted among themselves by the
    // same rule: descending puts a (5) before Zoom (1), whatever order the set holds them in.
    const struct {
        std::optional<AppColumn> sort;
        bool ascending;
        std::set<std::string> pinned;
        std::vector<std::string> want;
    } cases[] = {
        {std::nullopt, false, {}, {"b", "arc", "a", "c", "d", "Zoom"}},
        {std::nullopt, true, {}, {"Zoom", "a", "c", "d", "arc", "b"}},
        {std::nullopt, false, {"Zoom", "a"}, {"a", "Zoom", "b", "arc", "c", "d"}},
        {std::nullopt, true, {"Zoom", "a"}, {"Zoom", "a", "c", "d", "arc", "b"}},
        // Code points: upper case before lower case.
        {AppColumn::name, true, {}, {"Zoom", "a", "arc", "b", "c", "d"}},
        {AppColumn::name, false, {}, {"d", "c", "b", "arc", "a", "Zoom"}},
    };
    for (const auto& c : cases) {
        AppTableInput in;
        in.apps = apps;
        in.sort = c.sort;
        in.ascending = c.ascending;
        in.pinned = c.pinned;
        EXPECT_EQ(names(AppTableRows::listed(in)), c.want);
    }
}

TEST(AppTableRowsTest, NamesCompareAfterCanonicalComposition) {
    // "é" precomposed and as e + combining acute sort as one name, before "f".
    const std::vector<AppUsage> apps = {app("f", 0), app("e\xcc\x81", 0), app("\xc3\xa9x", 0)};
    AppTableInput in;
    in.apps = apps;
    in.sort = AppColumn::name;
    in.ascending = true;
    // Composed, both accented names begin with U+00E9, which lies above f (U+0066), so f leads.
    // Compared as raw bytes, the name that starts with a plain e would come first. The names come
    // back with the bytes they were given.
    EXPECT_EQ(names(AppTableRows::listed(in)), (std::vector<std::string>{"f", "e\xcc\x81", "\xc3\xa9x"}));
}

TEST(AppTableRowsTest, HeaderClicksToggleOrSwitchTheSort) {
    using AppTableRows::headerClicked;
    using S = AppTableRows::SortState;
    // The arguments are the current state, the primary column and the clicked one. A newly chosen
    // name column starts ascending, a newly chosen figure column descending.
    EXPECT_EQ(headerClicked({}, AppColumn::cpu, AppColumn::name), (S{AppColumn::name, true}));
    EXPECT_EQ(headerClicked({AppColumn::name, true}, AppColumn::cpu, AppColumn::name),
              (S{AppColumn::name, false}));
    EXPECT_EQ(headerClicked({AppColumn::name, false}, AppColumn::cpu, AppColumn::cpu),
              (S{AppColumn::cpu, false}));
    // With no sort chosen the table already runs by its primary, descending, so a click on the
    // primary turns the direction and leaves the sort unset.
    EXPECT_EQ(headerClicked({}, AppColumn::cpu, AppColumn::cpu), (S{std::nullopt, true}));
    EXPECT_EQ(headerClicked({}, AppColumn::cpu, AppColumn::memory), (S{AppColumn::memory, false}));
}

// The figure columns keep their widths while the name has its room; a
// narrower table narrows each by the same share of its spare room, never
// below what its figure (and the primary's bar) needs.
TEST(AppTableRowsTest, FigureColumnsNarrowOnlyToWhatTheirFiguresNeed) {
    using AppTableRows::figureWidths;
    // The full widths add up to 510, which leaves the name 160 of 670. At 600 the table is 70
    // short, and the spare room is 92 + 48 + 48 = 188, so the first column gives up 92 * 70 / 188,
    // about 34, and the others about 18 each: 196, 122, 122. At 300 the shortage of 370 exceeds
    // the spare room, so the least widths stand.
    const struct {
        int width;
        std::size_t columns;
        std::vector<int> widths;
    } cases[] = {
        {1200, 3, {230, 140, 140}}, // the name keeps far more than its room
        {670, 3, {230, 140, 140}},  // exactly its room
        {600, 3, {196, 122, 122}},  // 70 px short: a share of each column's spare room
        {300, 3, {138, 92, 92}},    // the least each needs, however short
        {200, 1, {138}},
        {300, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(figureWidths(c.width, c.columns), c.widths) << c.width << " px, " << c.columns;
}

TEST(AppTableRowsTest, RowsStopAt120AppsAnd40ProcessesButTheScaleCountsAll) {
    std::vector<AppUsage> apps;
    // The values run from 10 to 19.9 and repeat after 100 apps, so the two set by hand below stand
    // clearly above the rest.
    for (int i = 0; i < 150; ++i)
        apps.push_back(app("app" + std::to_string(i), 10 + i % 100 * 0.1));
    // The last app of the input gets the highest value, so it shows up only if the limit is
    // applied after sorting.
    apps[149].cpu = 500; // ranked first anyway
    std::vector<ProcUsage> procs;
    // Pids 100 to 154 with CPU 0 to 54, in ascending order, so the busiest process, pid 154, is
    // the last one given.
    for (int i = 0; i < 55; ++i)
        procs.push_back(proc(100 + i, "p", double(i)));
    apps[0].procs = procs;
    apps[0].cpu = 400;
    AppTableInput in;
    in.apps = apps;
    in.primary = AppColumn::cpu;
    in.others = {AppColumn::cpu, AppColumn::memory, AppColumn::processes};
    in.open = {"app0"};
    const auto rows = AppTableRows::rows(in);
    int appRows = 0, procRows = 0;
    // The conditional yields the counter itself, not a copy, so the increment lands on the one
    // chosen.
    for (const auto& r : rows)
        (r.process ? procRows : appRows)++;
    EXPECT_EQ(appRows, 120);
    EXPECT_EQ(procRows, 40);
    EXPECT_EQ(rows.front().name, "app149");
    EXPECT_EQ(rows[1].name, "app0");
    EXPECT_DOUBLE_EQ(rows.front().fraction, 1.0);
    // The open app's processes follow it, busiest first, with empty process columns.
    const auto at =
        std::find_if(rows.begin(), rows.end(), [](const AppTableRow& r) { return r.name == "app0"; });
    ASSERT_NE(at, rows.end());
    EXPECT_EQ((at + 1)->pid, 154);
    // The texts follow the columns CPU, memory, processes. The last is empty because a single
    // process has no process count.
    EXPECT_EQ((at + 1)->texts, (std::vector<std::string>{"54.0%", "0 KB", ""}));

    // With all primary values 0 the scale is 0.0001 and every bar empty; with none left, 1.
    std::vector<AppUsage> idle = {app("a", 0), app("b", 0)};
    in.apps = idle;
    // The floor keeps the division for a bar defined: 0 / 0.0001 is 0, where 0 / 0 would not be a
    // number.
    EXPECT_DOUBLE_EQ(AppTableRows::barScale(in, AppTableRows::listed(in)), 0.0001);
    in.filter = "none";
    EXPECT_DOUBLE_EQ(AppTableRows::barScale(in, AppTableRows::listed(in)), 1.0);
}

TEST(AppTableRowsTest, EnergyRanksByCPUAndShowsTheShareOfCPUTime) {
    std::vector<AppUsage> apps = {app("idle", 0.5), app("busy", 80), app("some", 15)};
    // The CPU times add up to 10 s, so the shares are 1%, 75% and 24%, which read as Low, High and
    // Medium. The rows are ranked by the `cpu` values 80, 15 and 0.5.
    apps[0].cpuSeconds = 0.1;
    apps[1].cpuSeconds = 7.5;
    apps[2].cpuSeconds = 2.4;
    AppTableInput in;
    in.apps = apps;
    in.primary = AppColumn::energy;
    in.others = {AppColumn::cpu};
    const auto rows = AppTableRows::rows(in);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "busy");
    EXPECT_EQ(rows[0].texts[0], "High");
    EXPECT_EQ(rows[1].texts[0], "Medium");
    EXPECT_EQ(rows[2].texts[0], "Low");
    // All zero: every app is Low and none is named by a zero power.
    for (auto& a : apps)
        a.cpuSeconds = 0;
    // The total is now 0, so there is no share to take, and the class still has to come out as
    // Low.
    in.apps = apps;
    for (const auto& r : AppTableRows::rows(in))
        EXPECT_EQ(r.texts[0], "Low");
}

// A view repaints its whole viewport for a range of cells, so a figure-only
// tick names each changed cell on its own.
TEST(AppTableRowsTest, ModelNamesOnlyTheCellsWhoseFiguresChanged) {
    const auto rowsOf = [](std::vector<AppUsage> apps) {
        AppTableInput in;
        in.apps = apps;
        in.primary = AppColumn::cpu;
        in.others = {AppColumn::memory};
        return AppTableRows::rows(in);
    };
    // The bars are scaled to the largest CPU, 9: a fills its bar, b has 5/9 and c 3/9. The cases
    // below keep this order of apps, since a change of order is announced by another signal.
    const std::vector<AppUsage> before{app("a", 9, 100), app("b", 5, 200), app("c", 3, 300)};
    struct Case {
        const char* what;
        std::vector<AppUsage> after;
        std::set<std::pair<int, int>> cells; // (row, column)
    };
    // Column 0 is the name, 1 the CPU and 2 the memory. Raising b to 6 leaves the largest at 9, so
    // one cell changes. Raising a to 9.5 turns b's bar from 5/9 into 5/9.5 and c's likewise, so
    // their cells change although their texts do not.
    const std::vector<Case> cases{
        {"memory of one app", {app("a", 9, 100), app("b", 5, 5'000'000), app("c", 3, 300)}, {{1, 2}}},
        {"CPU of one app: its text and its bar",
         {app("a", 9, 100), app("b", 6, 200), app("c", 3, 300)},
         {{1, 1}}},
        {"the largest CPU: every bar",
         {app("a", 9.5, 100), app("b", 5, 200), app("c", 3, 300)},
         {{0, 1}, {1, 1}, {2, 1}}},
        {"nothing", before, {}},
    };
    for (const auto& c : cases) {
        AppTableModel model;
        // The columns have to match those rowsOf builds its texts for: CPU first, then memory.
        model.setColumns(AppTableRows::columns(AppColumn::cpu, {AppColumn::memory}), false);
        model.setRows(rowsOf(before));
        // Made after the first setRows, so that filling the empty model is not counted.
        QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
        model.setRows(rowsOf(c.after));
        std::set<std::pair<int, int>> cells;
        for (const auto& signal : data) {
            const auto from = signal.at(0).toModelIndex(), to = signal.at(1).toModelIndex();
            EXPECT_EQ(from, to) << c.what << ": one cell per signal";
            cells.insert({from.row(), from.column()});
        }
        EXPECT_EQ(cells, c.cells) << c.what;
    }
}

TEST(AppTableRowsTest, ModelEmitsDataChangedForFiguresAndLayoutChangedForOrder) {
    AppTableModel model;
    model.setColumns({AppColumn::cpu}, false);
    const auto rowsOf = [](std::vector<AppUsage> apps) {
        AppTableInput in;
        in.apps = apps;
        in.primary = AppColumn::cpu;
        return AppTableRows::rows(in);
    };
    model.setRows(rowsOf({app("a", 9), app("b", 5)}));
    QSignalSpy data(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    model.setRows(rowsOf({app("a", 9), app("b", 6)}));
    EXPECT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(data.at(0).at(1).toModelIndex().row(), 1) << "only the row that changed";
    model.setRows(rowsOf({app("a", 9), app("b", 6)}));
    EXPECT_EQ(data.count(), 1) << "nothing changed";

    // Held across the next update to show that the model moves persistent indexes along with the
    // rows: a drops to 1, b leads with 6, and b goes from row 1 to row 0.
    const QPersistentModelIndex b(model.index(1, 0));
    model.setRows(rowsOf({app("a", 1), app("b", 6)}));
    EXPECT_EQ(layout.count(), 1);
    EXPECT_EQ(b.row(), 0) << "persistent indexes follow their app";
    EXPECT_EQ(reset.count(), 0);

    // Members come and go by rows inserted and removed: a reset would make
    // the view repaint and lay out every row at each tick of a busy build.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const QPersistentModelIndex a(model.index(1, 0));
    // b leaves, and c and d arrive on either side of a. They still have to come as one inserted
    // range, so putting them in their final places is a step separate from the insertion.
    model.setRows(rowsOf({app("c", 5), app("a", 1), app("d", 0.5)}));
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    // The arguments of both signals are the parent, the first row and the last row. For the
    // insertion, last minus first is 1, which means two rows.
    EXPECT_EQ(removed.at(0).at(1).toInt(), 0) << "b, the first row, went";
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted.at(0).at(2).toInt() - inserted.at(0).at(1).toInt(), 1) << "c and d, in one range";
    ASSERT_EQ(model.rowCount(), 3);
    const QStringList names{model.data(model.index(0, 0), Qt::DisplayRole).toString(),
                            model.data(model.index(1, 0), Qt::DisplayRole).toString(),
                            model.data(model.index(2, 0), Qt::DisplayRole).toString()};
    EXPECT_EQ(names, (QStringList{"c", "a", "d"}));
    EXPECT_EQ(a.row(), 1) << "a persistent index still follows its app";
    // The expected text is taken from the row builder, so this checks that the model passes it on
    // unchanged and does not depend on how CPU figures are written.
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(),
              QString::fromStdString(rowsOf({app("c", 5)}).front().texts.front()));

    // Emptying the table also has to go through removed rows, and the next call fills it again
    // from nothing, with c (5) above a (1).
    model.setRows(rowsOf({}));
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(reset.count(), 0);
    model.setRows(rowsOf({app("a", 1), app("c", 5)}));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "c");

    // A fresh spy, since `data` still holds the signals of the steps above.
    QSignalSpy selected(&model, &QAbstractItemModel::dataChanged);
    // The selection is given by app name, and a is in row 1. Nothing was selected before, so there
    // is no old row to announce and one signal is enough.
    model.setSelected("a");
    EXPECT_EQ(selected.count(), 1);
    EXPECT_TRUE(model.data(model.index(1, 0), AppTableModel::SelectedRole).toBool());
    EXPECT_FALSE(model.data(model.index(0, 0), AppTableModel::SelectedRole).toBool());
}
