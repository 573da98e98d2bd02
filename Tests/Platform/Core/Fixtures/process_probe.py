#!/usr/bin/python3
"""Child for the process tests: writes what it was given to argv[1] (as JSON) and then waits.

argv[2] chooses how it behaves:
  exit3    exit at once with code 3
  wait     sleep until stopped
  stubborn start a grandchild that ignores SIGTERM, record its pid, then sleep
"""
import json
import os
import signal
import subprocess
import sys
import time

out, mode = sys.argv[1], sys.argv[2]
report = {
    "argv": sys.argv,
    "env": dict(os.environ),
    "cwd": os.getcwd(),
    "fds": sorted(int(fd) for fd in os.listdir("/proc/self/fd")),
    "pid": os.getpid(),
    "pgid": os.getpgid(0),
}
if mode == "stubborn":
    ready = out + ".ready"
    child = subprocess.Popen([sys.executable, "-c",
                              "import signal, sys, time\nsignal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                              "open(sys.argv[1], 'w').close()\ntime.sleep(600)", ready])
    report["grandchild"] = child.pid
    while not os.path.exists(ready):  # the grandchild ignores SIGTERM from here on
        time.sleep(0.01)
tmp = out + ".tmp"
with open(tmp, "w") as f:
    json.dump(report, f)
os.replace(tmp, out)
if mode == "exit3":
    sys.exit(3)
time.sleep(600)
