#!/usr/bin/env python3
"""`havlorn status` against what a person would run instead, `ps -eo ... args`
then `ss -ltnp`: ROUNDS rounds, each running both in turn (so both meet the
same load), the CPU time (user + sys, from wait4's rusage) and the wall time
of every run; prints the medians and the ratios. With IDLE, that many idle
processes (ChurnGenerator.py) sleep beside them for the run, so the table
holds about IDLE more processes.

Usage: StatusVersusPsSs.py HAVLORN [ROUNDS [IDLE]]
  e.g. StatusVersusPsSs.py build/bench/bin/havlorn 40 2900
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(argv, env):
    start = time.monotonic()
    with open(os.devnull, "wb") as null:
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[(os.POSIX_SPAWN_DUP2, null.fileno(), 1)])
        _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed with {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime, wall


def which(name):
    for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        path = os.path.join(folder, name)
        if os.access(path, os.X_OK):
            return path
    sys.exit(f"{name} is not installed")


def main():
    havlorn = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    idle = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    ps, ss = which("ps"), which("ss")
    churn = None
    if idle:
        churn = subprocess.Popen([sys.executable, os.path.join(HERE, "../Havlorn/State/ChurnGenerator.py"),
                                  "0", str(idle), "3600"], stdout=subprocess.PIPE, text=True)
        if churn.stdout.readline().strip() != "ready":
            sys.exit("the idle processes did not start")
    try:
        with tempfile.TemporaryDirectory(prefix="havlorn-statusbench-") as home:
            env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
            env["HOME"] = home
            processes = sum(1 for n in os.listdir("/proc") if n.isdigit())
            run([havlorn, "status"], env)  # the first start warms the page cache
            h_cpu, h_wall, o_cpu, o_wall = [], [], [], []
            for _ in range(rounds):
                c, w = run([havlorn, "status"], env)
                h_cpu.append(c)
                h_wall.append(w)
                c1, w1 = run([ps, "-eo", "pid,ppid,user,etimes,rss,args"], env)
                c2, w2 = run([ss, "-ltnp"], env)
                o_cpu.append(c1 + c2)
                o_wall.append(w1 + w2)
    finally:
        if churn:
            churn.terminate()
            churn.wait()
    m = statistics.median
    print(f"{processes} processes, {rounds} rounds, medians per run")
    print(f"havlorn status: CPU {m(h_cpu) * 1000:7.1f} ms, wall {m(h_wall) * 1000:7.1f} ms")
    print(f"ps + ss:        CPU {m(o_cpu) * 1000:7.1f} ms, wall {m(o_wall) * 1000:7.1f} ms")
    print(f"ratio: CPU {m(h_cpu) / m(o_cpu):.2f} x, wall {m(h_wall) / m(o_wall):.2f} x")


if __name__ == "__main__":
    main()
