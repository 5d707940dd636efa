// The privileged helper's installation state as the helper client finds it
// (LidSleepHelper::installState in HavlornCore); the lid-closed texts and the
// lid-sleep decision read it. On Linux needsApproval never occurs: a systemd
// unit needs no approval beyond the administrator password of installing it.
// Thread-safe: plain value.
#pragma once

#include <string>

namespace havlorn {

enum class HelperInstallState { notInstalled, needsApproval, ready, unavailable };

namespace helperInstallState {
std::string label(HelperInstallState state);
}

} // namespace havlorn
