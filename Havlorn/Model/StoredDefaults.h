// The one place view models and the kit read a user default at each use
// ("customize.theme", "customize.font"): a reader the application sets once at
// start to its Preferences. Until then, and in programs that set none, the
// application's own settings file is read (the file Preferences writes).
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
