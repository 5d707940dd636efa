// GhostScanner: what the command-line tool needs to find ghosts, bundled:
// the signature engine, an ancestry recorder filled from ancestry.json (the
// chains the application recorded while the agents lived), a match cache, and
// one call that turns a snapshot into a ghost report. Also answers which agent
// or IDE process a given process runs under. The application drives the same
// pieces from its own sampler and never uses this.
// The scanner reads ancestry.json but never prunes or saves it; a long-lived
// owner (the MCP server) calls reloadAncestryIfChanged() before each scan to
// pick up the chains the application recorded since, and prunes the cache.
// Thread-safe: no. The recorder and the cache are shared by the scanner's
// copies; use them from one thread at a time.
#pragma once

#include "HavlornCore/sessions/AncestryRecorder.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornCore/process/ProcessSnapshot.h"
#include "HavlornCore/ghosts/Ghost.h"
#include "HavlornCore/ghosts/GhostClassifier.h" // defaultMinimumAge, for scan()
#include "HavlornCore/protection/ProtectionRules.h"
#include "HavlornCore/signatures/SignatureEngine.h"
#include "HavlornCore/signatures/SignatureMatchCache.h"
#include "HavlornLogic/shared-files/FileStamp.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace havlorn {

class GhostScanner {
  public:
    // The recorder's file in the store's folder.
    static constexpr std::string_view ancestryFile = AncestryRecorder::fileName;

    // Reads the store's ancestry.json; a missing, unreadable or undecodable
    // file gives an empty recorder, silently.
    GhostScanner(SignatureEngine engine, const JSONStore& store);

    // Reads ancestry.json again when its stamp (FileStamp) differs from the
    // one of the last read, and merges its records into the recorder; a file
    // that has gone or does not decode takes nothing away. Returns true when
    // it read the file.
    bool reloadAncestryIfChanged();

    // Uses another engine from now on; the cache forgets every answer of the
    // old one. Recorded chains keep the matches they were recorded with.
    void replaceEngine(SignatureEngine engine);

    // The signature file for a program that is not the application:
    // $HAVLORN_SIGNATURES, then <prefix>/share/havlorn/signatures.json, then
    // the copy beside the resolved executable (SignatureLoader). Throws when
    // none exists, or the first that exists cannot be read, decoded or compiled.
    static SignatureEngine loadEngine(const std::filesystem::path& executablePath);

    const SignatureEngine& engine() const { return engine_; }
    AncestryRecorder& recorder() const { return *recorder_; }
    MatchCache& cache() const { return *cache_; }

    // Observes the snapshot, then classifies it with the recorded chains and
    // the user's running unit pids (asked afresh). Each ghost's footprint is
    // the sum of its members' footprints in this snapshot; ports and
    // repository are left to the caller. Never fails.
    GhostReport scan(const ProcessSnapshot& snapshot, const ProtectedList& protectedList,
                     const ProtectionContext& context, double minimumAge) const;

    // The nearest agent or IDE process at or above pid (terminals are passed
    // over); nullopt below pid 2, for a missing pid or a loop.
    std::optional<ProcessRecord> agentRoot(std::int32_t atOrAbove, const ProcessSnapshot& snapshot) const;

  private:
    JSONStore store_;
    std::optional<FileStamp> ancestryStamp_;
    SignatureEngine engine_;
    std::shared_ptr<AncestryRecorder> recorder_;
    std::shared_ptr<MatchCache> cache_;
};

} // namespace havlorn
