# Dev servers enough to fill more than a screen: listeners.py FOLDER COUNT FILE
# forks COUNT processes in FOLDER, each listening on its own loopback
# port, writes "PID PORT" lines to FILE once all listen, and reaps them as
# they end. Ends when they all have.
import os
import socket
import sys
import time

os.chdir(sys.argv[1])
count, out = int(sys.argv[2]), sys.argv[3]
lines = []
for _ in range(count):
    sock = socket.socket()
    sock.bind(("127.0.0.1", 0))
    sock.listen()
    port = sock.getsockname()[1]
    pid = os.fork()
    if pid == 0:
        while True:
            time.sleep(3600)
    sock.close()
    lines.append(f"{pid} {port}\n")
with open(out + ".part", "w") as f:
    f.writelines(lines)
os.rename(out + ".part", out)
while True:
    try:
        os.wait()
    except ChildProcessError:
        break
