// `havlorn apps` and `havlorn leftovers`: the app inventory of the apps
// window as JSON documents. Both list the apps afresh in the environment the
// application uses (the protected paths of settings.json, Havlorn's own
// AppImage from APPIMAGE), read last use from GNOME Shell's state file, and
// change nothing. `apps` counts leftovers without measuring them; `leftovers`
// measures one app's files and the app itself, and says on standard error
// (and in notSearched) why an app's files were not looked for.
#include "cli/Command.h"
#include "cli/ToolSettings.h"

#include "HavlornCore/apps/AppLeftoverFinder.h"
#include "HavlornCore/apps/AppLister.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/apps/linux/GnomeShellUsageReader.h"
#include "HavlornCore/cli-output/CLIOutputApps.h"
#include "HavlornCore/settings/JSONStore.h"
#include "HavlornLogic/foundation/Text.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace havlorn::cli {

namespace {

// Two commands follow one path: check the arguments, read the settings into an AppsEnvironment,
// list the apps, then encode a document and print it. runApps reports the whole listing, while
// runLeftovers resolves its one argument against a listing of its own and runs the leftover finder
// on the match. Argument errors return before settings or apps are read, so standard output stays
// empty and the exit code is 64. The registrars at the end tie each function to its name in the
// command table.
constexpr std::string_view kAppsUsage =
    "usage: havlorn apps [--sizes]\n"
    "\n"
    "Prints, as JSON, the apps installed for you: your AppImages and the desktop\n"
    "entries your desktop lists (yours, all users', Flatpak and snap), each with\n"
    "its ID, version, whether Havlorn can uninstall it (and if not, why), how many\n"
    "files it left in your folders and when GNOME Shell last saw it in use.\n"
    "Nothing is removed.\n"
    "\n"
    "  --sizes  also measure each AppImage and Flatpak app (slower); links,\n"
    "           launchers, desktop entries and snaps are never measured\n"
    "\n"
    "Leftovers are only counted here; havlorn leftovers lists and measures them.";

constexpr std::string_view kLeftoversUsage =
    "usage: havlorn leftovers ID-OR-PATH\n"
    "\n"
    "Prints, as JSON, one installed app and the files it keeps in your folders\n"
    "(~/.config, ~/.cache, ~/.local/share, ~/.local/state, ~/.var/app) with the\n"
    "autostart entries, user units and desktop entries that run it, each with its\n"
    "size and modification date; system launchers that run it are listed under\n"
    "notRemoved. Nothing is removed. The files of an app Havlorn cannot uninstall\n"
    "(installed for all users, with Flatpak or snap, a link) are not searched;\n"
    "notSearched then says so.\n"
    "\n"
    "ID-OR-PATH is the app's bundleId as havlorn apps prints it, the desktop\n"
    "file ID of its entry (\"org.example.App.desktop\", the suffix optional), or\n"
    "its path (\"~/\" and a final \"/\" are accepted). An ID wins over a path.";

// The problem may quote an argument as the caller typed it, so it passes through terminalSafe,
// while the usage is a constant and goes out unchanged. The exit code is returned so that a caller
// can refuse in a single return statement.
int usageError(std::string_view command, std::string_view usage, std::string_view problem) {
    std::cerr << "havlorn " << command << ": " << text::terminalSafe(problem) << "\n" << usage << "\n";
    return kExitUsage;
}

// The environment the apps window works in.
AppsEnvironment liveEnvironment(std::string_view command) {
    // The command name goes along so that a complaint about unreadable settings can say which
    // command was run.
    const HavlornSettings settings = readSettings(JSONStore(JSONStore::defaultDirectory()), command);
    return AppsEnvironment::live(settings.disk.protectedPaths);
}

int print(const std::string& document) {
    std::cout << document << "\n";
    // The flush has to come before the test: buffered text can still fail when it is written out,
    // and a full disk would then end in exit code 0.
    std::cout.flush();
    return std::cout ? kExitOK : kExitFailure;
}

int runApps(const std::vector<std::string>& args) {
    bool sizes = false;
    for (const auto& arg : args) {
        // Repeating --sizes changes nothing, but one unknown argument refuses the whole run, even
        // after a valid one: `apps --sizes x` prints no list.
        if (arg != "--sizes") return usageError("apps", kAppsUsage, "unknown argument '" + arg + "'");
        sizes = true;
    }
    const AppsEnvironment environment = liveEnvironment("apps");
    const AppListing listing = AppLister(environment).list();
    const GnomeShellUsageReader usage(environment.gnomeStateFile);
    return print(
        CLIOutput::encode(CLIOutput::appsList(CLIOutput::appEntries(listing, environment, usage, sizes))));
}

int runLeftovers(const std::vector<std::string>& args) {
    std::optional<std::string> query;
    for (const auto& arg : args) {
        // A second argument is refused whatever it holds, so `leftovers a b` stops here. There are
        // no options to parse: a word that starts with a dash is taken as the app to find.
        if (query) return usageError("leftovers", kLeftoversUsage, "one app at a time");
        query = arg;
    }
    if (!query) return usageError("leftovers", kLeftoversUsage, "missing the app's ID or path");

    const AppsEnvironment environment = liveEnvironment("leftovers");
    const AppListing listing = AppLister(environment).list();
    const auto app = CLIOutput::findApp(*query, listing, environment.home);
    if (!app) {
        // This is a failure (1) and not a usage error (64), because the command line was well
        // formed and only the lookup came up empty. No document is printed.
        std::cerr << "havlorn leftovers: no installed app has the ID or path '" << text::terminalSafe(*query)
                  << "' (havlorn apps lists them)\n";
        return kExitFailure;
    }
    const AppLeftoverReport report = AppLeftoverFinder(environment).leftovers(*app, true);
    // An empty list alone would read as "nothing left behind".
    if (report.notSearched) {
        // A skipped search does not end the run: the reason goes to standard error, and the
        // document is still printed, with exit code 0 when the write succeeds.
        std::string why = *report.notSearched;
        // The exclusion's own reason is added as a further sentence, since an app can be left
        // unsearched without having an exclusion.
        if (app->exclusion) why += " " + std::string(reason(*app->exclusion)) + ".";
        std::cerr << "havlorn leftovers: the files of " << text::terminalSafe(app->name)
                  << " were not searched. " << text::terminalSafe(why) << "\n";
    }
    const GnomeShellUsageReader usage(environment.gnomeStateFile);
    return print(CLIOutput::encode(CLIOutput::appLeftovers(
        report, environment.home, CLIOutput::measuredSize(*app), usage.lastUsed(*app))));
}

const CommandRegistrar appsRegistrar({"apps",
                                      "installed apps: uninstallable or why not, leftovers, last use (JSON)",
                                      &runApps, kAppsUsage});
const CommandRegistrar leftoversRegistrar({"leftovers", "one app's files in your folders, measured (JSON)",
                                           &runLeftovers, kLeftoversUsage});

} // namespace

} // namespace havlorn::cli
