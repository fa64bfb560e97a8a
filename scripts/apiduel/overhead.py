"""How much of a run's CPU time is apiduel's own work rather than the API's.

    overhead.py PERF_DATA [PERF_DATA...]
    overhead.py --row NAME PERF_DATA RUN_JSON   one tab-separated row of overhead.sh

Reads `perf record --call-graph dwarf` files of benchmark runs and prints, per
file, the share of the process's samples that apiduel's own code takes,
together with the runtime work it causes (exception handling, allocation,
page faults: library and kernel frames whose nearest caller outside the
runtime is apiduel). Samples whose nearest caller is a driver, the window
system or anything else count as theirs. The same share is given within the
frame loop (main thread and workers), so that set-up is not mixed in, and
apiduel's busiest functions are named.
"""
import collections
import json
import os
import re
import subprocess
import sys

# Libraries that only ever work for whoever called them.
RUNTIME = re.compile(r"^(libgcc_s|libstdc\+\+|libc[.-]|libm[.-]|libpthread|ld-linux|\[kernel|\[vdso\])")
OWN_BINARY = "apiduel"
# Frames that mark a sample as the frame loop's: the API loops, and the
# worker threads that share a frame's work.
FRAME_LOOP = re.compile(r"framework::(GLTest|VKTest)::run\b|base::Workers::run")
# Frames that mark recording (Vulkan): the test's frame recording, what it
# records with, and the recording workers.
RECORDING = re.compile(r"::record[A-Z]\w*\b|Commands::record\b|ThreadCommandPools::record\b")


def samples(path):
    """Yields (thread id, frames leaf first) with frames as (symbol, dso name)."""
    command = ["perf", "script", "-i", path, "-F", "comm,tid,ip,sym,dso"]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          errors="replace") as perf:
        tid, frames = None, []
        for line in perf.stdout:
            if not line.strip():
                if tid is not None:
                    yield tid, frames
                tid, frames = None, []
            elif not line[0].isspace():
                fields = line.split()
                tid, frames = int(fields[-1]) if fields[-1].isdigit() else 0, []
            else:
                match = re.match(r"\s*[0-9a-f]+\s+(.*?)\s+\((.*)\)\s*$", line)
                if match:
                    frames.append((match.group(1), os.path.basename(match.group(2))))
        if tid is not None:
            yield tid, frames


def owner(frames):
    """apiduel's own function that the sample's time goes to, or None. A
    call stub into a library (symbol@plt) is the library's call."""
    for symbol, dso in frames:
        if RUNTIME.match(dso):
            continue
        return symbol if dso == OWN_BINARY and not symbol.endswith("@plt") else None
    return None


def function_name(symbol):
    """The qualified name without parameters, template arguments or anonymous namespaces."""
    symbol = symbol.replace("(anonymous namespace)::", "")
    symbol = re.sub(r"\(.*", "", symbol)
    while re.search(r"<[^<>]*>", symbol):
        symbol = re.sub(r"<[^<>]*>", "", symbol)
    return symbol


def analyse(path):
    total = own = loop = own_in_loop = recording = own_in_recording = 0
    functions = collections.Counter()
    for _tid, frames in samples(path):
        total += 1
        mine = owner(frames)
        in_loop = any(FRAME_LOOP.search(symbol) for symbol, _ in frames)
        in_recording = any(RECORDING.search(symbol) for symbol, _ in frames)
        if mine:
            own += 1
            functions[function_name(mine)] += 1
        if in_loop:
            loop += 1
            own_in_loop += bool(mine)
        if in_recording:
            recording += 1
            own_in_recording += bool(mine)
    return {"samples": total, "own": own, "loop": loop, "own_in_loop": own_in_loop, "recording": recording,
            "own_in_recording": own_in_recording, "functions": functions}


def percent(part, whole):
    return "%.1f%%" % (100.0 * part / whole) if whole else "n/a"


def api_per_draw_us(measured):
    """The main thread's API time per draw call, from the run's JSON."""
    if measured.get("api_per_draw_us") is not None:
        return measured["api_per_draw_us"]
    api, draws = (measured.get("api_ms") or {}).get("mean"), measured.get("draws_per_frame")
    return api / draws * 1000.0 if api is not None and draws else None


def row(name, path, run_json):
    with open(run_json) as file:
        run = json.load(file)
    measured = run["measured"]
    device = run["device"].get("renderer") or run["device"].get("name")
    result = analyse(path)
    top = ", ".join("%s %s" % (re.sub(r"^.*::(\w+::\w+)$", r"\1", function), percent(count, result["samples"]))
                    for function, count in result["functions"].most_common(3))
    per_draw = api_per_draw_us(measured)
    recording = ("%s (%d)" % (percent(result["own_in_recording"], result["recording"]), result["recording"])
                 if run["test"]["api"] == "vk" else "-")
    print("\t".join([name, device, "%.2f" % measured["mean_ms"], "%.3f" % per_draw if per_draw is not None else "n/a",
                     str(result["samples"]), percent(result["own"], result["samples"]),
                     percent(result["own_in_loop"], result["loop"]), recording, top]))


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--row":
        row(*sys.argv[2:])
        return 0
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        result = analyse(path)
        top = ", ".join("%s %s" % (name, percent(count, result["samples"]))
                        for name, count in result["functions"].most_common(4))
        print("%s\tsamples %d\town %s\tframe loop %d\town in frame loop %s\trecording %d\town in recording %s\t%s" %
              (path, result["samples"], percent(result["own"], result["samples"]), result["loop"],
               percent(result["own_in_loop"], result["loop"]), result["recording"],
               percent(result["own_in_recording"], result["recording"]), top))
    return 0

