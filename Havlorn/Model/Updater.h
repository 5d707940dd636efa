// The update controller's face for the About pane. Linux packages update the
// application, so no update framework exists here: the application is never
// configured for updates, no check can start and there is no controller.
// Thread-safe: constants.
#pragma once

namespace havlorn::Updater {

inline constexpr bool isConfigured = false;
inline constexpr bool canCheck = false;

} // namespace havlorn::Updater
