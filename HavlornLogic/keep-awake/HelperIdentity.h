// How the application and the privileged helper find each other: the socket
// and its folder, the systemd unit names, where the installed programs live,
// and the contract version. The helper takes the allowed client path from its
// unit's command line; the default here is what the packaging installs.
// Thread-safe: constants.
#pragma once

#include <string_view>

namespace havlorn::HelperIdentity {

inline constexpr std::string_view appBundleID = "app.havlorn.Havlorn";
inline constexpr std::string_view helperBundleID =
    "app.havlorn.Havlorn.helper"; // the helper's log identifier
inline constexpr std::string_view socketDirectory = "/run/havlorn";
inline constexpr std::string_view socketPath = "/run/havlorn/helper.sock";
inline constexpr std::string_view socketUnit = "havlorn-helper.socket";
inline constexpr std::string_view serviceUnit = "havlorn-helper.service";
// The helper's program: beside the application in a build tree, in
// <prefix>/lib/havlorn when installed.
inline constexpr std::string_view helperProgram = "havlorn-helper";
inline constexpr std::string_view defaultAllowedClient = "/usr/bin/Havlorn";
inline constexpr int version = 1;

} // namespace havlorn::HelperIdentity
