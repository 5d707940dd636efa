#include "HavlornCore/cleanup/CleanupLauncher.h"

#include "HavlornCore/system/DetachedThreads.h"
#include "HavlornCore/system/ProcessGroupChild.h"
#include "HavlornLogic/foundation/Error.h"
#include "HavlornLogic/foundation/Text.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

extern "C" char** environ;

namespace havlorn {

struct SpawnedProcess::Shared {
    explicit Shared(const SpawnOptions& options) : child(options) {}

    ProcessGroupChild child;
    std::mutex mutex;
    bool signalled = false; // a stop or the time limit reached a child still running
    bool timeLimitFired = false;
};

namespace {

constexpr auto kGrace = std::chrono::milliseconds(static_cast<int>(POSIXLauncher::grace * 1000));
// How long wait() gives the reader once the child is reaped: a descendant
// may hold the pipe open for much longer.
constexpr auto kReaderGrace = std::chrono::seconds(2);

// The reader's side of one wait(): whether it has read to the end, and the
// sink, which wait() takes back before it returns: a descendant that holds
// the pipe may write long after, into a run that has ended.
struct ReaderDone {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    LaunchedProcess::OutputLine sink;

    void deliver(const std::string& line) {
        const std::lock_guard lock(mutex);
        if (sink) sink(line);
    }
};

// SIGTERM, the grace, SIGKILL, all to the child's own group and only while
// its leader is unreaped (the helper checks that under its reap lock); then
// reaps. Blocks at most the grace plus the child's kill wait. A child that already ended on its
// own is only reaped: how it ended stays its result.
void terminate(const std::shared_ptr<SpawnedProcess::Shared>& shared, bool timeLimit) {
    // A child leads its own group, so this never matches; it is the one
    // group that must never be signalled.
    if (shared->child.pid() == ::getpgrp()) return;
    if (shared->child.waitForExit(ProcessGroupChild::Clock::now())) return;
    {
        const std::lock_guard lock(shared->mutex);
        shared->signalled = true;
        shared->timeLimitFired = shared->timeLimitFired || timeLimit;
    }
    shared->child.stop(kGrace);
}

void readLines(const std::shared_ptr<SpawnedProcess::Shared>& shared, ReaderDone& reader) {
    std::string buffer;
    std::size_t start = 0; // first byte not yet handed out
    const auto emit = [&](std::string_view bytes) { reader.deliver(text::sanitizeUtf8(bytes)); };
    for (;;) {
        const std::size_t scanned = buffer.size();
        const auto state = shared->child.readOutput(buffer, ProcessGroupChild::Clock::time_point::max());
        for (std::size_t nl = buffer.find('\n', scanned); nl != std::string::npos;
             nl = buffer.find('\n', start)) {
            emit(std::string_view(buffer).substr(start, nl - start));
            start = nl + 1;
        }
        // Drop what was handed out once it is most of the buffer.
        if (start > 0 && start * 2 >= buffer.size()) {
            buffer.erase(0, start);
            start = 0;
        }
        if (state == ProcessGroupChild::ReadState::ended) break;
    }
    if (start < buffer.size()) emit(std::string_view(buffer).substr(start));
}

std::vector<std::string> currentEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e)
        entries.emplace_back(*e);
    return entries;
}

} // namespace

std::vector<std::string> POSIXLauncher::childEnvironment(const std::string& program,
                                                         const std::vector<std::string>& parent) {
    std::string parentPath;
    std::vector<std::string> out;
    out.reserve(parent.size() + 1);
    for (const std::string& entry : parent) {
        if (entry.starts_with("PATH=")) {
            parentPath = entry.substr(5);
            continue;
        }
        out.push_back(entry);
    }
    const auto slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash);
    std::string path;
    for (const std::string& piece : {folder, parentPath, std::string("/usr/bin"), std::string("/bin"),
                                     std::string("/usr/sbin"), std::string("/sbin")}) {
        // The parent's PATH is itself a list: its empty entries go too.
        std::string_view rest(piece);
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view part = rest.substr(0, colon);
            if (!part.empty()) {
                if (!path.empty()) path += ':';
                path += part;
            }
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    out.push_back("PATH=" + path);
    return out;
}

std::shared_ptr<LaunchedProcess> POSIXLauncher::launch(const std::vector<std::string>& argv,
                                                       const std::optional<std::string>& cwd) {
    if (argv.empty() || !argv.front().starts_with('/'))
        throw std::system_error(ENOENT, std::generic_category(), "A tool needs an absolute path");
    SpawnOptions options;
    options.argv = argv;
    options.environment = childEnvironment(argv.front(), currentEnvironment());
    options.workingDirectory = cwd;
    options.mergeStandardError = true;
    try {
        return std::make_shared<SpawnedProcess>(std::make_shared<SpawnedProcess::Shared>(options));
    } catch (const HavlornError& error) {
        throw std::system_error(error.errnoValue() != 0 ? error.errnoValue() : EIO, std::generic_category(),
                                error.what());
    }
}

SpawnedProcess::SpawnedProcess(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

SpawnedProcess::~SpawnedProcess() = default;

pid_t SpawnedProcess::pid() const { return shared_->child.pid(); }

void SpawnedProcess::stop() {
    if (shared_->child.outcome()) return; // reaped: nothing to signal
    // The delayed SIGKILL needs a timer; the thread is it, and it holds the
    // child until the leader is reaped.
    detached::start([shared = shared_] { terminate(shared, false); });
}

ProcessExit SpawnedProcess::wait(double timeout, OutputLine onOutput) {
    auto done = std::make_shared<ReaderDone>();
    done->sink = std::move(onOutput);
    detached::start([shared = shared_, done] {
        readLines(shared, *done);
        const std::lock_guard lock(done->mutex);
        done->done = true;
        done->cv.notify_all();
    });

    const auto start = ProcessGroupChild::Clock::now();
    const auto limit = std::chrono::duration<double>(timeout > 0 ? timeout : 0);
    const auto deadline = limit >= std::chrono::hours(24 * 365)
                              ? ProcessGroupChild::Clock::time_point::max()
                              : start + std::chrono::duration_cast<ProcessGroupChild::Clock::duration>(limit);
    std::optional<ExitOutcome> outcome = shared_->child.waitForExit(deadline);
    if (!outcome) {
        terminate(shared_, true);
        outcome = shared_->child.outcome();
    }

    {
        std::unique_lock lock(done->mutex);
        done->cv.wait_for(lock, kReaderGrace, [&] { return done->done; });
        // What the reader reads from now on is dropped, and what the sink
        // holds is let go here, not when a descendant closes the pipe.
        done->sink = nullptr;
    }

    const std::lock_guard lock(shared_->mutex);
    if (shared_->signalled) return shared_->timeLimitFired ? ProcessExit::timedOut() : ProcessExit::stopped();
    switch (outcome ? outcome->kind : ExitOutcome::Kind::unknown) {
    case ExitOutcome::Kind::exited:
        return ProcessExit::exited(outcome->code);
    case ExitOutcome::Kind::signalled:
        return ProcessExit::signalled(outcome->code);
    case ExitOutcome::Kind::unknown:
        break;
    }
    return ProcessExit::unknownStatus();
}

} // namespace havlorn
