// The earlier name of SystemCommandRunner, kept for the programs and tests
// that run commands without a time limit.
#pragma once

#include "HavlornCore/system/SystemCommandRunner.h"

namespace havlorn {

using ArgvCommandRunner = SystemCommandRunner;

} // namespace havlorn
