/*
 * Runs one command to its end and returns its exit status and captured output. run builds the
 * environment, starts a ProcessGroupChild, waits for it until the deadline or a stop request, then
 * reads what is left in the pipe. The result's fields are filled only after an observed exit, so a
 * refused start, a timeout and a stop all return it as first built.
 */
#include "HavlornCore/system/SystemCommandRunner.h"

#include "HavlornCore/system/ProcessGroupChild.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <string_view>

extern "C" char** environ;

namespace havlorn {
namespace {

constexpr const char* kDefaultPath = "/usr/bin:/bin:/usr/sbin:/sbin";

std::vector<std::string> environmentFor(const std::string& program,
                                        const std::map<std::string, std::string>& extra) {
    const auto slash = program.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : program.substr(0, slash);
    const auto path = extra.find("PATH");
    const char* current = path != extra.end() ? path->second.c_str() : std::getenv("PATH");
    const std::string rest = current ? current : kDefaultPath;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto name = entry.substr(0, entry.find('='));
        // Names set by `extra`, and PATH, are skipped here and added below, so none appears twice.
        if (name != "PATH" && !extra.contains(std::string(name))) env.emplace_back(entry);
    }
    for (const auto& [name, value] : extra)
        if (name != "PATH") env.push_back(name + "=" + value);
    // /opt/tool/bin/x with PATH /usr/bin gives /opt/tool/bin:/usr/bin. For a program directly
    // under / the folder is empty and PATH stays as it was.
    env.push_back("PATH=" + (folder.starts_with('/') ? folder + ":" + rest : rest));
    return env;
}

} // namespace

CommandResult SystemCommandRunner::run(const std::vector<std::string>& argv, const CommandOptions& options) {
    CommandResult result;
    if (argv.empty() || !argv.front().starts_with('/') || options.stop.stop_requested()) return result;
    std::unique_ptr<ProcessGroupChild> child;
    try {
        child = std::make_unique<ProcessGroupChild>(
            SpawnOptions{argv, environmentFor(argv.front(), options.environment), options.workingDirectory,
                         options.mergeStandardError});
    } catch (const std::exception&) {
        return result;
    }
    using Clock = ProcessGroupChild::Clock;
    const auto deadline =
        options.timeout
            ? Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::clamp(*options.timeout, 0.0, 3.0e7)))
            : Clock::time_point::max();
    std::string output;
    std::optional<ExitOutcome> outcome;
    if (options.stop.stop_possible()) {
        // Waits in short steps so a stop request ends the wait soon.
        constexpr auto step = std::chrono::milliseconds(50);
        while (!outcome && !options.stop.stop_requested()) {
            const auto now = Clock::now();
            if (now >= deadline) break;
            // Each wait ends at the nearer of one step and the deadline: with 20 ms left it waits
            // 20, not 50. Output from all steps gathers in the same string.
            outcome = child->waitForExit(deadline - now > step ? now + step : deadline, &output, outputLimit);
        }
    } else {
        outcome = child->waitForExit(deadline, &output, outputLimit);
    }
    if (!outcome) {
        child->stop();
        return result;
    }
    const auto readDeadline = Clock::now() + std::chrono::seconds(1);
    ProcessGroupChild::ReadState state = ProcessGroupChild::ReadState::more;
    while (state == ProcessGroupChild::ReadState::more)
        state = child->readOutput(output, readDeadline, outputLimit);
    // A leader ended by a signal leaves the status unset, but its output can still be returned.
    if (outcome->kind == ExitOutcome::Kind::exited) result.status = outcome->code;
    if (state == ProcessGroupChild::ReadState::ended) result.output = std::move(output);
    return result;
}

} // namespace havlorn
