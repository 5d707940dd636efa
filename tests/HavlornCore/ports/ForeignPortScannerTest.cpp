#include "HavlornCore/ports/SocketScanner.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

ForeignListener withPid(std::uint16_t port, std::int32_t pid, std::string name, std::uint32_t uid = 0) {
    return {port, pid, std::move(name), uid, "u"};
}
ForeignListener unseen(std::uint16_t port, std::uint32_t uid) { return {port, std::nullopt, "", uid, "u"}; }

TEST(ForeignPortScanner, collatesByPortThenPid) {
    auto out = ForeignPortScanner::collate(
        {withPid(8080, 300, "a"), withPid(3000, 500, "b"), withPid(3000, 20, "c")});
    EXPECT_EQ(out, (std::vector<ForeignListener>{withPid(3000, 20, "c"), withPid(3000, 500, "b"),
                                                 withPid(8080, 300, "a")}));
}

TEST(ForeignPortScanner, collapsesIPv4AndIPv6OfOneOwner) {
    // The first entry of a (port, pid) pair keeps its name.
    auto out = ForeignPortScanner::collate({withPid(5432, 77, "postgres"), withPid(5432, 77, "other"),
                                            unseen(631, 0), unseen(631, 0), unseen(631, 7)});
    EXPECT_EQ(out,
              (std::vector<ForeignListener>{unseen(631, 0), unseen(631, 7), withPid(5432, 77, "postgres")}));
}

TEST(ForeignPortScanner, pidlessSortAfterKnownOwnersOfThePort) {
    auto out = ForeignPortScanner::collate({unseen(80, 33), withPid(80, 900, "nginx", 33)});
    EXPECT_EQ(out, (std::vector<ForeignListener>{withPid(80, 900, "nginx", 33), unseen(80, 33)}));
}

TEST(ForeignPortScanner, filtersOnlyKnownOwnListeners) {
    const std::uint32_t me = 1000;
    std::vector<ForeignListener> all{withPid(1, 10, "unknown-owner"), withPid(2, 11, "mine"),
                                     withPid(3, 12, "theirs"), unseen(4, me)};
    int calls = 0;
    auto out =
        ForeignPortScanner::foreignListeners(all, me, [&](std::int32_t pid) -> std::optional<std::uint32_t> {
            ++calls;
            if (pid == 10) return std::nullopt;
            if (pid == 11) return me;
            return 0u;
        });
    // A pid-less listener of the current uid is never dropped; uidOf is asked
    // once per listener with a pid.
    EXPECT_EQ(out, (std::vector<ForeignListener>{withPid(1, 10, "unknown-owner"), withPid(3, 12, "theirs"),
                                                 unseen(4, me)}));
    EXPECT_EQ(calls, 3);
}

} // namespace
