/*
 * Checks that generated ids are well-formed, distinct and accepted by the module's own isValid,
 * then tests isValid on its own with a table.
 */
#include "HavlornLogic/foundation/Uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace havlorn::uuid {
namespace {

TEST(UuidTest, MakeGivesUpperCaseVersion4Text) {
    // The fixed 4 is the version digit, and 8, 9, A or B carries the variant bits.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = make();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        EXPECT_TRUE(isValid(id)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a repeated id would lower the count.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UuidTest, IsValidTable) {
    struct Case {
        const char* text;
        bool valid;
    };
    // Either letter case passes. The row in braces keeps the full 36 characters, so a length check
    // alone would let it through.
    const Case cases[] = {
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", true},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"", false},
        {"E621E1F8C36C495A93FC0C247A3E6E5F", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5", false},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", false},
        {"E621E1F8-C36C-495A-93FC_0C247A3E6E5F", false},
        {"G621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"{621E1F8-C36C-495A-93FC-0C247A3E6E5}", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValid(c.text), c.valid) << c.text;
}

} // namespace
} // namespace havlorn::uuid
