#!/usr/bin/env bash
# Builds the Release benchmark tree and runs the process-table benchmark
# (2,000 spawned processes against ps). BUILD_DIR picks another build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build/bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHAVLORN_TESTS=OFF -DHAVLORN_BENCH=ON >/dev/null
cmake --build "$dir" --target ProcessSnapshotBench
exec "$dir/bench/ProcessSnapshotBench" "$@"
