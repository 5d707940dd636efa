// The session-end reap's first look: the session, its ancestors and its
// descendants, whether the kernel lists children or the table is read; and
// the session root a recorded chain names once the session has gone.
#include "HavlornCore/reaper/SessionTree.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace havlorn;

namespace {

constexpr std::uint32_t kMe = 1000;

// A table set up by hand; arguments for every process of kMe.
class FakeReader : public ProcessTableReader {
  public:
    ProcessTableConfig cfg;
    std::map<std::int32_t, ProcessKernelInfo> table;

    FakeReader() { cfg.currentUID = kMe; }
    const ProcessTableConfig& config() const override { return cfg; }
    std::vector<std::int32_t> allPIDs() const override {
        std::vector<std::int32_t> out;
        for (const auto& [pid, info] : table)
            out.push_back(pid);
        return out;
    }
    std::optional<ProcessKernelInfo> info(std::int32_t pid) const override {
        const auto it = table.find(pid);
        if (it == table.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> path(std::int32_t pid) const override {
        return "/usr/bin/" + table.at(pid).comm;
    }
    std::optional<ProcessArguments> arguments(std::int32_t pid) const override {
        return ProcessArguments{{table.at(pid).comm, "--flag"}, {"HOME=/home/me"}};
    }
    std::optional<std::string> cwd(std::int32_t) const override { return std::nullopt; }
    std::optional<ProcessCounters> counters(std::int32_t) const override { return std::nullopt; }

    void add(std::int32_t pid, std::int32_t ppid, const std::string& comm, std::uint32_t uid = kMe) {
        ProcessKernelInfo i;
        i.pid = pid;
        i.ppid = ppid;
        i.uid = uid;
        i.comm = comm;
        i.startTime = 1000 + static_cast<std::uint64_t>(pid);
        table[pid] = i;
    }
    // The children the kernel would list: by the table's parent links.
    std::vector<std::int32_t> childrenOf(std::int32_t parent) const {
        std::vector<std::int32_t> out;
        for (const auto& [pid, info] : table)
            if (info.ppid == parent) out.push_back(pid);
        return out;
    }
};

std::set<std::int32_t> pidsOf(const ProcessSnapshot& snapshot) {
    std::set<std::int32_t> out;
    for (const auto& [pid, record] : snapshot.processes)
        out.insert(pid);
    return out;
}

// init 1 > terminal 10 (root's) > shell 20 > agent 30 > {hook 40 > tool 41,
// server 50 > worker 51}; an unrelated 60 under the shell.
FakeReader machine() {
    FakeReader r;
    r.add(1, 0, "init", 0);
    r.add(10, 1, "kitty", 0);
    r.add(20, 10, "bash");
    r.add(30, 20, "claude");
    r.add(40, 30, "sh");
    r.add(41, 40, "havlorn");
    r.add(50, 30, "node");
    r.add(51, 50, "esbuild");
    r.add(60, 20, "vim");
    return r;
}

TEST(SessionTree, TakesAncestorsAndDescendantsOnly) {
    const FakeReader r = machine();
    const SessionTree::ChildLister kernel = [&](std::int32_t pid) {
        return std::optional(r.childrenOf(pid));
    };
    const SessionTree::ChildLister none = [](std::int32_t) {
        return std::optional<std::vector<std::int32_t>>();
    };
    const auto now = Timestamp::fromSecondsSince1970(2'000'000'000);
    for (const auto& lister : {kernel, none}) {
        const auto tree = SessionTree::capture(r, lister, 30, now);
        ASSERT_TRUE(tree.session);
        EXPECT_EQ(*tree.session, (ProcessIdentity{30, 1030}));
        EXPECT_EQ(pidsOf(tree.snapshot), (std::set<std::int32_t>{1, 10, 20, 30, 40, 41, 50, 51}));
        EXPECT_EQ(tree.snapshot.takenAt, now);
        const ProcessRecord& worker = *tree.snapshot[51];
        EXPECT_EQ(worker.ppid, 50);
        EXPECT_EQ(worker.path, "/usr/bin/esbuild");
        ASSERT_TRUE(worker.argv);
        EXPECT_EQ(worker.argv->at(1), "--flag");
        // Another user's process gives its name only.
        EXPECT_EQ(tree.snapshot[10]->name, "kitty");
        EXPECT_FALSE(tree.snapshot[10]->argv);
        EXPECT_FALSE(tree.snapshot[10]->path);
    }
}

TEST(SessionTree, AChildListedButReparentedOrGoneIsNotTaken) {
    FakeReader r = machine();
    // The kernel's list is older than the table: 50 has gone, 51 was adopted by init.
    const SessionTree::ChildLister stale = [](std::int32_t pid) {
        if (pid == 30) return std::optional(std::vector<std::int32_t>{40, 50, 51});
        if (pid == 40) return std::optional(std::vector<std::int32_t>{41});
        return std::optional(std::vector<std::int32_t>{});
    };
    r.table.erase(50);
    r.table[51].ppid = 1;
    const auto tree = SessionTree::capture(r, stale, 30, Timestamp::now());
    EXPECT_EQ(pidsOf(tree.snapshot), (std::set<std::int32_t>{1, 10, 20, 30, 40, 41}));

    const auto gone = SessionTree::capture(r, stale, 99, Timestamp::now());
    EXPECT_FALSE(gone.session);
    EXPECT_TRUE(gone.snapshot.processes.empty());
}

TEST(SessionTree, RecordedRootIsTheLatestStartOfThatPidBeforeTheReap) {
    const auto entry = [](std::int32_t pid, std::uint64_t start) {
        return AncestorEntry{pid, start, "claude", {}};
    };
    const std::vector<AncestryRecorder::Record> records{
        {50, 900, {}, {entry(30, 100), entry(20, 50)}},
        {51, 901, {}, {entry(50, 900), entry(30, 300)}}, // pid 30 again, a later session
        {52, 902, {}, {entry(30, 5'000'000)}},           // started after the reap: not this one
    };
    const auto before = Timestamp::fromMicrosSince1970(1'000'000);
    EXPECT_EQ(SessionTree::recordedRoot(records, 30, before), (ProcessIdentity{30, 300}));
    EXPECT_EQ(SessionTree::recordedRoot(records, 20, before), (ProcessIdentity{20, 50}));
    EXPECT_FALSE(SessionTree::recordedRoot(records, 31, before));
    EXPECT_FALSE(SessionTree::recordedRoot({}, 30, before));
}

} // namespace
