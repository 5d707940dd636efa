#include "HavlornCore/vitals/PidTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace havlorn;

// Entries in any order, a pid given twice: lookups find each pid, the first
// value of a repeated pid stays, iteration runs in pid order.
TEST(PidTable, OrdersAnyInputAndKeepsTheFirstOfARepeatedPid) {
    const PidTable<std::string> table(std::vector<std::pair<std::int32_t, std::string>>{
        {30, "c"}, {10, "a"}, {20, "b"}, {10, "again"}, {40, "d"}});
    std::vector<std::int32_t> order;
    for (const auto& [pid, name] : table)
        order.push_back(pid);
    EXPECT_EQ(order, (std::vector<std::int32_t>{10, 20, 30, 40}));
    EXPECT_EQ(table.at(10), "a");
    EXPECT_EQ(table.at(40), "d");
    for (const std::int32_t absent : {0, 5, 15, 35, 41}) {
        EXPECT_FALSE(table.contains(absent)) << absent;
        EXPECT_EQ(table.find(absent), table.end()) << absent;
    }
    EXPECT_THROW(table.at(15), std::out_of_range);
    EXPECT_TRUE(PidTable<double>{}.empty());
    EXPECT_EQ(table, (PidTable<std::string>{{10, "a"}, {20, "b"}, {30, "c"}, {40, "d"}}));
}
