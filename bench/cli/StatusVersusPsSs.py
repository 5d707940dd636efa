#!/usr/bin/env python3
"""`havlorn status` (or each of COMMANDS, comma-separated) against what a
person would run instead, `ps -e -ww -o ... args` then `ss -ltnp`: ROUNDS
rounds, each running every command and the pair in turn (so all meet the
same load), the CPU time (user + sys, from wait4's rusage), the wall time and
the peak resident size of every run; prints the medians and the ratios. With
IDLE, that many idle processes (ChurnGenerator.py) sleep beside them for the
run, so the table holds about IDLE more processes.

Usage: StatusVersusPsSs.py HAVLORN [ROUNDS [IDLE [COMMANDS]]]
  e.g. StatusVersusPsSs.py build/bench/bin/havlorn 40 2900
       StatusVersusPsSs.py build/bench/bin/havlorn 20 9700 status,ports,ls,ghosts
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
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss / 1024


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
    commands = sys.argv[4].split(",") if len(sys.argv) > 4 else ["status"]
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
            for command in commands:
                run([havlorn, command], env)  # the first start warms the page cache
            h = {command: ([], [], []) for command in commands}
            o_cpu, o_wall, o_rss = [], [], []
            for _ in range(rounds):
                for command in commands:
                    for into, value in zip(h[command], run([havlorn, command], env)):
                        into.append(value)
                c1, w1, r1 = run([ps, "-e", "-ww", "-o", "pid,ppid,user,etimes,rss,args"], env)
                c2, w2, r2 = run([ss, "-ltnp"], env)
                o_cpu.append(c1 + c2)
                o_wall.append(w1 + w2)
                o_rss.append(max(r1, r2))
    finally:
        if churn:
            churn.terminate()
            churn.wait()
    m = statistics.median
    print(f"{processes} processes, {rounds} rounds, medians per run")
    print(f"ps + ss:          CPU {m(o_cpu) * 1000:7.1f} ms, wall {m(o_wall) * 1000:7.1f} ms, "
          f"peak {m(o_rss):6.1f} MiB")
    for command, (cpu, wall, rss) in h.items():
        print(f"havlorn {command:8} CPU {m(cpu) * 1000:7.1f} ms, wall {m(wall) * 1000:7.1f} ms, "
              f"peak {m(rss):6.1f} MiB; ratio: CPU {m(cpu) / m(o_cpu):.2f} x, wall {m(wall) / m(o_wall):.2f} x")

if __name__ == "__main__":
    main()
