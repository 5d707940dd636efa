// The one place view models and the kit read a user default at each use
// ("customize.theme", "customize.font"): the application's own settings file
// (the file Preferences writes), unless a reader is set (tests set one to
// their own values).
// Thread-safety: setReader on the GUI thread before other threads read;
// readString from any thread afterwards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::storedDefaults {

using Reader = std::function<std::optional<std::string>(std::string_view key)>;

// An empty reader restores the settings-file default.
void setReader(Reader reader);
std::optional<std::string> readString(std::string_view key);

} // namespace havlorn::storedDefaults
