// The settings for the tool's commands that report, or stop only what the
// user names: the file's, or the defaults where those are harmless. While
// settings.json is there but cannot be read, one line on standard error says
// so. The reap reads the file itself: unreadable settings make it a dry run.
// Thread-safe: reads the file on each call.
#pragma once

#include "HavlornCore/settings/HavlornSettings.h"
#include "HavlornCore/settings/JSONStore.h"

#include <string_view>

namespace havlorn::cli {

HavlornSettings readSettings(const JSONStore& store, std::string_view command);

} // namespace havlorn::cli
