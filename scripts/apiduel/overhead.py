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
import argparse
import collections
import dataclasses
import os
import re
import subprocess
import sys

from apiduel import results
from apiduel.formatting import plain, share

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
    """Yields (thread id, frames leaf first) of a perf data file, as parse_script reads them."""
    command = ["perf", "script", "-i", path, "-F", "comm,tid,ip,sym,dso"]
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                          errors="replace") as perf:
        yield from parse_script(perf.stdout)


def parse_script(lines):
    """Yields (thread id, frames leaf first) with frames as (symbol, dso
    name) from the lines of `perf script -F comm,tid,ip,sym,dso`: a sample's
    header line ("apiduel 1234"), its frames indented ("  7f12 symbol
    (/path/dso)"), a blank line after it."""
    tid, frames = None, []
    for line in lines:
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


@dataclasses.dataclass
class Counts:
    """The samples of a run: all of them, apiduel's own, those within the
    frame loop and within recording (and apiduel's own among them), and
    apiduel's own per function."""
    samples: int = 0
    own: int = 0
    loop: int = 0
    own_in_loop: int = 0
    recording: int = 0
    own_in_recording: int = 0
    functions: collections.Counter = dataclasses.field(default_factory=collections.Counter)


def analyse(sampled):
    """The Counts of the samples ((thread id, frames) as samples() yields them)."""
    counts = Counts()
    for _tid, frames in sampled:
        counts.samples += 1
        mine = owner(frames)
        in_loop = any(FRAME_LOOP.search(symbol) for symbol, _ in frames)
        in_recording = any(RECORDING.search(symbol) for symbol, _ in frames)
        if mine:
            counts.own += 1
            counts.functions[function_name(mine)] += 1
        if in_loop:
            counts.loop += 1
            counts.own_in_loop += bool(mine)
        if in_recording:
            counts.recording += 1
            counts.own_in_recording += bool(mine)
    return counts


def api_per_draw_us(measured):
    """The main thread's API time per draw call, from the run's JSON."""
    if measured.get("api_per_draw_us") is not None:
        return measured["api_per_draw_us"]
    api, draws = (measured.get("api_ms") or {}).get("mean"), measured.get("draws_per_frame")
    return api / draws * 1000.0 if api is not None and draws else None


def row(name, document, counts):
    """overhead.sh's row of a run: its name, device (with its Vulkan
    layers), mean frame time, API time per draw, samples, apiduel's own
    share of the process, of the frame loop and (Vulkan) of recording, and
    its three busiest functions."""
    measured = document["measured"]
    device = document["device"].get("renderer") or document["device"].get("name")
    # A Vulkan run names the layers it ran under, so that one on the
    # no-draw layer says so (and one that missed it shows that too).
    layers = [re.sub(r"^VK_LAYER_", "", layer["name"]) for layer in document.get("vulkan_layers") or []]
    device = " + ".join([device] + layers)
    top = ", ".join("%s %s" % (re.sub(r"^.*::(\w+::\w+)$", r"\1", function), share(count, counts.samples))
                    for function, count in counts.functions.most_common(3))
    per_draw = api_per_draw_us(measured)
    recording = ("%s (%d)" % (share(counts.own_in_recording, counts.recording), counts.recording)
                 if document["test"]["api"] == "vk" else "-")
    return "\t".join([name, device, plain(measured["mean_ms"], 2), plain(per_draw, 3), str(counts.samples),
                      share(counts.own, counts.samples), share(counts.own_in_loop, counts.loop), recording, top])


def file_line(path, counts):
    """A perf file's line: its counts, the shares and the four busiest functions."""
    top = ", ".join("%s %s" % (name, share(count, counts.samples)) for name, count in counts.functions.most_common(4))
    return ("%s\tsamples %d\town %s\tframe loop %d\town in frame loop %s\trecording %d\town in recording %s\t%s" %
            (path, counts.samples, share(counts.own, counts.samples), counts.loop,
             share(counts.own_in_loop, counts.loop), counts.recording,
             share(counts.own_in_recording, counts.recording), top))


def build_parser():
    """The command line's options, for main and the usage document's check."""
    parser = argparse.ArgumentParser(prog="overhead.py", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("perf_data", nargs="*", metavar="PERF_DATA", help="perf record files of benchmark runs")
    parser.add_argument("--row", nargs=3, metavar=("NAME", "PERF_DATA", "RUN_JSON"),
                        help="one tab-separated row of overhead.sh for the run NAME")
    return parser


def main(arguments=None):
    parser = build_parser()
    options = parser.parse_args(arguments)
    if bool(options.row) == bool(options.perf_data):
        parser.error("give PERF_DATA files, or --row NAME PERF_DATA RUN_JSON")
    if options.row:
        name, path, run_json = options.row
        try:
            document = results.load_json(run_json)
        except results.ResultsError as error:
            print("overhead.py: %s" % error, file=sys.stderr)
            return 1
        print(row(name, document, analyse(samples(path))))
        return 0
    for path in options.perf_data:
        print(file_line(path, analyse(samples(path))))
    return 0
