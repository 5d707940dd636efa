/*
 * Checks that pins are kept as a sorted string list under one defaults key, and that toggling a
 * name adds it or takes it out again. FakeDefaults stands behind the store as a plain map, so a
 * test can both plant a value before the store reads it and inspect what the store wrote.
 */
#include "HavlornCore/settings/PinStore.h"

#include <gtest/gtest.h>
#include <map>

using namespace havlorn;

namespace {

class FakeDefaults : public StringListDefaults {
  public:
    std::map<std::string, std::optional<std::vector<std::string>>, std::less<>> values;
    std::optional<std::vector<std::string>> stringList(std::string_view key) const override {
        auto it = values.find(key);
        // An absent key and a key planted as nullopt give the same answer.
        return it == values.end() ? std::nullopt : it->second;
    }
    void setStringList(std::string_view key, const std::vector<std::string>& value) override {
        values[std::string(key)] = value;
    }
};

TEST(PinStore, toggleWritesSortedListAndRemoves) {
    FakeDefaults defaults;
    PinStore store(defaults);
    EXPECT_TRUE(store.pinned().empty());
    store.toggle("Zed");
    store.toggle("Code");
    EXPECT_EQ(defaults.values["apps.pinned"], (std::vector<std::string>{"Code", "Zed"}));
    EXPECT_TRUE(store.isPinned("Zed"));
    // Names are compared with their case, so a pin for Zed does not cover zed.
    EXPECT_FALSE(store.isPinned("zed"));
    store.toggle("Zed");
    store.toggle("Code");
    // The key stays, as an empty list.
    EXPECT_EQ(defaults.values["apps.pinned"], std::vector<std::string>{});
}

TEST(PinStore, valueOfAnotherTypeReadsAsNoPins) {
    FakeDefaults defaults;
    defaults.values["apps.pinned"] = std::nullopt; // what the store reports for a non-list value
    PinStore store(defaults);
    EXPECT_TRUE(store.pinned().empty());
    store.toggle("A");
    EXPECT_EQ(defaults.values["apps.pinned"], std::vector<std::string>{"A"});
}

} // namespace
