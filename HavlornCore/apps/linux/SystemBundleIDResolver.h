// Whether an app ID is still installed on this machine: a desktop ID the
// index knows (NoDisplay entries too), a Flatpak app deployed in either
// installation (app/ID/current), or a snap under /snap. The index is built
// once, when the resolver is made. Asked by the orphan finder.
// Thread-safe after construction.
#pragma once

#include "HavlornCore/apps/AppReaders.h"
#include "HavlornCore/apps/AppsEnvironment.h"
#include "HavlornCore/desktop/DesktopIndex.h"

namespace havlorn {

class SystemBundleIDResolver : public BundleIDResolving {
  public:
    explicit SystemBundleIDResolver(AppsEnvironment environment);
    bool isKnown(std::string_view bundleID) const override;

  private:
    AppsEnvironment environment_;
    DesktopIndex index_;
};

} // namespace havlorn
