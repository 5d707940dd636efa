/*
 * Exercises a metric history kept in memory and saved to one JSON file, each test in its own
 * temporary directory. The usual path is to append points, flush so the queued write reaches the
 * disk, then read the file directly or open a second store on it and wait for its load. The rest
 * covers what happens around that path: undecodable or unreadable files, non-finite figures,
 * pruning by age, CSV export, a load that is still running, and shutdown with writes queued.
 */
#include "HavlornCore/vitals/MetricStore.h"

#include "HavlornLogic/shared-files/LockedFile.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace havlorn;
using test::TempDir;
namespace fs = std::filesystem;

namespace {

// The fraction .25 is exact in binary, so equality checks after a trip through JSON don't hinge on
// decimal rounding.
const Timestamp t0 = Timestamp::fromSecondsSince1970(1'767'225'600.25);

// Several figures carry fractions on purpose: the CSV test expects 1234.9 to come out as 1234 and
// 3.456 as 3.46, while the round trip expects them back unchanged. The slash and quotes in a
// topCPU name make the JSON writer and parser deal with escaping.
MetricPoint point(Timestamp at, double cpu = 10) {
    MetricPoint p;
    p.time = at;
    p.cpu = cpu;
    p.memoryUsed = 8'000'000'000;
    p.memoryTotal = 16'000'000'000;
    p.down = 1234.9;
    p.up = 20;
    p.power = 3.456;
    p.diskWrite = 4096.7;
    p.diskRead = 100.2;
    p.topCPU = {{"Editor", 12.5}, {"a/b \"quoted\"", 0.25}};
    p.temperature = 61.25;
    p.gpu = 12.34;
    return p;
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before a
// store opens it.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Matches on the prefix alone, so callers check how many copies exist and what they hold, not the
// rest of the name.
std::vector<fs::path> badCopies(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("metrics.json.bad-")) out.push_back(e.path());
    return out;
}

TEST(MetricStore, roundTripsThroughTheFileWithPrivateMode) {
    TempDir dir;
    const auto url = dir / "Havlorn" / "metrics.json"; // the folder is made on the first save
    // The second point has no optionals and an empty topCPU, so the reload must tell an absent
    // value from a zero one.
    MetricPoint bare = point(t0 + 300);
    bare.temperature.reset();
    bare.gpu.reset();
    bare.topCPU.clear();
    {
        MetricStore store(url);
        store.append(point(t0));
        store.append(bare);
        store.flush();
        struct stat st {};
        ASSERT_EQ(::stat(url.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    const auto text = *readWholeFile(url);
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.find('\n'), std::string::npos) << "compact";
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed && parsed->size() == 2);
    // An unset optional is left out of the object altogether, not written as null.
    EXPECT_FALSE((*parsed)[1].contains("temperature"));
    EXPECT_FALSE((*parsed)[1].contains("gpu"));

    MetricStore again(url);
    again.waitUntilLoaded();
    // Stops the test here on a wrong count, since the next lines index both points.
    ASSERT_EQ(again.points().size(), 2u);
    EXPECT_EQ(again.points()[0], point(t0));
    EXPECT_EQ(again.points()[1], bare);
}

// Loading is all or nothing: the case lacking topCPU has one good object before the bad one and
// still expects 0 points. An empty array is valid, so it loads 0 points without a copy being set
// aside; keptAside is what tells the two apart.
TEST(MetricStore, decodingAcceptsMissingOptionalsAndRejectsTheWholeFileOnOneBadObject) {
    const std::string good =
        R"({"time":100.5,"cpu":1,"memoryUsed":2,"memoryTotal":3,"down":4,"up":5,"power":6,"diskWrite":7,"diskRead":8,"topCPU":{},"extra":"ignored"})";
    struct Case {
        std::string name;
        std::string file;
        std::size_t points; // loaded
        bool keptAside;
    };
    const std::vector<Case> cases = {
        {"no optionals, unknown key", "[" + good + "]", 1, false},
        {"empty array", "[]", 0, false},
        {"one object lacks topCPU",
         "[" + good +
             R"(,{"time":1,"cpu":1,"memoryUsed":2,"memoryTotal":3,"down":4,"up":5,"power":6,"diskWrite":7,"diskRead":8}])",
         0, true},
        {"negative memory",
         R"([{"time":1,"cpu":1,"memoryUsed":-2,"memoryTotal":3,"down":4,"up":5,"power":6,"diskWrite":7,"diskRead":8,"topCPU":{}}])",
         0, true},
        {"not JSON", "[{", 0, true},
        {"an object, not an array", "{}", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory per case keeps the count of bad copies from including an earlier
        // case's.
        TempDir dir;
        writeFile(dir / "metrics.json", c.file);
        MetricStore store(dir / "metrics.json");
        store.waitUntilLoaded();
        EXPECT_EQ(store.points().size(), c.points);
        EXPECT_EQ(store.stats().keptAside, c.keptAside);
        EXPECT_EQ(badCopies(dir.path()).size(), c.keptAside ? 1u : 0u);
    }
}

TEST(MetricStore, anUndecodableFileIsKeptAsideBeforeTheFirstSave) {
    TempDir dir;
    const std::string bad = R"([{"time":"yesterday"}])";
    writeFile(dir / "metrics.json", bad);
    {
        MetricStore store(dir / "metrics.json");
        // There is no waitUntilLoaded here: append itself waits for the load, so the bad file has
        // been dealt with before this point can be written over it.
        store.append(point(t0));
        store.flush();
        EXPECT_FALSE(store.stats().savingDisabled);
    }
    const auto copies = badCopies(dir.path());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*readWholeFile(copies[0]), bad);
    EXPECT_EQ(json::parse(*readWholeFile(dir / "metrics.json"))->size(), 1u);
}

// Runs body in a child that drops to uid 65534 when the test runs as root
// (root reads any file); the child's exit status is the verdict.
bool runUnprivileged(const fs::path& dir, const std::function<bool()>& body) {
    // The body reports by return value because a failed expectation inside a forked child would
    // not reach the parent's test result.
    if (::geteuid() != 0) return body();
    const pid_t child = ::fork();
    if (child == 0) {
        // The order matters: the directory is handed over while still root, and the group is
        // dropped before the user, since setgid would be refused afterwards. Leaving by _exit
        // skips destructors, so the child's copy of the TempDir doesn't delete the directory the
        // parent still uses.
        if (::chown(dir.c_str(), 65534, 65534) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit status 1 (the body said no), 2 (dropping privileges failed) and death by signal all
    // count as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MetricStore, whenTheBadFileCannotBeKeptNothingIsSavedThisRun) {
    TempDir dir;
    writeFile(dir / "metrics.json", "garbage");
    ::chmod((dir / "metrics.json").c_str(), 0); // unreadable, so it cannot be copied aside
    const bool verdict = runUnprivileged(dir.path(), [&] {
        MetricStore store(dir / "metrics.json");
        store.append(point(t0));
        store.flush();
        return store.stats().savingDisabled && store.stats().writes == 0 && store.points().size() == 1;
    });
    EXPECT_TRUE(verdict) << "saving must stay off and the point stay in memory";
    ::chmod((dir / "metrics.json").c_str(), 0600);
    // The mode had to be restored first, or a non-root run could not read the file to see that its
    // bytes are untouched.
    EXPECT_EQ(*readWholeFile(dir / "metrics.json"), "garbage");
    EXPECT_TRUE(badCopies(dir.path()).empty());
}

// Required figures that are NaN or infinite become 0, while optional ones become absent, so a
// missing sensor isn't shown as a reading of 0.
TEST(MetricStore, nonFiniteFiguresAreMendedSoTheFileStillSavesAndLoads) {
    TempDir dir;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    MetricPoint p = point(t0);
    p.cpu = nan;
    p.down = inf;
    p.power = -inf;
    p.topCPU["Spinner"] = nan;
    p.temperature = nan;
    p.gpu = inf;
    {
        MetricStore store(dir / "metrics.json");
        store.append(p);
        store.flush();
        EXPECT_EQ(store.stats().writes, 1u);
        // The mending already shows in the store's own points, before any reload.
        EXPECT_EQ(store.points().back().cpu, 0);
        EXPECT_FALSE(store.points().back().temperature);
        // The search starts after the first newline, so only the data rows are checked, not the
        // header.
        EXPECT_EQ(store.csv(t0).substr(store.csv(t0).find('\n') + 1).find("nan"), std::string::npos);
    }
    MetricStore again(dir / "metrics.json");
    again.waitUntilLoaded();
    ASSERT_EQ(again.points().size(), 1u);
    const auto& q = again.points()[0];
    EXPECT_EQ(q.cpu, 0);
    EXPECT_EQ(q.down, 0);
    EXPECT_EQ(q.power, 0);
    EXPECT_EQ(q.topCPU.at("Spinner"), 0);
    EXPECT_FALSE(q.temperature);
    EXPECT_FALSE(q.gpu);
}

TEST(MetricStore, appendPrunesByThePointsOwnTimeAndKeepsTheCutOff) {
    TempDir dir;
    MetricStore store(dir / "metrics.json");
    store.keep = 30 * 86'400.0;
    const Timestamp newest = t0 + 100 * 86'400.0;
    // With keep at 30 days the cut-off is t0 plus 70 days. A point exactly on it stays and one a
    // microsecond earlier goes, so the five seeded points shrink to two before the newest is
    // counted.
    const Timestamp cut = newest - store.keep;
    // A point set back by the clock sits among newer ones.
    store.setPoints({point(cut - 1), point(cut), point(cut - 0.000001), point(cut + 5), point(cut - 86'400)});
    store.append(point(newest));
    std::vector<Timestamp> times;
    for (const auto& p : store.points())
        times.push_back(p.time);
    // The survivors keep their order. The too-old point between them also shows that pruning can't
    // stop at the first point young enough to stay.
    EXPECT_EQ(times, (std::vector<Timestamp>{cut, cut + 5, newest}));
    store.flush();
    MetricStore again(dir / "metrics.json");
    again.waitUntilLoaded();
    EXPECT_EQ(again.points().size(), 3u) << "the writer prunes its copy the same way";
}

TEST(MetricStore, pointsSinceIncludesTheExactDate) {
    TempDir dir;
    MetricStore store(dir / "metrics.json");
    store.setPoints({point(t0 - 0.000001), point(t0), point(t0 + 1)});
    const auto since = store.points(t0);
    ASSERT_EQ(since.size(), 2u);
    EXPECT_EQ(since[0].time, t0);
}

TEST(MetricStore, csvColumnsAndEmptyExport) {
    TempDir dir;
    MetricStore store(dir / "metrics.json");
    EXPECT_EQ(store.csv(Timestamp()), std::string(MetricStore::csvHeader) + "\n");

    MetricPoint p = point(Timestamp::fromSecondsSince1970(1'767'225'600.75));
    // 12.34 prints as 12.3, and the reset temperature leaves an empty field between two commas, so
    // the columns stay aligned.
    p.cpu = 12.34;
    p.temperature.reset();
    MetricPoint huge = p;
    huge.time = p.time + 1;
    huge.down = 1e300; // clamps instead of overflowing
    // Whole-number columns cut toward zero, so -5.9 gives -5, not -6; 1e300 ends at the largest
    // signed 64-bit value. The time also drops its fraction: .75 s prints as second 00.
    huge.up = -5.9;
    store.setPoints({p, huge});
    EXPECT_EQ(
        store.csv(Timestamp()),
        std::string(MetricStore::csvHeader) + "\n" +
            "2026-01-01T00:00:00Z,12.3,8000000000,16000000000,1234,20,3.46,100,4096,,12.3\n"
            "2026-01-01T00:00:01Z,12.3,8000000000,16000000000,9223372036854775807,-5,3.46,100,4096,,12.3\n");
}

TEST(MetricStore, deleteReadingsLeavesAnEmptyArrayAndTheNextPointStartsAgain) {
    TempDir dir;
    MetricStore store(dir / "metrics.json");
    store.append(point(t0));
    // Emptying the list is followed by an explicit save, which is what puts the empty array on
    // disk.
    store.setPoints({});
    store.save();
    store.flush();
    EXPECT_EQ(*readWholeFile(dir / "metrics.json"), "[]");
    store.append(point(t0 + 600));
    store.flush();
    EXPECT_EQ(json::parse(*readWholeFile(dir / "metrics.json"))->size(), 1u);
}

TEST(MetricStore, aSlowLoadHoldsAppendsSoNoPartialHistoryIsSaved) {
    TempDir dir;
    {
        MetricStore seed(dir / "metrics.json");
        seed.setPoints({point(t0), point(t0 + 300)});
        // No flush: closing the scope destroys the store, which finishes the queued write before
        // the next store reads the file.
        seed.save();
    }
    std::promise<void> release;
    auto gate = release.get_future().share();
    // The hook blocks the load until the promise is set, which makes the slow load repeatable.
    MetricStore store(dir / "metrics.json", [gate] { gate.wait(); });
    EXPECT_FALSE(store.loaded());
    EXPECT_TRUE(store.points().empty());
    auto appended = std::async(std::launch::async, [&] { store.append(point(t0 + 600)); });
    EXPECT_EQ(appended.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "append waits";
    release.set_value();
    appended.get();
    store.flush();
    // Two seeded points plus the held one; a count of 1 would mean the append had replaced history
    // that wasn't loaded yet.
    EXPECT_EQ(json::parse(*readWholeFile(dir / "metrics.json"))->size(), 3u);
}

TEST(MetricStore, shutdownWritesWhatIsQueued) {
    TempDir dir;
    {
        MetricStore store(dir / "metrics.json");
        // The points are a second apart, far inside the retention period, so pruning can't account
        // for a count below 50.
        for (int i = 0; i < 50; ++i)
            store.append(point(t0 + i)); // no flush
    }
    EXPECT_EQ(json::parse(*readWholeFile(dir / "metrics.json"))->size(), 50u);
}

} // namespace
