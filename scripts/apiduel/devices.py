"""Which device each run ran on, whether runs that are compared ran on one
device, and the options that choose the device and the window.

A run's JSON names its device: OpenGL's renderer, Vulkan's device name, each
with the device UUID its driver gives (null where it gives none; an all-zero
one counts as none) and its PCI address where it can be told. Two runs are
compared as apiduel compares two APIs' devices: the same UUID settles it;
else the PCI address, where both give one, settles it either way (one GPU
under two driver stacks gives two UUIDs but one address); else two UUIDs
that differ say two devices; else their names are compared (up to the first
" (" or "/", without a leading "Mesa ", without case), which can only say
that they look alike. A run whose JSON names no device is left out.


Before the first run of a sitting that compares the APIs, the Vulkan runs
are given the device OpenGL runs on, as `apiduel -list-devices` finds it
(by device UUID, else PCI address, else name), or the sitting is refused,
saying how to choose one GPU for both.
"""
import re
import subprocess
import sys

# "  Runs on:          Vulkan device 1 (same device UUID)"
RUNS_ON = re.compile(r"^  Runs on: +(?:Vulkan device ([0-9]+) \((.*)\)|(.*))$", re.M)
RENDERER = re.compile(r"^  Renderer: +(.*)$", re.M)

# What a user does so that both APIs run on one GPU.
ONE_GPU_ADVICE = ("Choose OpenGL's GPU before the sitting starts (Mesa's drivers: DRI_PRIME=1, or "
                  "DRI_PRIME=pci-0000_01_00_0 for the GPU at 01:00.0; Nvidia's driver: __NV_PRIME_RENDER_OFFLOAD=1 "
                  "__GLX_VENDOR_LIBRARY_NAME=nvidia), or give -device with the Vulkan device OpenGL runs on; "
                  "`./run.sh -list-devices` shows both.")


def vulkan_device_for_opengl(listing):
    """From `apiduel -list-devices`'s output: (the index of the Vulkan
    device OpenGL runs on, how that is known), or (None, why not)."""
    runs_on = RUNS_ON.search(listing)
    if not runs_on:
        return None, "the device list names no OpenGL renderer"
    if runs_on.group(1) is None:
        return None, "OpenGL runs on %s" % runs_on.group(3)
    return int(runs_on.group(1)), runs_on.group(2)


def choose_for_sitting(requested, apis, listing, failure=None):
    """The Vulkan device a sitting gives its Vulkan runs: {"device": the
    -device they get (None: none is needed), "chosen": how it was chosen
    (None where the user gave -device or the sitting runs one API alone),
    "refusal": the message when it cannot go on}. listing is the output of
    `apiduel -list-devices`; failure what it said when it failed."""
    if requested is not None or not {"gl", "vk"} <= set(apis):
        return {"device": requested, "chosen": None, "refusal": None}
    renderer = RENDERER.search(listing or "")
    renderer = renderer.group(1) if renderer else "an unknown renderer"
    if failure:
        return {"device": None, "chosen": None, "refusal": "cannot tell which Vulkan device OpenGL runs on: "
                "`apiduel -list-devices` failed (%s). %s" % (failure, ONE_GPU_ADVICE)}
    index, how = vulkan_device_for_opengl(listing or "")
    if index is None:
        return {"device": None, "chosen": None, "refusal": "OpenGL (%s) and Vulkan would run on different devices: "
                "%s. %s" % (renderer, how, ONE_GPU_ADVICE)}
    return {"device": str(index), "chosen": "OpenGL's device (%s)" % how, "refusal": None}


