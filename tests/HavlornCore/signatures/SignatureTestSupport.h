// Small builders for process records and signature engines in the signature,
// ancestry and protection tests.
#pragma once

#include "HavlornCore/process/ProcessRecord.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornLogic/foundation/Json.h"
#include "HavlornLogic/shared-files/LockedFile.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn::testing {

// Only pid, ppid and name are required. Tests of process identity should pass startTime
// themselves, since two records with the same pid and the default 1000 count as the same process.
inline ProcessRecord processRecord(std::int32_t pid, std::int32_t ppid, std::string name,
                                   std::optional<std::string> path = std::nullopt,
                                   std::optional<std::vector<std::string>> argv = std::nullopt,
                                   std::optional<std::vector<std::string>> environment = std::nullopt,
                                   std::uint64_t startTime = 1000) {
    ProcessRecord r;
    r.identity = {pid, startTime};
    r.ppid = ppid;
    // Makes every record the leader of its own process group. A test that needs a shared group
    // must change pgid afterwards.
    r.pgid = pid;
    r.uid = 1000;
    r.status = ProcessStatus::running;
    r.name = std::move(name);
    r.path = std::move(path);
    r.argv = SharedTextList(argv);
    // Without argv the environment is left unset as well, as for a process whose arguments were
    // not read. With argv but no environment given, it becomes a known, empty list.
    if (argv) r.environment = SharedTextList(environment.value_or(std::vector<std::string>{}));
    return r;
}

// A signature document with the given lists (JSON texts) and empty others.
inline std::string signatureDocument(const std::string& roots = "[]", const std::string& ghosts = "[]",
                                     const std::string& servers = "[]", const std::string& envHints = "[]",
                                     const std::string& pathHints = "[]") {
    // The texts are pasted in unparsed, so a broken list reaches the decoder as it is. The failure
    // tests depend on that.
    return R"({"version": 1, "agentRoots": )" + roots + R"(, "ghosts": )" + ghosts + R"(, "devServers": )" +
           servers + R"(, "envHints": )" + envHints + R"(, "pathHints": )" + pathHints + "}";
}

inline SignatureEngine engineFrom(const std::string& document) { return SignatureEngine::fromData(document); }

inline std::string shippedSignaturesPath() {
    // Points into the source tree, not at the copy made by the build.
    return std::string(HAVLORN_SOURCE_DIR) + "/Resources/signatures.json";
}

inline SignatureEngine shippedEngine() {
    return SignatureEngine::fromData(readWholeFile(shippedSignaturesPath()).value());
}

} // namespace havlorn::testing
