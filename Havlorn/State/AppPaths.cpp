/*
 * Fills the set of paths either from the user's environment or wholly below one given root.
 */
#include "Havlorn/State/AppPaths.h"

#include "HavlornLogic/foundation/Folders.h"
#include "HavlornLogic/foundation/ProgramFiles.h"

namespace havlorn {

AppPaths AppPaths::standard() {
    AppPaths p;
    try {
        p.appSupport = folders::ensureAppSupportDirectory();
    } catch (const std::exception&) {
        // Failing to make the folder is not fatal: the path returned may then not exist.
        p.appSupport = folders::appSupportDirectory();
    }
    p.configHome = folders::configHome();
    p.home = folders::homeDirectory().string();
    p.executable = programFiles::runningProgram();
    return p;
}

AppPaths AppPaths::under(const std::filesystem::path& root, std::filesystem::path executable) {
    AppPaths p;
    p.appSupport = root / "data" / "Havlorn";
    p.configHome = root / "config";
    p.home = root.string();
    p.executable = std::move(executable);
    p.preferencesFile = root / "config" / "Havlorn" / "Havlorn.conf";
    std::error_code ec;
    // Creates data/Havlorn and its parents, but not config; passing ec keeps a filesystem failure
    // from throwing.
    std::filesystem::create_directories(p.appSupport, ec);
    return p;
}

} // namespace havlorn
