// The lister's desktop entries against GLib's own list on one fixture tree.
#include "HavlornCore/apps/AppLister.h"

#include "HavlornCore/apps/AppsFixture.h"
#include "HavlornCore/support/ChildProcess.h"
#include "HavlornCore/support/ContinuousIntegration.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <tuple>

using namespace havlorn;
using namespace havlorn::test;

namespace {

using Row = std::tuple<std::string, std::string, std::string>; // id, name, file

// Runs a bare import in a child process and looks only at the exit status. Python exits non-zero
// on an uncaught exception, so a missing gi module and a missing Gio 2.0 binding both come out as
// false.
bool hasGio() {
    return ChildProcess::run({"/usr/bin/python3", "-c",
                              "import gi; gi.require_version('Gio', '2.0'); from gi.repository import Gio"},
                             60)
               .first == 0;
}

} // namespace

// Both sides read the same fixture tree and are reduced to sets of (id, name, file), so listing
// order cannot matter, while a wrong choice between two copies of one id shows in the name or the
// file.
TEST(AppListerGlib, DesktopEntriesEqualGioAppInfoGetAll) {
    if (!hasGio()) {
        HAVLORN_SKIP_OR_FAIL("python3-gi is missing");
    }
    AppsFixture f;
    auto& env = f.env;
    const std::string shared = f.root + "/usr/share";
    const std::string flatpakExports = env.flatpakExports(env.flatpakSystemDir);
    const std::string snapData = f.root + "/var/lib/snapd/desktop";
    // This vector is also joined into XDG_DATA_DIRS for the Python child below, so both sides
    // search the same folders in the same order. The Flatpak and snap folders must be in it for
    // GLib to see their entries.
    env.dataDirs = {shared, env.flatpakExports(env.flatpakUserDir), flatpakExports, snapData};
    env.languages = {"de"};
    f.program("tool");
    const std::string app = "Type=Application\nExec=tool\n";

    AppsFixture::entry(shared, "plain.desktop", "Name=Plain\n" + app);
    AppsFixture::entry(shared, "overridden.desktop", "Name=System copy\n" + app);
    // The same id exists under shared too. The data home takes precedence, so the row must carry
    // "User copy" and the file in the data home.
    AppsFixture::entry(env.dataHome, "overridden.desktop", "Name=User copy\n" + app);
    AppsFixture::entry(shared, "hidden.desktop", "Name=Hidden\n" + app);
    // Hidden=true in the user's copy removes the id altogether; the visible system copy must not
    // come back in its place.
    AppsFixture::entry(env.dataHome, "hidden.desktop", "Name=Hidden\nHidden=true\n" + app);
    AppsFixture::entry(shared, "nodisplay.desktop", "Name=NoDisplay\nNoDisplay=true\n" + app);
    AppsFixture::entry(shared, "kde-only.desktop", "Name=KDE only\nOnlyShowIn=KDE;\n" + app);
    // TryExec resolves here but Exec does not, and the entry still drops out: a good TryExec does
    // not make up for a missing program.
    AppsFixture::entry(shared, "tryexec-exec-missing.desktop",
                       "Name=TryExec\nType=Application\nTryExec=tool\nExec=missing-prog\n");
    AppsFixture::entry(shared, "tryexec-missing.desktop",
                       "Name=Gone\nType=Application\nTryExec=missing-prog\n");
    // An absent Exec key is not the same as an Exec that cannot be found: this entry stays in the
    // list.
    AppsFixture::entry(shared, "no-exec.desktop", "Name=No Exec\nType=Application\n");
    AppsFixture::entry(shared, "masked.desktop", "Name=Masked system\n" + app);
    // The user's copy wins the id first and is then dropped for its missing program, so masked is
    // absent from the final ids instead of falling back to the system copy.
    AppsFixture::entry(env.dataHome, "masked.desktop",
                       "Name=Masked user\nType=Application\nExec=missing-prog\n");
    AppsFixture::entry(shared, "link.desktop", "Name=Link\nType=Link\nURL=https://example.invalid/\n");
    // The id is built from the path below applications/ with the slash turned into a dash:
    // vendor/sub.desktop becomes vendor-sub.
    AppsFixture::entry(shared, "vendor/sub.desktop", "Name=Sub folder\n" + app);
    AppsFixture::entry(shared, "german.desktop", "Name=English\nName[de]=Deutsch\n" + app);
    AppsFixture::entry(shared, "quoted.desktop",
                       "Name=Quoted\nType=Application\nExec=\"" + f.root + "/bin/tool\" --a\n");
    AppsFixture::entry(flatpakExports, "org.example.Flat.desktop",
                       "Name=Flat\nX-Flatpak=org.example.Flat\n" + app);
    AppsFixture::entry(snapData, "snapper_snapper.desktop",
                       "Name=Snapper\nX-SnapInstanceName=snapper\n" + app);
    // An AppImage and its integration entry: ours lists the AppImage, not the entry.
    const auto image = f.appImage("Applications/Editor.AppImage");
    AppsFixture::entry(env.dataHome, "appimagekit-editor.desktop",
                       "Name=Editor\nType=Application\nExec=" + image + "\n");

    std::string dirs;
    for (const auto& d : env.dataDirs)
        dirs += (dirs.empty() ? "" : ":") + d;
    // PATH holds only the fixture's bin folder, so tool resolves and missing-prog does not,
    // whatever the machine has installed. The interpreter is therefore named by its full path.
    // LANGUAGE matches env.languages, so both sides choose Name[de].
    const auto [code, out] =
        ChildProcess::run({"/usr/bin/python3", std::string(HAVLORN_FIXTURES_DIR) + "/apps/gio_apps.py"}, 120,
                          {{"HOME", f.home},
                           {"XDG_DATA_HOME", env.dataHome},
                           {"XDG_CONFIG_HOME", env.configHome},
                           {"XDG_DATA_DIRS", dirs},
                           {"PATH", f.root + "/bin"},
                           {"LANGUAGE", "de"},
                           {"LANG", "C.UTF-8"},
                           {"LC_ALL", ""}});
    ASSERT_EQ(code, 0) << out;
    std::set<Row> glib;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto j = json::parse(line);
        if (!j) continue; // GLib's warnings share the stream
        const std::string id = (*j)["id"];
        // GLib has no notion of AppImages and lists the integration entry as an ordinary app. It
        // is left out here, as the AppImage itself is left out of our rows below.
        if (id == "appimagekit-editor") continue;
        glib.emplace(id, (*j)["name"], (*j)["file"]);
    }

    const AppLister lister(env);
    // A listed Flatpak or snap has its install folder as path, not its desktop file, so the file
    // column is taken from the index by id.
    const auto index = lister.index();
    std::set<Row> ours;
    for (const auto& a : lister.list().apps) {
        if (a.kind == AppKind::appImage) continue;
        // Must be an assert, since the next line dereferences the optional.
        ASSERT_TRUE(a.desktopID);
        ours.emplace(*a.desktopID, a.name, index.find(*a.desktopID)->file.string());
    }
    EXPECT_EQ(ours, glib);
    // The cases that matter are all there, so the equality means something.
    std::set<std::string> ids;
    for (const auto& r : ours)
        ids.insert(std::get<0>(r));
    EXPECT_EQ(ids, (std::set<std::string>{"plain", "overridden", "kde-only", "no-exec", "vendor-sub",
                                          "german", "quoted", "org.example.Flat", "snapper_snapper"}));
}
