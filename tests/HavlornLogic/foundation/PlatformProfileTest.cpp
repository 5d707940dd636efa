#include "HavlornLogic/foundation/PlatformProfile.h"

#include <gtest/gtest.h>

namespace havlorn::platform {
namespace {

TEST(PlatformProfileTest, SystemNames) {
    for (std::string_view name :
         {"systemd", "dbus-daemon", "Xwayland", "gnome-shell", "pipewire-pulse", "polkitd"})
        EXPECT_TRUE(isSystemProcessName(name)) << name;
    for (std::string_view name : {"node", "python3", "claude", "Systemd", "systemd-", ""})
        EXPECT_FALSE(isSystemProcessName(name)) << name;
}

TEST(PlatformProfileTest, SystemPathPrefixes) {
    for (std::string_view path : {"/usr/lib/systemd/systemd-logind", "/lib/systemd/systemd",
                                  "/usr/libexec/gvfsd", "/usr/sbin/cron", "/sbin/init", "/usr/lib/xorg/Xorg"})
        EXPECT_TRUE(hasSystemPathPrefix(path)) << path;
    // Debian's node and python3 are the user's work, not the system's.
    for (std::string_view path :
         {"/usr/bin/node", "/bin/python3", "/usr/local/sbin/x", "/usr/libexecutable", "usr/sbin/cron", ""})
        EXPECT_FALSE(hasSystemPathPrefix(path)) << path;
    for (std::string_view prefix : systemPathPrefixes())
        EXPECT_TRUE(prefix.ends_with('/')) << prefix;
}

} // namespace
} // namespace havlorn::platform
