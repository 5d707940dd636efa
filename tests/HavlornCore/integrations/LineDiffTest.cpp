#include "HavlornCore/integrations/LineDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace havlorn;

namespace {

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// The length of a longest common subsequence, by the quadratic table.
std::size_t commonLength(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::vector<std::size_t>> l(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;)
        for (std::size_t j = b.size(); j-- > 0;)
            l[i][j] = a[i] == b[j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    return l[0][0];
}

struct Script {
    std::vector<std::string> before, after;
    std::size_t kept = 0;
    bool removedBeforeAdded = false; // a "- " line followed by a "+ " line
};

Script read(const std::string& diff) {
    Script s;
    char previous = ' ';
    for (const auto& line : linesOf(diff)) {
        EXPECT_GE(line.size(), 2u) << line;
        const std::string body = line.substr(2);
        const char mark = line[0];
        if (mark == ' ') {
            s.before.push_back(body);
            s.after.push_back(body);
            ++s.kept;
        } else if (mark == '+') {
            s.after.push_back(body);
            if (previous == '-') s.removedBeforeAdded = true;
        } else {
            EXPECT_EQ(mark, '-') << line;
            s.before.push_back(body);
        }
        previous = mark;
    }
    return s;
}

std::string randomText(std::mt19937& random, int lines, int alphabet) {
    std::string out;
    std::uniform_int_distribution<int> pick(0, alphabet - 1);
    for (int i = 0; i < lines; ++i) {
        if (i) out += '\n';
        out += static_cast<char>('a' + pick(random));
    }
    return out;
}

// Any two texts: the script spells both texts line for line, keeps as many
// lines as any diff could, and lists each run's additions first.
TEST(LineDiffTest, TheScriptIsShortestAndSpellsBothTexts) {
    std::mt19937 random(20260301);
    for (int round = 0; round < 400; ++round) {
        std::uniform_int_distribution<int> length(0, 40);
        const int alphabet = 1 + round % 6;
        const std::string before = randomText(random, length(random), alphabet);
        const std::string after = randomText(random, length(random), alphabet);
        SCOPED_TRACE(before + " | " + after);
        const Script s = read(LineDiff::text(before, after));
        const auto a = before.empty() ? std::vector<std::string>{} : linesOf(before);
        const auto b = linesOf(after);
        EXPECT_EQ(s.before, a);
        EXPECT_EQ(s.after, b);
        EXPECT_EQ(s.kept, commonLength(a, b));
        EXPECT_FALSE(s.removedBeforeAdded);
    }
}

// A file of 200,000 lines with a few lines added, as a preview of a large
// settings file has it: the unchanged lines stay and only the new ones are
// marked. A table of every pair of lines would need 320 GB here.
TEST(LineDiffTest, ALongTextWithAFewChangesKeepsEveryOtherLine) {
    std::string before;
    for (int i = 0; i < 200000; ++i)
        before += "    \"key" + std::to_string(i) + "\" : " + std::to_string(i % 7) + ",\n";
    std::string after = before;
    after.insert(0, "{\n");
    after.insert(after.find('\n', after.size() / 2) + 1, "  \"added\" : true,\n");
    after += "}\n";

    const Script s = read(LineDiff::text(before, after));
    EXPECT_EQ(s.before, linesOf(before));
    EXPECT_EQ(s.after, linesOf(after));
    EXPECT_EQ(s.kept, linesOf(before).size());
}

// Two long texts with nothing in common cost no more than their length
// times the cut-off, and still give a correct script.
TEST(LineDiffTest, TwoLongUnrelatedTextsStillGiveACorrectScript) {
    std::mt19937 random(7);
    std::string before, after;
    for (int i = 0; i < 30000; ++i) {
        before += "old " + std::to_string(random()) + "\n";
        after += "new " + std::to_string(random()) + "\n";
    }
    // A few lines in common, scattered.
    for (int i = 0; i < 5; ++i) {
        before += "shared " + std::to_string(i) + "\n" + "old tail " + std::to_string(i) + "\n";
        after += "new tail " + std::to_string(i) + "\n" + "shared " + std::to_string(i) + "\n";
    }
    const Script s = read(LineDiff::text(before, after));
    EXPECT_EQ(s.before, linesOf(before));
    EXPECT_EQ(s.after, linesOf(after));
    EXPECT_FALSE(s.removedBeforeAdded);
}

} // namespace
