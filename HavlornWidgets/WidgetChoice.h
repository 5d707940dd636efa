// Which widgets a start shows: the --kind arguments when there are any, else
// the widgets of the last run, else the overview. Each widget shows once, in
// the order first named; unknown names in the saved list are dropped (an
// older or newer program may have written them), unknown --kind names are an
// error the program reports.
// Thread-safe: pure functions.
#pragma once

#include "HavlornWidgets/WidgetKinds.h"

#include <optional>
#include <string>
#include <vector>

namespace havlorn {

struct WidgetArguments {
    std::vector<DesktopWidget> kinds;
    bool help = false;
    std::optional<std::string> error; // for the user, naming the bad argument
};

WidgetArguments parseWidgetArguments(const std::vector<std::string>& arguments);

std::vector<DesktopWidget> chooseWidgets(const std::vector<DesktopWidget>& fromArguments,
                                         const std::vector<std::string>& lastRun);

// What --help prints: the usage, then each widget's name with what it shows.
std::string widgetsHelp();

// The names for the settings, in the order given.
std::vector<std::string> widgetNames(const std::vector<DesktopWidget>& widgets);

} // namespace havlorn
