// What the app row menu and the app inspector do to a running app: whether
// it may be quit, a polite quit, a force quit after the user agrees, and the
// file it runs from. The application's implementation works over AppState;
// tests record calls.
// Thread-safety: GUI thread.
#pragma once

#include "HavlornCore/vitals/AppUsage.h"

#include <optional>
#include <string>

class QWidget;

namespace havlorn {

class AppActions {
  public:
    virtual ~AppActions() = default;
    virtual bool canQuit(const AppUsage& app) = 0;
    virtual void quit(const AppUsage& app) = 0;
    // Asks first, in a message box opened with open() on `parent`.
    virtual void forceQuit(const AppUsage& app, QWidget* parent) = 0;
    // The file the file manager shows for the app, none without one.
    virtual std::optional<std::string> revealPath(const AppUsage& app) = 0;
    virtual void reveal(const AppUsage& app) = 0;
};

} // namespace havlorn
