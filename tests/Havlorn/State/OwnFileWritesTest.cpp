// The state's word on its own files: each file's failure holds until that
// file is written again, and the latest failure that holds is the one told,
// whichever threads write.
#include "Havlorn/State/OwnFileWrites.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace havlorn {
namespace {

TEST(OwnFileWrites, AFailureHoldsUntilThatFileIsWrittenAgain) {
    OwnFileWrites writes;
    EXPECT_EQ(writes.now().problem, std::nullopt);
    EXPECT_FALSE(writes.attempt("killlog.jsonl", [] { throw std::runtime_error("killlog: disk full"); }));
    EXPECT_TRUE(writes.attempt("ancestry.json", [] {}));
    EXPECT_EQ(writes.now().problem, "killlog: disk full")
        << "another file's success says nothing of this one";
    writes.note("ancestry.json", "ancestry: disk full");
    EXPECT_EQ(writes.now().problem, "ancestry: disk full");
    writes.note("killlog.jsonl", "killlog: still full");
    EXPECT_EQ(writes.now().problem, "killlog: still full");
    writes.note("killlog.jsonl", std::nullopt);
    EXPECT_EQ(writes.now().problem, "ancestry: disk full");
    writes.note("ancestry.json", std::nullopt);
    EXPECT_EQ(writes.now().problem, std::nullopt);
    EXPECT_EQ(writes.now().notes, 6u);
}

TEST(OwnFileWrites, WritersOnManyThreads) {
    OwnFileWrites writes;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&writes, t] {
            const std::string file = "file" + std::to_string(t);
            for (int i = 0; i < 1000; ++i)
                writes.note(file, i % 2 ? std::nullopt : std::optional<std::string>("full"));
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(writes.now().problem, std::nullopt);
    EXPECT_EQ(writes.now().notes, 8000u);
}

} // namespace
} // namespace havlorn
