#!/usr/bin/env python3
"""Process churn for the side-by-side benchmarks, as a build or a test suite
makes it: IDLE processes that sleep for the whole run, beside SHORT ones that
each live a random 0.5-6 s and are replaced as they end, so that about SHORT
short-lived processes are alive at any time. Bounded: never more than
IDLE + SHORT children, and the run ends after SECONDS (or on SIGTERM/SIGINT),
taking every child with it. Prints how many it started when it ends.

Usage: ChurnGenerator.py SHORT IDLE SECONDS [SEED]
Ready: prints "ready" on stdout once the idle ones and the first short ones
are alive.
"""
import os
import random
import signal
import sys
import time

SLEEP = "/bin/sleep"


def spawn(seconds):
    return os.posix_spawn(SLEEP, [SLEEP, f"{seconds:.2f}"], os.environ)


class Stop(Exception):
    pass


def main():
    short, idle, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 47)

    def stop(_sig, _frame):
        raise Stop()

    idle_pids = []
    alive = set()
    started = 0
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        for _ in range(idle):
            idle_pids.append(spawn(seconds + 60))
        for _ in range(short):
            alive.add(spawn(rng.uniform(0.5, 6.0)))
            started += 1
        print("ready", flush=True)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            # Reap what ended and start as many again.
            pid, _ = os.waitpid(-1, 0)
            if pid in alive:
                alive.discard(pid)
                alive.add(spawn(rng.uniform(0.5, 6.0)))
                started += 1
    except (Stop, ChildProcessError):
        pass
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        for pid in list(alive) + idle_pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        while True:
            try:
                os.waitpid(-1, 0)
            except ChildProcessError:
                break
        print(f"churn: {started} short-lived processes started", flush=True)


if __name__ == "__main__":
    main()
