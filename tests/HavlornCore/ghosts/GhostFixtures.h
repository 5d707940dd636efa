// Small process trees for the ghost tests: records with only the fields the
// classifier reads, the test signature file, and a snapshot builder.
#pragma once

#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/signatures/SignatureEngine.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace havlorn::test {

// proc stamps its records with this uid, so a test about another account's process has to
// overwrite uid after the call.
inline constexpr std::uint32_t kUser = 1000;
inline constexpr std::uint32_t kOtherUser = 2000;
// Start times are counted from here; the snapshot is taken 1000 s later.
inline constexpr std::uint64_t kEpoch = 1'767'225'600'000'000ULL;
inline constexpr double kSnapshotSecond = 1000;

// Goes through signed integers so that times before the epoch work: startAt(-50) is kEpoch minus
// 50,000,000 microseconds, whereas casting a negative double straight to unsigned is undefined.
inline std::uint64_t startAt(double second) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(kEpoch) +
                                      static_cast<std::int64_t>(second * 1'000'000));
}

// The process leads its own group (pgid equals pid) and, when argv is left out, has its name as
// sole argument. An empty vector passed in stays an empty argument list.
inline ProcessRecord proc(std::int32_t pid, std::int32_t ppid, std::string name,
                          std::optional<std::vector<std::string>> argv = std::nullopt,
                          double startSecond = 0) {
    ProcessRecord r;
    r.identity = {pid, startAt(startSecond)};
    r.ppid = ppid;
    r.pgid = pid;
    r.uid = kUser;
    r.status = ProcessStatus::running;
    r.name = std::move(name);
    // Reads r.name because name has just been moved from.
    r.path = "/home/dev/bin/" + r.name;
    if (!argv) argv = std::vector<std::string>{r.name};
    r.argv = *argv;
    r.environment = std::vector<std::string>{};
    return r;
}

inline ProcessSnapshot snapshotOf(std::vector<ProcessRecord> records, double atSecond = kSnapshotSecond) {
    return ProcessSnapshot(Timestamp::fromMicrosSince1970(static_cast<std::int64_t>(startAt(atSecond))),
                           std::move(records));
}

inline AgentRootMatch rootMatch(const std::string& id, const std::string& agent,
                                SignatureSet::AgentRoot::Kind kind) {
    return AgentRootMatch{id, agent, kind};
}
inline AgentRootMatch claudeRoot() {
    return rootMatch("claude-code", "Claude Code", SignatureSet::AgentRoot::Kind::agent);
}
inline AgentRootMatch codeRoot() {
    return rootMatch("vscode", "VS Code", SignatureSet::AgentRoot::Kind::ide);
}
inline AgentRootMatch kittyRoot() {
    return rootMatch("kitty", "kitty", SignatureSet::AgentRoot::Kind::terminal);
}

// startSecond is on the same scale as in proc, so an entry and a record given equal pid and second
// describe the same process. Without root, the ancestor counts as matching no agent root.
inline AncestorEntry entry(std::int32_t pid, double startSecond, std::string name,
                           std::optional<AgentRootMatch> root = std::nullopt) {
    return AncestorEntry{pid, startAt(startSecond), std::move(name), std::move(root)};
}

// A file that cannot be opened raises no error here; the result is an empty string, so a wrong
// path first shows in the caller.
inline std::string readFixture(const std::string& relative) {
    std::ifstream in(std::string(HAVLORN_FIXTURES_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The static string lives until the program exits, so a caller may keep the reference or its
// c_str().
inline const std::string& ghostSignaturesPath() {
    static const std::string path = std::string(HAVLORN_FIXTURES_DIR) + "/ghosts/signatures.json";
    return path;
}

inline SignatureEngine testEngine() {
    return SignatureEngine::fromData(readFixture("ghosts/signatures.json"));
}

} // namespace havlorn::test
