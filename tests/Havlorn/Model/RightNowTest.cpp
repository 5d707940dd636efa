/*
 * Checks how app usage samples become donut slices and how those slices, with the host's memory
 * figures, become the cards of the current state. breakdownSlices does the shared work of keeping
 * the first n apps and folding the rest, and the memory, CPU and power forms supply its value and
 * detail. rightNowCards filters and sorts the apps before slicing. The helpers below build samples
 * and find cards by title, so most checks do not depend on card order.
 */
#include "Havlorn/Model/Vitals/RightNow.h"
#include "HavlornLogic/widget-feed/ByteCountFormatter.h"

#include <gtest/gtest.h>

using namespace havlorn;

namespace {

AppUsage app(std::string name, double cpu = 0, std::uint64_t memory = 0, double power = 0) {
    AppUsage a;
    a.name = std::move(name);
    a.cpu = cpu;
    a.memory = memory;
    a.power = power;
    // Deriving the icon from the name lets a test tell that a slice took its icon from the right
    // app.
    a.icon = a.name + "-icon";
    return a;
}

// The result holds pointers into the given vector, which must therefore outlive it and must not
// grow meanwhile.
AppRefs refs(const std::vector<AppUsage>& apps) {
    AppRefs out;
    for (const auto& a : apps)
        out.push_back(&a);
    return out;
}

std::vector<std::string> names(const std::vector<SliceSpec>& slices) {
    std::vector<std::string> out;
    for (const auto& s : slices)
        out.push_back(s.name);
    return out;
}

// Returns a pointer into the given vector, or null if no card has the title. With a temporary
// vector it is valid only until the end of the full expression.
const DonutSpec* card(const std::vector<DonutSpec>& cards, std::string_view title) {
    for (const auto& c : cards)
        if (c.title == title) return &c;
    return nullptr;
}

} // namespace

