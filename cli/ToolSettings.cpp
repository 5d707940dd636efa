/*
 * Turns one read of the settings file into settings the calling command can use, naming that
 * command in the warning.
 */
#include "cli/ToolSettings.h"

#include "HavlornCore/settings/SettingsFile.h"
#include "HavlornLogic/foundation/Text.h"

#include <iostream>

namespace havlorn::cli {

HavlornSettings readSettings(const JSONStore& store, std::string_view command) {
    auto reading = SettingsFile(store).read();
    if (reading.unreadable())
        std::cerr << "havlorn " << command << ": " << text::terminalSafe(reading.notice())
                  << "; going on with the default settings.\n";
    // A member of a local is not moved implicitly; without std::move it would be copied.
    return std::move(reading.settings);
}

} // namespace havlorn::cli
