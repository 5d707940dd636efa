// A pkexec of the test's own (a shell script) in a fixture system root, run
// through the system's command runner by the harness's lid helper client,
// so installing the helper runs the script instead of asking for a password.
// Not thread-safe: the test's main thread, before the harness starts.
#pragma once

#include "Havlorn/State/support/StateHarness.h"
#include "HavlornCore/support/HelperRoot.h"
#include "HavlornCore/system/SystemCommandRunner.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

namespace havlorn::test {

// `body` is the script after its shebang.
inline void useStubPkexec(StateHarness& h, const HelperRoot& root, const std::string& body) {
    const auto pkexec = root.root / "pkexec";
    std::ofstream(pkexec) << "#!/bin/sh\n" << body;
    ::chmod(pkexec.c_str(), 0755);
    auto options = root.lidOptions([t = h.fakes.time] { return t->now(); });
    options.pkexec = pkexec.string();
    h.fakes.services().lidOptions = options;
    h.fakes.services().lidRunner = std::make_shared<SystemCommandRunner>();
    h.fakes.lidRunner = nullptr;
    h.fakes.sampler->holdSamples = true;
}

} // namespace havlorn::test