TEST(BreakdownSlices, firstNAppsInOrderThenOneGrayOtherSlice) {
    // App ai uses (i + 1) * 1000 bytes, so the sum of a folded tail is easy to check: with six
    // apps and n = 5 only a5 is left over, giving 6000.
    std::vector<AppUsage> apps;
    for (int i = 0; i < 12; ++i)
        apps.push_back(app("a" + std::to_string(i), 0, std::uint64_t(i + 1) * 1000));
    const auto value = [](const AppUsage& a) { return double(a.memory); };
    const auto detail = [](const AppUsage& a) { return a.name; };
    struct Case {
        std::size_t apps;
        int n;
        std::vector<std::string> names;
        double otherValue;
    };
    // Exactly n apps give no "Other" slice, and n = 0 folds them all: 1000 + 2000 + 3000 = 6000.
    const std::vector<Case> cases = {
        {0, 5, {}, 0},
        {5, 5, {"a0", "a1", "a2", "a3", "a4"}, 0},
        {6, 5, {"a0", "a1", "a2", "a3", "a4", "Other (1)"}, 6000},
        {3, 0, {"Other (3)"}, 6000},
        {12, 9, {"a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "Other (3)"}, 10000 + 11000 + 12000},
    };
    for (const auto& c : cases) {
        const std::vector<AppUsage> some(apps.begin(), apps.begin() + std::ptrdiff_t(c.apps));
        const auto slices = breakdownSlices(refs(some), value, detail, c.n);
        SCOPED_TRACE(std::to_string(c.apps) + " apps, n " + std::to_string(c.n));
        EXPECT_EQ(names(slices), c.names);
        for (std::size_t i = 0; i < slices.size(); ++i) {
            const bool other = slices[i].name.starts_with("Other");
            // Palette places repeat after eight slices. The "Other" slice has no place and uses a
            // fixed gray, so it cannot be taken for an app.
            EXPECT_EQ(slices[i].palette, other ? std::nullopt : std::optional(i % 8));
            EXPECT_EQ(slices[i].icon, other ? "" : slices[i].name + "-icon");
            EXPECT_EQ(slices[i].detail, other ? "" : slices[i].name);
            if (other) {
                EXPECT_DOUBLE_EQ(slices[i].value, c.otherValue);
                EXPECT_EQ(slices[i].color, ColorRef(Rgba{142, 142, 147}, 0.5));
            }
        }
    }
    // The ninth slice starts the palette over.
    const auto nine = breakdownSlices(refs(apps), value, detail, 9);
    EXPECT_EQ(nine[8].palette, std::optional<std::size_t>(0));
}

TEST(BreakdownSlices, fixedFormsGiveTheirValuesAndDetails) {
    // The figures sit at rounding edges: 12.5 becomes 13 %, 12.4 becomes 12 %, 0.4 becomes 0 %,
    // and 0.04 W prints as "0.0 W".
    const std::vector<AppUsage> apps = {app("big", 12.5, 1'500'000'000, 0.04), app("mid", 12.4, 0, 12),
                                        app("low", 0.4)};
    const auto memory = memorySlices(refs(apps), 5);
    EXPECT_DOUBLE_EQ(memory[0].value, 1.5e9);
    EXPECT_EQ(memory[0].detail, ByteCountFormatter::memoryString(1'500'000'000));
    const auto cpu = cpuSlices(refs(apps), 5);
    EXPECT_EQ((std::vector<std::string>{cpu[0].detail, cpu[1].detail, cpu[2].detail}),
              (std::vector<std::string>{"13%", "12%", "0%"}));
    const auto power = powerSlices(refs(apps), 5);
    EXPECT_EQ(power[0].detail, "0.0 W");
    EXPECT_EQ(power[1].detail, "12.0 W");
    // The two folded apps use no memory, yet their "Other" slice still appears, with value 0 and
    // no detail.
    const auto folded = memorySlices(refs(apps), 1);
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[1].detail, "");
    EXPECT_DOUBLE_EQ(folded[1].value, 0);
}

TEST(RightNowCards, firstSampleShowsEmptyAppCardsAndNoPowerCard) {
    // With a zero memory total the centre must still read "0%", which a plain division could not
    // give. The app cards stay with a placeholder text, while the power card is left out
    // altogether.
    const auto cards = rightNowCards({}, 0, {});
    ASSERT_EQ(cards.size(), 3u);
    const auto* type = card(cards, "Memory by Type");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(names(type->slices),
              (std::vector<std::string>{"App", "Kernel", "Compressed swap", "Cached", "Free"}));
    EXPECT_EQ(type->center, "0%");
    const auto* memory = card(cards, "Memory by App");
    EXPECT_TRUE(memory->slices.empty());
    EXPECT_EQ(memory->centerCaption, "0 apps");
    EXPECT_EQ(memory->empty, "Nothing to show yet");
    const auto* cpu = card(cards, "CPU by App");
    EXPECT_TRUE(cpu->slices.empty());
    EXPECT_EQ(cpu->empty, "Measuring, give it a moment");
    EXPECT_EQ(cpu->centerCaption, "of the computer");
}

TEST(RightNowCards, thresholdsStableOrderAndMemoryByType) {
    // used / total is 62.9 %, chosen because cutting gives 62 and rounding would give 63.
    HostVitals::Memory memory;
    memory.total = 1000;
    memory.used = 629;
    memory.app = 400;
    memory.wired = 200;
    memory.compressed = 29;
    memory.free = 300;
    const std::vector<AppUsage> apps = {app("edge", 0.05, 10, 0.001), app("x", 1, 50, 0),
                                        app("y", 2, 50, 0.5), app("z", 1, 50, 0)};
    const auto cards = rightNowCards(memory, 41.5, apps);
    const auto* type = card(cards, "Memory by Type");
    EXPECT_EQ(type->center, "62%");              // cut, not rounded
    EXPECT_DOUBLE_EQ(type->slices[3].value, 71); // cached: 1000 − 629 − 300
    EXPECT_EQ(type->slices[4].color, ColorRef(ColorRole::track));
    // Equal memory keeps the sample's order; the edge app is at 0.05 % and 0.001 W: out.
    EXPECT_EQ(names(card(cards, "Memory by App")->slices), (std::vector<std::string>{"x", "y", "z", "edge"}));
    // x and z tie at 1 % and keep their sample order behind y. The memory card has no such
    // threshold, so the edge app with 10 bytes is still listed there.
    EXPECT_EQ(names(card(cards, "CPU by App")->slices), (std::vector<std::string>{"y", "x", "z"}));
    // The centre takes the host's 41.5 and rounds it to 42; it is not the sum of the apps' shares.
    EXPECT_EQ(card(cards, "CPU by App")->center, "42%");
    const auto* power = card(cards, "Power by App");
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(names(power->slices), (std::vector<std::string>{"y"}));
    EXPECT_EQ(power->center, "0.5 W");

    // 1000 − 629 − 400 would be −29, so the cached slice is held at 0.
    memory.free = 400; // used + free ≥ total: nothing cached
    EXPECT_DOUBLE_EQ(card(rightNowCards(memory, 0, apps), "Memory by Type")->slices[3].value, 0);
}
