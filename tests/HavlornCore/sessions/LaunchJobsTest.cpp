/*
 * Checks how a user's systemd manager is picked out of a process snapshot, and what comes back
 * when there is no manager to ask. The first test hands LaunchJobs made-up process records, so it
 * needs no running systemd; the second uses a folder and a user id for which no manager is there.
 */
#include "HavlornCore/sessions/LaunchJobs.h"
#include "HavlornCore/signatures/SignatureTestSupport.h"

#include <gtest/gtest.h>

using namespace havlorn;
using namespace havlorn::testing;

namespace {

ProcessRecord withUID(ProcessRecord r, std::uint32_t uid) {
    r.uid = uid;
    return r;
}

} // namespace

TEST(LaunchJobs, UserManagerIsTheUsersSystemdUnderPidOne) {
    using Args = std::optional<std::vector<std::string>>;
    const Args user{{"/lib/systemd/systemd", "--user"}};
    auto snapshot = [](std::vector<ProcessRecord> records) {
        return ProcessSnapshot(Timestamp(), std::move(records));
    };

    EXPECT_EQ(LaunchJobs::userManagerPID(
                  snapshot({withUID(processRecord(900, 1, "systemd", std::nullopt, user), 1000)}), 1000),
              900);
    // argv unreadable: the name and parent decide.
    EXPECT_EQ(LaunchJobs::userManagerPID(snapshot({withUID(processRecord(901, 1, "systemd"), 1000)}), 1000),
              901);
    // Each record fails one condition and meets the others, so dropping any single check (owner,
    // parent pid, --user, name) would let one of them through.
    const std::vector<ProcessRecord> others = {
        withUID(processRecord(902, 1, "systemd", std::nullopt, user), 0),    // another user's
        withUID(processRecord(903, 5, "systemd", std::nullopt, user), 1000), // not under pid 1
        withUID(processRecord(904, 1, "systemd", std::nullopt, Args{{"/lib/systemd/systemd"}}),
                1000),                                                                        // not --user
        withUID(processRecord(905, 1, "tini", std::nullopt, Args{{"tini", "--user"}}), 1000), // a subreaper
    };
    EXPECT_FALSE(LaunchJobs::userManagerPID(snapshot(others), 1000));
    // Two managers now fit. 950 is added before 920, yet 920 is expected: the lower pid is the
    // answer, not the one listed first.
    auto both = others;
    both.push_back(withUID(processRecord(950, 1, "systemd", std::nullopt, user), 1000));
    both.push_back(withUID(processRecord(920, 1, "systemd", std::nullopt, user), 1000));
    EXPECT_EQ(LaunchJobs::userManagerPID(snapshot(both), 1000), 920);
}

TEST(LaunchJobs, NoManagerGivesTheEmptySet) {
    EXPECT_EQ(LaunchJobs::runningPIDs(1000, "/nonexistent/run"), LaunchJobs::JobPIDs{});
    EXPECT_EQ(LaunchJobs::runningPIDs(4000000000u),
              LaunchJobs::JobPIDs{}); // /run/user/4000000000 does not exist
}
