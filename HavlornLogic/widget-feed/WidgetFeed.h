// Where the widget snapshot lives and how it is written, rewritten, read and
// judged stale. The application's feed writer calls shouldWrite, write,
// shouldReload and requestReload once per refresh pass; the widget program
// reads with read and shows "not running" when there is nothing or isStale.
// The file is replaced whole (atomic rename, 0600) and read without a lock.
// Reload requests are a small stamp file, widget-reload, replaced atomically
// in the same folder; the widget program watches the folder for that name.
// Thread-safe: pure functions or single-file operations; no shared state.
#pragma once

#include "HavlornLogic/foundation/Time.h"
#include "HavlornLogic/widget-feed/WidgetSnapshot.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace havlorn::WidgetFeed {

inline constexpr std::string_view appGroup = "R7MQ2XW4TN.app.havlorn";
inline constexpr std::string_view fileName = "widget-snapshot.json";
inline constexpr std::string_view reloadFileName = "widget-reload";
inline constexpr double heartbeat = 600;       // an unchanged snapshot is rewritten this old
inline constexpr double staleAfter = 1800;     // the widgets call an older one stale
inline constexpr double minimumReloadGap = 60; // least time between reload requests

// The shared group folder (folders::widgetGroupDirectory()).
std::filesystem::path containerDirectory();

bool shouldWrite(const WidgetSnapshot& snapshot, const std::optional<WidgetSnapshot>& previous,
                 Timestamp now);
bool shouldReload(bool contentChanged, std::optional<Timestamp> lastReload, Timestamp now);

// Compact JSON with sorted keys. Throws HavlornError(Encoding) for a plan
// figure that is not finite.
std::string encode(const WidgetSnapshot& snapshot);
// nullopt for anything that does not decode.
std::optional<WidgetSnapshot> decode(std::string_view bytes);

// Creates the folder when needed (0700 when new), encodes, replaces the file
// atomically. Throws the failing step's HavlornError; the previous file is
// then still whole.
void write(const WidgetSnapshot& snapshot, const std::filesystem::path& folder);
// nullopt when the file is missing, unreadable or does not decode.
std::optional<WidgetSnapshot> read(const std::filesystem::path& folder);

// Asks the widgets to reload: replaces the stamp file (its text is `now` as
// ISO 8601). Throws HavlornError on failure.
void requestReload(const std::filesystem::path& folder, Timestamp now);

// Older than staleAfter; exactly 1800 s is not yet stale.
bool isStale(const WidgetSnapshot& snapshot, Timestamp now);

} // namespace havlorn::WidgetFeed