def list_devices(binary, build, env=None):
    """(output, None) of `apiduel -list-devices`, or (output, what it said on
    failure)."""
    try:
        listed = subprocess.run([binary, "-list-devices"], cwd=build, env=env, capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
    except OSError as error:
        return "", "cannot run %s: %s" % (binary, error.strerror)
    if listed.returncode != 0:
        said = " ".join(line.strip() for line in listed.stderr.splitlines() if line.strip())
        return listed.stdout, said or "exit status %d" % listed.returncode
    return listed.stdout, None


def device_for_sitting(binary, build, requested, apis, script, env=None):
    """choose_for_sitting on this machine; None after a message on standard
    error (starting with the script's name) when the sitting must not start."""
    if requested is not None or not {"gl", "vk"} <= set(apis):
        return choose_for_sitting(requested, apis, "")
    listing, failure = list_devices(binary, build, env)
    chosen = choose_for_sitting(requested, apis, listing, failure)
    if chosen["refusal"]:
        print("%s: %s" % (script, chosen["refusal"]), file=sys.stderr)
        return None
    return chosen


NO_UUID = "00000000-0000-0000-0000-000000000000"


def identity(document):
    """The device a run's JSON names: api, name, uuid and pci_bus (None where
    not given; an all-zero UUID is none); None for a document without a
    device."""
    if not isinstance(document, dict) or not isinstance(document.get("device"), dict):
        return None
    device = document["device"]
    api = (document.get("test") or {}).get("api")
    name = device.get("renderer") if api == "gl" else device.get("name")
    if not isinstance(name, str):
        name = device.get("renderer") or device.get("name")
    if not isinstance(name, str):
        return None
    uuid = device.get("uuid") if isinstance(device.get("uuid"), str) and device["uuid"].lower() != NO_UUID else None
    pci_bus = device.get("pci_bus") if isinstance(device.get("pci_bus"), str) else None
    return {"api": api, "name": name, "uuid": uuid, "pci_bus": pci_bus}


def comparable_name(name):
    """"NVIDIA GeForce RTX 3080/PCIe/SSE2" and "NVIDIA GeForce RTX 3080"
    alike: "nvidia geforce rtx 3080"."""
    cut = len(name)
    for mark in (" (", "/"):
        if mark in name:
            cut = min(cut, name.index(mark))
    text = name[:cut].lower().strip()
    return text[len("mesa "):].strip() if text.startswith("mesa ") else text


def same_device(a, b):
    """"uuid", "pci" or "name" when two identities are one device (and how
    that is known), None when they are not."""
    if a["uuid"] and a["uuid"] == b["uuid"]:
        return "uuid"
    if a["pci_bus"] and b["pci_bus"]:
        return "pci" if a["pci_bus"] == b["pci_bus"] else None
    if a["uuid"] and b["uuid"]:
        return None
    name = comparable_name(a["name"])
    return "name" if name and name == comparable_name(b["name"]) else None


def describe(device):
    """"llvmpipe (LLVM 15.0.6, 256 bits), UUID 6d657361-..." or "..., no UUID",
    with ", PCI 0000:01:00.0" where the run gave its address."""
    return "%s, %s%s" % (device["name"], "UUID " + device["uuid"] if device["uuid"] else "no UUID",
                         ", PCI " + device["pci_bus"] if device.get("pci_bus") else "")


def check(named_documents):
    """Whether the runs (pairs of run id and JSON document) ran on one
    device: the devices seen, with their APIs and runs; same (True, False,
    or None when no run names its device); by ("uuid" when every run's UUID
    agrees, "pci" when some agree by PCI address alone, "name" when some rest
    on names only); and a sentence that says
    so, and how many runs it rests on when some name no device (a run that
    failed before it began, or did not run)."""
    devices = []
    for run_id, document in named_documents:
        seen = identity(document)
        if seen is None:
            continue
        entry = next((d for d in devices if all(d[key] == seen[key] for key in ("api", "name", "uuid", "pci_bus"))), None)
        if entry is None:
            entry = dict(seen, runs=[])
            devices.append(entry)
        entry["runs"].append(run_id)
    if not devices:
        return {"same": None, "by": None, "devices": [], "text": "The runs name no device."}
    answers = [same_device(a, b) for i, a in enumerate(devices) for b in devices[i + 1:]]
    same = all(answers)
    by = None if not same else next((how for how in ("name", "pci") if how in answers),
                                    "uuid" if devices[0]["uuid"] else "name")
    apis = {"gl": "OpenGL", "vk": "Vulkan"}
    named = sum(len(d["runs"]) for d in devices)
    runs = "All runs" if named == len(named_documents) else "The %d runs that name their device (of %d)" % (
        named, len(named_documents))
    if same:
        text = "%s ran on one device: %s%s." % (runs, describe(devices[0]), {
            "uuid": ", the same device UUID in %s" % " and ".join(sorted({apis.get(d["api"], "?") for d in devices})),
            "pci": ", the same PCI address in %s (their device UUIDs differ: one GPU under two driver stacks)"
                   % " and ".join(sorted({apis.get(d["api"], "?") for d in devices})),
            "name": " (by name only: not every run gives a device UUID)"}[by])
    else:
        text = "Different devices: %s. Frame times of different devices are not comparable, nor are the verdicts " \
               "between them." % "; ".join("%s on %s (%s)" % (apis.get(d["api"], "?"), describe(d), _runs_text(d["runs"]))
                                           for d in devices)
    return {"same": same, "by": by, "devices": devices, "text": text}


def _runs_text(runs):
    return ", ".join(runs) if len(runs) <= 4 else "%d runs: %s, ..." % (len(runs), ", ".join(runs[:3]))


def differ(named_documents):
    """True when the runs name devices that are not one device."""
    return check(named_documents)["same"] is False


def run_arguments(window, api=None):
    """The suite's window and device options as a run of the API gets them:
    window holds size ("1280x960" or None), fullscreen, present_mode and
    vulkan_device (None where not given), or vulkan_device_chosen (the
    device the sitting chose for Vulkan). -device goes to Vulkan's runs alone,
    and so does -present mailbox, which OpenGL has not (api None: every
    option)."""
    window = window or {}
    arguments = ["-size", window["size"]] if window.get("size") else []
    arguments += ["-fullscreen"] if window.get("fullscreen") else []
    # OpenGL has no mailbox: its runs then keep their default (no vertical sync).
    if window.get("present_mode") and not (window["present_mode"] == "mailbox" and api == "gl"):
        arguments += ["-present", window["present_mode"]]
    device = window.get("vulkan_device") or window.get("vulkan_device_chosen")
    if device and api in (None, "vk"):
        arguments += ["-device", device]
    return arguments


def asked_text(window):
    """"; every run with -size 1280x960 -device 1 (-device for Vulkan)" for a
    summary's first line, naming how a device the sitting chose was chosen;
    "" when the runs were given no window or device option."""
    asked = run_arguments(window)
    if not asked:
        return ""
    chosen = (window or {}).get("vulkan_device_chosen_as") if not (window or {}).get("vulkan_device") else None
    return "; every run with " + " ".join(asked) + (
        " (-device for Vulkan: %s)" % chosen if chosen else " (-device for Vulkan)" if "-device" in asked else "")
