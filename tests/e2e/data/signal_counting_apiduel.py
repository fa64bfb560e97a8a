#!/usr/bin/python3
"""Stands in for apiduel in the suite's tests: lists one test, and as that
test's run counts the SIGINT and SIGTERM it receives until none has come for
a second, then writes the files of a run those signals cut short (no frame)
and exits as apiduel does, with 128 + the first signal. It marks in its
working directory (`running`) when it waits for signals, and prints the
count ("signals received: N")."""
import json
import signal
import sys

if sys.argv[1:] == ["-list"]:
    print("-t 3 -api gl      shadow mapping  [GL] ShadowMappingSceneTest")
    sys.exit(0)

arguments = sys.argv[1:]
paths = {key: arguments[arguments.index(key) + 1] for key in ("-json", "-frametimes")}
signals = {signal.SIGINT, signal.SIGTERM}
# Blocked, so that each one stays pending until it is counted, never lost to a handler.
signal.pthread_sigmask(signal.SIG_BLOCK, signals)
open("running", "w").close()
received = []
while True:
    info = signal.sigtimedwait(signals, 1.0 if received else 30.0)
    if info is None:
        break
    received.append(info.si_signo)
if not received:
    sys.exit(1)
name = {signal.SIGINT: "SIGINT", signal.SIGTERM: "SIGTERM"}[received[0]]
with open(paths["-json"], "w") as file:
    json.dump({"schema_version": 1, "test": {"number": 3, "api": "gl", "multithreaded": False},
               "run": {"completed": False, "ended_by": name, "error": None, "frames_recorded": 0},
               "measured": {"frames": 0, "elapsed_s": 0.0, "mean_ms": None}}, file)
with open(paths["-frametimes"], "w") as file:
    file.write("frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup,update_ms,api_ms,submit_ms,gpu_ms\n")
print("signals received: %d" % len(received))
sys.exit(128 + received[0])
