// The app inventory's benchmark tree, made once per program in a temporary
// folder and removed at exit: 2,000 shared desktop entries, 200 AppImages
// with their integration entries, 2,000 entries in the folders the leftover
// search reads, and GNOME Shell's record of the AppImages' last use.
// `variables()` is the environment that points a live reader (the
// `havlorn` tool) at the same tree.
// Not thread-safe: the benchmark's main thread.
#pragma once

#include "HavlornCore/apps/AppsEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace havlorn::bench {

namespace appstree {

namespace fs = std::filesystem;

// Builds a fake home and system tree on disk and describes it as an AppsEnvironment. The Tree
// constructor sets the paths in env first and then writes files to them through write, which
// creates missing parents and sets the mode afterwards, since a stream cannot create an executable
// file. variables() gives the same locations as environment variables, and tree() shares one
// instance for the whole program.
inline void write(const fs::path& p, const std::string& text, mode_t mode = 0644) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    ::chmod(p.c_str(), mode);
}

// Owns the folder at root and deletes it on destruction, so use it by reference: a destroyed copy
// would take the folder with it.
struct Tree {
    std::string root;
    AppsEnvironment env;

    Tree() {
        char pattern[] = "/tmp/havlorn-appbench-XXXXXX";
        root = AppsEnvironment::realPath(::mkdtemp(pattern));
        const std::string home = root + "/home";
        env.home = home;
        env.dataHome = home + "/.local/share";
        env.configHome = home + "/.config";
        env.cacheHome = home + "/.cache";
        env.stateHome = home + "/.local/state";
        env.dataDirs = {root + "/usr/share"};
        env.searchPath = {root + "/bin"};
        env.flatpakUserDir = env.dataHome + "/flatpak";
        // The Flatpak and Snap locations are only named, never created, so readers find nothing
        // there.
        env.flatpakSystemDir = root + "/flatpak";
        env.snapRoot = root + "/snap";
        env.snapApplications = root + "/snapd/desktop/applications";
        env.gnomeStateFile = env.dataHome + "/gnome-shell/application_state";
        env.userID = static_cast<std::uint32_t>(::getuid());
        // The shared entries below say Exec=tool; this executable on the search path lets that
        // name resolve.
        write(root + "/bin/tool", "#!/bin/sh\n", 0755);
        for (int i = 0; i < 2000; ++i)
            write(root + "/usr/share/applications/org.example.App" + std::to_string(i) + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=App " + std::to_string(i) +
                      "\nName[de]=Anwendung\nExec=tool %U\nIcon=app\nCategories=Utility;\n");
        // The length of 11 is needed because the literal contains a zero byte and would otherwise
        // end after seven. The bytes are an ELF start with the AppImage type 2 mark at offsets 8
        // to 10. Splitting the literal stops the hex escapes from swallowing the letters E and A.
        std::string image("\x7f"
                          "ELF\x02\x01\x01\x00"
                          "AI\x02",
                          11);
        image += std::string(1024, 'x');
        std::string usage = "<application-state>\n  <context id=\"\">\n";
        for (int i = 0; i < 200; ++i) {
            const std::string name = "Tool" + std::to_string(i);
            // The id must equal the file name of the entry written below, such as
            // appimagekit_Tool7.desktop, or the last use matches no app.
            usage += "    <application id=\"appimagekit_" + name + ".desktop\" last-seen=\"1700000000\"/>\n";
            const std::string path = home + "/Applications/" + name + "-1.0-x86_64.AppImage";
            write(path, image, 0755);
            write(env.dataHome + "/applications/appimagekit_" + name + ".desktop",
                  "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + path + " %U\n");
        }
        write(env.gnomeStateFile, usage + "  </context>\n</application-state>\n");
        // Four entries per round make 2,000. The autostart folder itself adds one more item to the
        // config folder.
        for (int i = 0; i < 500; ++i) {
            fs::create_directories(env.configHome + "/folder" + std::to_string(i));
            fs::create_directories(env.cacheHome + "/folder" + std::to_string(i));
            write(env.stateHome + "/file" + std::to_string(i), "x");
            write(env.configHome + "/autostart/entry" + std::to_string(i) + ".desktop",
                  "[Desktop Entry]\nType=Application\nExec=/usr/bin/true\n");
        }
    }
    std::map<std::string, std::string> variables() const {
        return {{"HOME", env.home},
                {"XDG_DATA_HOME", env.dataHome},
                {"XDG_CONFIG_HOME", env.configHome},
                {"XDG_CACHE_HOME", env.cacheHome},
                {"XDG_STATE_HOME", env.stateHome},
                {"XDG_DATA_DIRS", root + "/usr/share"},
                {"PATH", root + "/bin"},
                {"FLATPAK_USER_DIR", env.flatpakUserDir},
                {"FLATPAK_SYSTEM_DIR", env.flatpakSystemDir}};
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Built on the first call, so that caller pays for writing the files; call it before any timed
// loop.
inline Tree& tree() {
    static Tree t;
    return t;
}

} // namespace appstree

using appstree::Tree;
using appstree::tree;

} // namespace havlorn::bench
