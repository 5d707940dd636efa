// A system root in a temporary folder with the lid helper installed as the
// package lays it out (its two units and its program, owned by this user and
// closed to others), optionally enabled, and a socket folder under run/. A
// client is pointed at it through lidOptions(), on the test's clock if given.
// Not thread-safe: the test's main thread.
#pragma once

#include "HavlornCore/keepawake/LidSleepHelper.h"
#include "HavlornLogic/support/TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace havlorn::test {

class HelperRoot {
  public:
    TempDir root;
    std::filesystem::path units = root / "usr/lib/systemd/system";
    std::filesystem::path program = root / "usr/lib/havlorn/havlorn-helper";
    std::filesystem::path run = root / "run/havlorn";

    explicit HelperRoot(bool enabled) {
        std::filesystem::create_directories(units);
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::create_directories(run);
        std::ofstream(units / "havlorn-helper.socket") << "[Socket]\nListenStream=/run/havlorn/helper.sock\n";
        std::ofstream(units / "havlorn-helper.service")
            << "[Service]\nExecStart=/usr/lib/havlorn/havlorn-helper --allowed-client /usr/bin/Havlorn\n";
        std::ofstream(program) << "#!/bin/sh\n";
        ::chmod(program.c_str(), 0755);
        for (const auto& leaf : {program.parent_path(), run})
            for (auto dir = leaf; dir != root.path().parent_path(); dir = dir.parent_path())
                ::chmod(dir.c_str(), 0755);
        if (enabled) enable();
    }
    void enable() const {
        const auto wants = root / "etc/systemd/system/sockets.target.wants";
        std::filesystem::create_directories(wants);
        std::filesystem::create_symlink(units / "havlorn-helper.socket", wants / "havlorn-helper.socket");
    }
    std::filesystem::path socket() const { return run / "helper.sock"; }
    LidSleepHelperOptions lidOptions(std::function<Timestamp()> clock = {}) const {
        LidSleepHelperOptions o;
        o.systemRoot = root.path();
        o.trustedUid = ::getuid();
        o.socketDirectory = run;
        o.socketPath = socket();
        if (clock) o.clock = std::move(clock);
        return o;
    }
};

} // namespace havlorn::test
