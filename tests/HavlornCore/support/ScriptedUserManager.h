// A stand-in for the user's systemd manager: a private bus daemon listening on
// <runtime>/bus and a small Python peer (/usr/bin/python3 with dbus-python)
// owning org.freedesktop.systemd1 on it. It lists `services` running
// services ("svc<index>.service") and answers each one's MainPID
// (firstPID + index), its ActiveState ("active") and GetUnit after
// `replyDelayMs`, on its main loop, so many questions wait at once; the
// services whose index is in `silent` never answer their properties. Point
// LaunchJobs or a LaunchControl at runtimeDirectory().
// Not thread-safe: one owner.
#pragma once

#include "HavlornCore/support/ChildProcess.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>

namespace havlorn::test {

class ScriptedUserManager {
  public:
    static constexpr int firstPID = 7000;

    explicit ScriptedUserManager(int services, int replyDelayMs = 0, const std::set<int>& silent = {});
    ScriptedUserManager(const ScriptedUserManager&) = delete;
    ScriptedUserManager& operator=(const ScriptedUserManager&) = delete;
    ~ScriptedUserManager();

    std::string problem; // empty when the bus and the peer run
    std::filesystem::path runtimeDirectory() const { return root_ / "run"; }

  private:
    std::filesystem::path root_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> peer_;
};

} // namespace havlorn::test
