// A worker's fresh() against snapshot futures that answer, fail, are
// cancelled or never come: it returns every time, with a snapshot only for
// the first.
#include "Havlorn/State/LivenessProvider.h"

#include "Havlorn/State/support/QtApp.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <stop_token>
#include <thread>

namespace havlorn {
namespace {

using test::qtApp;

TEST(LivenessProvider, freshReturnsWhateverBecomesOfTheSnapshot) {
    qtApp();
    struct Case {
        const char* what;
        LivenessProvider::SnapshotSource source;
        bool answered;
    };
    const Case cases[] = {
        {"answered",
         [] {
             ProcessSnapshot snapshot;
             // A fixed time that the last check looks for, so a default-built snapshot could not
             // pass for the source's own.
             snapshot.takenAt = Timestamp::fromSecondsSince1970(1'800'000'000);
             return QtFuture::makeReadyFuture(snapshot);
         },
         true},
        {"failed",
         [] {
             // The exception is stored in the future, so the source itself returns normally and
             // the failure surfaces only when the result is taken.
             QPromise<ProcessSnapshot> promise;
             promise.start();
             promise.setException(std::make_exception_ptr(std::runtime_error("no table")));
             promise.finish();
             return promise.future();
         },
         false},
        {"cancelled", [] { return QFuture<ProcessSnapshot>(); }, false},
        {"abandoned",
         [] {
             // Destroying the promise as the lambda returns makes Qt cancel and finish the future,
             // so this one was started but ends without a result.
             QPromise<ProcessSnapshot> promise;
             promise.start();
             return promise.future(); // the promise goes unfinished
         },
         false},
        {"thrown", []() -> QFuture<ProcessSnapshot> { throw std::runtime_error("no sampler"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QObject context;
        std::stop_source stop;
        const LivenessProvider provider(&context, c.source, HavlornPrograms(), 1000, stop.get_token(),
                                        nullptr, [](const ProcessSnapshot&) { return std::nullopt; });
        // The test thread polls this flag while the worker runs, hence the atomic; got is a plain
        // object and is read only after the join.
        std::atomic<bool> returned = false;
        std::optional<LivenessProvider::Fresh> got;
        std::thread worker([&] {
            got = provider.fresh();
            returned = true;
        });
        // Taken before the stop is requested, so a fresh() that only the stop released still
        // counts as late. Joining straight away would hang the test on such a worker.
        const bool inTime = test::waitUntil([&] { return returned.load(); });
        stop.request_stop(); // frees a worker that would wait for ever
        worker.join();
        EXPECT_TRUE(inTime) << "fresh() waited until the stop";
        EXPECT_EQ(got.has_value(), c.answered);
        if (got) {
            EXPECT_EQ(got->snapshot.takenAt, Timestamp::fromSecondsSince1970(1'800'000'000));
        }
    }
}

} // namespace
} // namespace havlorn
