#!/usr/bin/env bash
# The whole Havlorn program with its popover open (2 s passes) on a machine
# of about 2,000 processes with churn, beside btop, for MINUTES (an hour by
# default): prints both programs' resident size after the first 5 minutes and
# every 5 minutes after, and how much each grew from the 5-minute mark to the
# end, in all and a minute. The churn is ChurnGenerator.py's: CHURN (default
# 500) short-lived processes alive at a time, each 0.5-6 s, beside CHURN_IDLE
# (default 1500) idle ones. The run itself is MonitorVersusBtop.sh's.
# Usage: bench/Havlorn/State/AppMemoryWithChurn.sh [MINUTES]
#   e.g. AppMemoryWithChurn.sh        the full hour
#        AppMemoryWithChurn.sh 10     a quick look
set -euo pipefail
cd "$(dirname "$0")/../../.."

minutes=${1:-60}
((minutes > 5)) || { echo "the run must be longer than the first 5 minutes" >&2; exit 2; }
echo "load before: $(uptime)"
CHURN=${CHURN:-500} CHURN_IDLE=${CHURN_IDLE:-1500} WARM=300 RSS_EVERY=${RSS_EVERY:-300} \
  bench/Havlorn/State/MonitorVersusBtop.sh $(((minutes - 5) * 60)) app open
echo "load after: $(uptime)"
