/*
 * Checks the wording of the runner's summary, log texts and messages, and how it tells a
 * permission error from others. Nothing touches the disk: plans and results are made by hand and
 * passed to static functions or to the results' own methods. The summary combines both sides,
 * taking names, kinds and sizes from the plan and the outcome from the results by path.
 */
#include "HavlornCore/apps/UninstallRunner.h"

#include "HavlornCore/disk/DiskSize.h"

#include <gtest/gtest.h>

#include <system_error>

using namespace havlorn;
using R = UninstallRunner::Result;
using K = UninstallTarget::Kind;

namespace {

// The identity and ID are fillers, since the summary's wording depends on kind, name, size and
// path.
UninstallTarget target(const std::string& path, K kind, std::optional<std::uint64_t> bytes,
                       std::string name = "Editor") {
    return UninstallTarget{path, kind, FileIdentity{1, 1}, bytes, std::nullopt, "id", std::move(name)};
}

} // namespace

TEST(UninstallSummary, WordsWhatWasMoved) {
    UninstallPlan plan;
    // The sizes cover a known one, a zero and unknown ones, to show when the brackets appear.
    plan.targets = {target("/a", K::app, 1'000'000), target("/a1", K::leftover, std::nullopt),
                    target("/a2", K::leftover, 0), target("/b", K::app, std::nullopt, "Other"),
                    target("/o1", K::orphan, std::nullopt)};
    const auto moved = R::trashed("/t", std::nullopt);
    const auto mb = DiskSize::text(1'000'000);
    // Results that aren't trashed don't count, and a move by the file manager counts like any
    // other. One app is named, two are counted. The size is left out when the total is 0: "/a1",
    // "/a2" and "/o1" add up unknown, 0 and unknown. "/elsewhere" isn't in the plan and is
    // ignored, so that case names Other alone.
    struct Case {
        std::map<std::string, R> results;
        std::string want;
    } cases[] = {
        {{}, "Nothing was moved to the Trash."},
        {{{"/a", R::skipped("x")}, {"/b", R::failed("y")}, {"/a1", R::needsAdmin("z")}},
         "Nothing was moved to the Trash."},
        {{{"/a", moved}}, "Moved Editor (" + mb + ") to the Trash"},
        {{{"/a", moved}, {"/a1", R::trashedWithFinder(std::nullopt, std::nullopt)}},
         "Moved Editor and 1 file (" + mb + ") to the Trash"},
        {{{"/b", moved}, {"/a", moved}}, "Moved 2 apps (" + mb + ") to the Trash"},
        {{{"/a1", moved}, {"/a2", moved}, {"/o1", moved}}, "Moved 3 files to the Trash"},
        {{{"/b", moved}, {"/elsewhere", moved}}, "Moved Other to the Trash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UninstallRunner::summary(plan, c.results), c.want);
}

TEST(UninstallSummary, LogTextsAndMessages) {
    EXPECT_EQ(R::trashed("/t", std::nullopt).logText(), "moved to Trash");
    EXPECT_EQ(R::trashedWithFinder(std::nullopt, std::nullopt).logText(), "moved to Trash by the file manager");
    EXPECT_EQ(R::skipped("t").logText(), "skipped: t");
    EXPECT_EQ(R::needsAdmin("t").logText(), "skipped: t");
    EXPECT_EQ(R::failed("t").logText(), "failed: t");
    // Both read the same in the log, so comparing results has to look at the kind as well.
    EXPECT_NE(R::skipped("t"), R::needsAdmin("t"));
    // An empty name is put in as it is, which leaves two spaces.
    EXPECT_EQ(UninstallRunner::quitFirstMessage(""), "Quit  first");
    EXPECT_EQ(UninstallRunner::needsAdminMessage("Editor"),
              "No permission to move Editor: remove it with administrator rights");
}

TEST(UninstallSummary, PermissionErrorsAlongNestedCauses) {
    auto sys = [](int err) {
        return std::make_exception_ptr(std::system_error(err, std::generic_category()));
    };
    // Rethrows the inner error first, because throw_with_nested attaches the exception being
    // handled at that moment. The outer catch then captures the pair, and passing the result in
    // again adds another layer.
    auto nestIn = [](std::exception_ptr inner, std::exception outer) {
        try {
            try {
                std::rethrow_exception(inner);
            } catch (...) {
                std::throw_with_nested(outer);
            }
        } catch (...) {
            return std::current_exception();
        }
        return std::exception_ptr();
    };
    EXPECT_TRUE(UninstallRunner::isPermissionError(sys(EACCES)));
    EXPECT_TRUE(UninstallRunner::isPermissionError(sys(EPERM)));
    EXPECT_FALSE(UninstallRunner::isPermissionError(sys(ENOENT)));
    EXPECT_FALSE(UninstallRunner::isPermissionError(std::make_exception_ptr(std::runtime_error("x"))));
    // The EACCES lies two layers down, so the search has to follow the whole chain and not just
    // the first cause.
    EXPECT_TRUE(UninstallRunner::isPermissionError(
        nestIn(nestIn(sys(EACCES), std::runtime_error("a")), std::runtime_error("b"))));
    // Being nested isn't enough: EXDEV, a move between file systems, is no permission error at any
    // depth.
    EXPECT_FALSE(UninstallRunner::isPermissionError(nestIn(sys(EXDEV), std::runtime_error("a"))));
    EXPECT_FALSE(UninstallRunner::isPermissionError(nullptr));
}
