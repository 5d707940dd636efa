# Runs Orca (/usr/bin/orca, with the arguments given) with its debug log
# written a line at a time: Orca leaves the file to Python's block buffer,
# so a test would read what Orca said only once kilobytes more came after it.
import builtins
import runpy
import sys

path = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--debug-file=")), None)
_open = builtins.open


def line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if file == path and "w" in mode:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = line_buffered
sys.argv[0] = "/usr/bin/orca"
runpy.run_path("/usr/bin/orca", run_name="__main__")
