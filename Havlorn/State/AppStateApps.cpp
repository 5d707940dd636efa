// The apps state: made from the live environment with the disk settings'
// protected paths, logging to the storage area's cleanup log.
#include "Havlorn/State/AppState.h"
#include "Havlorn/State/AppsState.h"

namespace havlorn {

void AppState::makeAppsState() {
    AppsEnvironment environment;
    try {
        environment = AppsEnvironment::live(settings().disk.protectedPaths);
    } catch (const std::exception&) {
        // No known home: the lists stay empty rather than reading another folder.
        environment.home = RealHomes::realPath(services_.paths.home);
    }
    apps_ = std::make_unique<AppsState>(AppsState::liveServices(std::move(environment), disk().cleanupLog(),
                                                                stop_.get_token(), services_.processTable));
}

} // namespace havlorn
