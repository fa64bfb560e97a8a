"""Which device each run ran on, whether runs that are compared ran on one
device, and the options that choose the device and the window.

A run's JSON names its device: OpenGL's renderer, Vulkan's device name, each
with the device UUID its driver gives (null where it gives none). Two runs
ran on one device when their UUIDs agree, which settles it either way; where
either has none, their names are compared as apiduel compares them (up to the
first " (" or "/", without a leading "Mesa ", without case), which can only
say that they look alike. A run whose JSON names no device is left out.
"""


def identity(document):
    """The device a run's JSON names: api, name and uuid (None where not
    given); None for a document without a device."""
    if not isinstance(document, dict) or not isinstance(document.get("device"), dict):
        return None
    device = document["device"]
    api = (document.get("test") or {}).get("api")
    name = device.get("renderer") if api == "gl" else device.get("name")
    if not isinstance(name, str):
        name = device.get("renderer") or device.get("name")
    if not isinstance(name, str):
        return None
    uuid = device.get("uuid") if isinstance(device.get("uuid"), str) else None
    return {"api": api, "name": name, "uuid": uuid}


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
    """"uuid" or "name" when two identities are one device (and how that is
    known), None when they are not."""
    if a["uuid"] and b["uuid"]:
        return "uuid" if a["uuid"] == b["uuid"] else None
    name = comparable_name(a["name"])
    return "name" if name and name == comparable_name(b["name"]) else None


def describe(device):
    """"llvmpipe (LLVM 15.0.6, 256 bits), UUID 6d657361-..." or "..., no UUID"."""
    return "%s, %s" % (device["name"], "UUID " + device["uuid"] if device["uuid"] else "no UUID")


def check(named_documents):
    """Whether the runs (pairs of run id and JSON document) ran on one
    device: the devices seen, with their APIs and runs; same (True, False,
    or None when no run names its device); by ("uuid" when every run's UUID
    agrees, "name" when some rest on names only); and a sentence that says
    so, and how many runs it rests on when some name no device (a run that
    failed before it began, or did not run)."""
    devices = []
    for run_id, document in named_documents:
        seen = identity(document)
        if seen is None:
            continue
        entry = next((d for d in devices if all(d[key] == seen[key] for key in ("api", "name", "uuid"))), None)
        if entry is None:
            entry = dict(seen, runs=[])
            devices.append(entry)
        entry["runs"].append(run_id)
    if not devices:
        return {"same": None, "by": None, "devices": [], "text": "The runs name no device."}
    answers = [same_device(a, b) for i, a in enumerate(devices) for b in devices[i + 1:]]
    same = all(answers)
    by = None if not same else ("name" if "name" in answers or not devices[0]["uuid"] else "uuid")
    apis = {"gl": "OpenGL", "vk": "Vulkan"}
    named = sum(len(d["runs"]) for d in devices)
    runs = "All runs" if named == len(named_documents) else "The %d runs that name their device (of %d)" % (
        named, len(named_documents))
    if same:
        text = "%s ran on one device: %s%s." % (runs, describe(devices[0]), {
            "uuid": ", the same device UUID in %s" % " and ".join(sorted({apis.get(d["api"], "?") for d in devices})),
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
    vulkan_device (None where not given). -device goes to Vulkan's runs alone,
    and so does -present mailbox, which OpenGL has not (api None: every
    option)."""
    window = window or {}
    arguments = ["-size", window["size"]] if window.get("size") else []
    arguments += ["-fullscreen"] if window.get("fullscreen") else []
    # OpenGL has no mailbox: its runs then keep their default (no vertical sync).
    if window.get("present_mode") and not (window["present_mode"] == "mailbox" and api == "gl"):
        arguments += ["-present", window["present_mode"]]
    if window.get("vulkan_device") and api in (None, "vk"):
        arguments += ["-device", window["vulkan_device"]]
    return arguments
