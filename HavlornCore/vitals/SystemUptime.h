// Seconds since the computer started, suspended time included (what
// /proc/uptime counts); 0 when the clock cannot be read.
// Thread-safe: reads a clock.
#pragma once

namespace havlorn {

double systemUptime();

} // namespace havlorn
