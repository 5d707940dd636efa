// A temporary home with XDG folders, a data dir, a PATH folder, Flatpak and
// snap folders, and the environment that points at them; writers for
// AppImages and desktop entries. Shared by the app inventory's tests.
#pragma once

#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornLogic/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

namespace havlorn::test {

inline void writeFile(const std::filesystem::path& p, const std::string& text, mode_t mode = 0644) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    ::chmod(p.c_str(), mode);
}

// An ELF head with the AppImage mark of the given type, and some body.
inline std::string appImageBytes(char type = 2) {
    std::string head("\x7f"
                     "ELF\x02\x01\x01\x00"
                     "AI",
                     10);
    head += type;
    return head + std::string(4096, 'x');
}

struct AppsFixture {
    TempDir dir;
    std::string root = AppsEnvironment::realPath(dir.path().string());
    std::string home = root + "/home";
    AppsEnvironment env = make();

    AppsEnvironment make() const {
        AppsEnvironment e;
        e.home = home;
        e.dataHome = home + "/.local/share";
        e.configHome = home + "/.config";
        e.cacheHome = home + "/.cache";
        e.stateHome = home + "/.local/state";
        e.dataDirs = {root + "/usr/share"};
        e.searchPath = {root + "/bin"};
        e.flatpakUserDir = e.dataHome + "/flatpak";
        e.flatpakSystemDir = root + "/var/lib/flatpak";
        e.snapRoot = root + "/snap";
        e.snapApplications = root + "/var/lib/snapd/desktop/applications";
        e.gnomeStateFile = e.dataHome + "/gnome-shell/application_state";
        e.procRoot = "/proc";
        e.reportOnlyRoots = {root + "/etc/xdg/autostart", root + "/etc/systemd/user"};
        e.userID = static_cast<std::uint32_t>(::getuid());
        std::filesystem::create_directories(home);
        return e;
    }

    std::string appImage(const std::string& relative, char type = 2) const {
        const std::string p = home + "/" + relative;
        writeFile(p, appImageBytes(type), 0755);
        return p;
    }
    // An AppImage that runs: a copy of sleep with the AppImage mark in its
    // ELF header, where real ones carry it too.
    std::string runnableAppImage(const std::string& relative) const {
        std::ifstream in("/bin/sleep", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes.replace(8, 3, std::string("AI\x02", 3));
        const std::string p = home + "/" + relative;
        writeFile(p, bytes, 0755);
        return p;
    }
    std::string program(const std::string& name) const {
        const std::string p = root + "/bin/" + name;
        writeFile(p, "#!/bin/sh\n", 0755);
        return p;
    }
    // The original paths trash-cli lists in this home's Trash.
    std::set<std::string> trashList() const {
        const auto [code, out] =
            ChildProcess::run({"trash-list"}, 60, {{"HOME", home}, {"XDG_DATA_HOME", env.dataHome}});
        EXPECT_EQ(code, 0) << out;
        std::set<std::string> paths;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 20) paths.insert(line.substr(20)); // "YYYY-MM-DD HH:MM:SS "
        return paths;
    }
    // A desktop entry under a data folder's applications/.
    static void entry(const std::string& dataFolder, const std::string& file, const std::string& keys) {
        writeFile(dataFolder + "/applications/" + file, "[Desktop Entry]\n" + keys);
    }
};

} // namespace havlorn::test
