"""The suite's same-device check: which device each run names, whether the
runs compared ran on one device (by UUID, else by name), and what the summary
and the comparison of two sets say about it."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import compare  # noqa: E402
from apiduel import devices  # noqa: E402
from apiduel import results  # noqa: E402
from apiduel import schemas  # noqa: E402
from apiduel.listing import Combination  # noqa: E402
from apiduel import summary  # noqa: E402

LAVAPIPE = "6d657361-3232-2e33-2e36-000000000000"
OTHER = "01020304-0506-0708-090a-0b0c0d0e0f10"
LLVMPIPE = "llvmpipe (LLVM 15.0.6, 256 bits)"


NO_UUID = "00000000-0000-0000-0000-000000000000"
SLOT = "0000:01:00.0"


def run_document(api, name, uuid, mean=100.0, pci_bus=None):
    device = {"renderer": name, "vendor": "Mesa/X.org"} if api == "gl" else {"name": name, "vendor": "UNKNOWN"}
    device["uuid"] = uuid
    if pci_bus is not None:
        device["pci_bus"] = pci_bus
    return {"test": {"api": api, "number": 2, "multithreaded": False, "scene": "terrain"},
            "run": {"completed": True, "ended_by": "time limit"}, "device": device,
            "measured": {"frames": 200, "elapsed_s": 5.0, "mean_ms": mean}}


class SameDevice(unittest.TestCase):
    def test_uuids_settle_it_and_names_only_where_a_uuid_is_missing(self):
        cases = [
            (("gl", LLVMPIPE, LAVAPIPE), ("vk", LLVMPIPE, LAVAPIPE), "uuid"),
            # Two cards of one kind: one name, two UUIDs.
            (("gl", "NVIDIA GeForce RTX 3080/PCIe/SSE2", LAVAPIPE), ("vk", "NVIDIA GeForce RTX 3080", OTHER), None),
            (("gl", "zink (llvmpipe (LLVM 15.0.6, 256 bits))", LAVAPIPE), ("vk", LLVMPIPE, LAVAPIPE), "uuid"),
            (("gl", "NVIDIA GeForce RTX 3080/PCIe/SSE2", None), ("vk", "NVIDIA GeForce RTX 3080", OTHER), "name"),
            (("gl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", None), ("vk", "Intel(R) UHD Graphics 620 (KBL GT2)",
                                                                         None), "name"),
            (("gl", "AMD Radeon RX 6800 XT (navi21, LLVM 15.0.6, DRM 3.49, 6.1.0)", None),
             ("vk", "AMD Radeon RX 6800 XT (RADV NAVI21)", None), "name"),
            (("gl", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", None), ("vk", "NVIDIA GeForce MX150", None), None),
            (("gl", "NVIDIA GeForce RTX 30", None), ("vk", "NVIDIA GeForce RTX 3080", None), None),
            # One GPU under two driver stacks (a vendor's Vulkan driver beside Mesa's OpenGL): two UUIDs, one
            # address, which wins; two addresses are two devices whatever else agrees.
            (("gl", "AMD Radeon RX 6800 XT (navi21)", LAVAPIPE, 100.0, SLOT), ("vk", "AMD Radeon RX 6800 XT", OTHER,
                                                                              100.0, SLOT), "pci"),
            (("gl", LLVMPIPE, None, 100.0, SLOT), ("vk", "AMD Radeon RX 6800 XT", OTHER, 100.0, SLOT), "pci"),
            (("gl", "NVIDIA GeForce RTX 3080", None, 100.0, SLOT), ("vk", "NVIDIA GeForce RTX 3080", None, 100.0,
                                                                    "0000:02:00.0"), None),
            (("gl", LLVMPIPE, LAVAPIPE, 100.0, SLOT), ("vk", LLVMPIPE, LAVAPIPE, 100.0, "0000:02:00.0"), "uuid"),
            # An address on one side alone tells nothing: the UUIDs decide.
            (("gl", "AMD Radeon RX 6800 XT", LAVAPIPE, 100.0, SLOT), ("vk", "AMD Radeon RX 6800 XT", OTHER), None),
            # An all-zero UUID is none: the names decide, and two all-zero UUIDs are no match.
            (("gl", "NVIDIA GeForce RTX 3080/PCIe/SSE2", NO_UUID), ("vk", "NVIDIA GeForce RTX 3080", OTHER), "name"),
            (("gl", "NVIDIA GeForce RTX 3080", NO_UUID), ("vk", "NVIDIA GeForce MX150", NO_UUID), None),
        ]
        for a, b, expected in cases:
            first = devices.identity(run_document(*a))
            second = devices.identity(run_document(*b))
            self.assertEqual(devices.same_device(first, second), expected, (a, b))
            self.assertEqual(devices.same_device(second, first), expected, (b, a))

    def test_a_run_without_a_device_names_none(self):
        self.assertIsNone(devices.identity({"test": {"api": "gl"}}))
        self.assertIsNone(devices.identity(None))
        self.assertEqual(devices.identity(run_document("vk", LLVMPIPE, None)),
                         {"api": "vk", "name": LLVMPIPE, "uuid": None, "pci_bus": None})
        self.assertEqual(devices.identity(run_document("gl", LLVMPIPE, NO_UUID, pci_bus=SLOT)),
                         {"api": "gl", "name": LLVMPIPE, "uuid": None, "pci_bus": SLOT})

    def test_the_runs_of_a_suite_on_one_device_or_on_several(self):
        one = devices.check([("t2-gl.r1", run_document("gl", LLVMPIPE, LAVAPIPE)),
                             ("t2-vk.r1", run_document("vk", LLVMPIPE, LAVAPIPE)),
                             ("t2-vk.r2", run_document("vk", LLVMPIPE, LAVAPIPE)),
                             ("t2-gl.r2", None)])
        self.assertEqual((one["same"], one["by"]), (True, "uuid"))
        self.assertEqual([d["runs"] for d in one["devices"]], [["t2-gl.r1"], ["t2-vk.r1", "t2-vk.r2"]])
        self.assertEqual(one["text"], "The 3 runs that name their device (of 4) ran on one device: %s, UUID %s, the "
                                      "same device UUID in OpenGL and Vulkan." % (LLVMPIPE, LAVAPIPE))
        by_name = devices.check([("t2-gl.r1", run_document("gl", LLVMPIPE, None)),
                                 ("t2-vk.r1", run_document("vk", LLVMPIPE, LAVAPIPE))])
        self.assertEqual((by_name["same"], by_name["by"]), (True, "name"))
        # Every pair counts: two Vulkan cards of one name are two devices, whatever OpenGL's name says.
        twins = devices.check([("t2-gl.r1", run_document("gl", "NVIDIA GeForce RTX 3080/PCIe/SSE2", None)),
                               ("t2-vk.r1", run_document("vk", "NVIDIA GeForce RTX 3080", LAVAPIPE)),
                               ("t2-vk.r2", run_document("vk", "NVIDIA GeForce RTX 3080", OTHER))])
        self.assertIs(twins["same"], False)
        self.assertTrue(twins["text"].startswith("Different devices: OpenGL on NVIDIA GeForce RTX 3080/PCIe/SSE2, no "
                                                 "UUID (t2-gl.r1); Vulkan on NVIDIA GeForce RTX 3080, UUID %s "
                                                 "(t2-vk.r1); Vulkan on" % LAVAPIPE), twins["text"])
        self.assertEqual(devices.check([("t2-gl.r1", None)])["same"], None)

    def test_the_options_each_run_gets(self):
        window = {"size": "1280x960", "fullscreen": False, "present_mode": "fifo", "vulkan_device": "1"}
        self.assertEqual(devices.run_arguments(window, "vk"), ["-size", "1280x960", "-present", "fifo", "-device", "1"])
        # OpenGL runs on the GPU the window system gives it.
        self.assertEqual(devices.run_arguments(window, "gl"), ["-size", "1280x960", "-present", "fifo"])
        self.assertEqual(devices.run_arguments({"fullscreen": True}, "gl"), ["-fullscreen"])
        self.assertEqual(devices.run_arguments(None, "vk"), [])


def listing(runs_on):
    """`apiduel -list-devices` on a hybrid laptop: the discrete GPU first."""
    return ("Vulkan device 0\n===============\n  Name:             NVIDIA GeForce MX150\n  Type:             DiscreteGpu\n"
            "  Presents:         yes\n  Chosen:           without -device\n\n"
            "Vulkan device 1\n===============\n  Name:             Intel(R) UHD Graphics 620 (KBL GT2)\n\n"
            "OpenGL\n======\n  Vendor:           Intel\n  Renderer:         Mesa Intel(R) UHD Graphics 620 (KBL GT2)\n"
            "  Device UUID:      none given\n  Runs on:          %s\n" % runs_on)


class OneDeviceForASitting(unittest.TestCase):
    def test_vulkan_gets_openGls_device_or_the_sitting_is_refused_saying_what_to_do(self):
        found = devices.choose_for_sitting(None, {"gl", "vk"}, listing("Vulkan device 1 (same PCI address)"))
        self.assertEqual(found, {"device": "1", "chosen": "OpenGL's device (same PCI address)", "refusal": None})
        window = {"size": None, "fullscreen": False, "present_mode": None, "vulkan_device": None,
                  "vulkan_device_chosen": "1", "vulkan_device_chosen_as": found["chosen"]}
        self.assertEqual(devices.run_arguments(window, "vk"), ["-device", "1"])
        self.assertEqual(devices.run_arguments(window, "gl"), [])
        self.assertEqual(devices.asked_text(window),
                         "; every run with -device 1 (-device for Vulkan: OpenGL's device (same PCI address))")
        none = devices.choose_for_sitting(None, {"gl", "vk"}, listing(
            "none of the Vulkan devices (no device UUID or PCI address matches, nor only one name)"))
        self.assertIsNone(none["device"])
        self.assertTrue(none["refusal"].startswith(
            "OpenGL (Mesa Intel(R) UHD Graphics 620 (KBL GT2)) and Vulkan would run on different devices: OpenGL "
            "runs on none of the Vulkan devices (no device UUID or PCI address matches, nor only one name). Choose "
            "OpenGL's GPU before the sitting starts (Mesa's drivers: DRI_PRIME=1"), none["refusal"])
        self.assertIn("or give -device with the Vulkan device OpenGL runs on", none["refusal"])
        failed = devices.choose_for_sitting(None, {"gl", "vk"}, "", "Vulkan: vk::createInstance: ErrorIncompatibleDriver")
        self.assertTrue(failed["refusal"].startswith("cannot tell which Vulkan device OpenGL runs on: `apiduel "
                                                     "-list-devices` failed (Vulkan: vk::createInstance: "), failed)
        # The user's own -device, and a sitting of one API, need no list.
        for requested, apis in (("0", {"gl", "vk"}), (None, {"vk"}), (None, {"gl"})):
            self.assertEqual(devices.choose_for_sitting(requested, apis, "", "not asked"),
                             {"device": requested, "chosen": None, "refusal": None})


TESTS = [Combination(2, a, False, "terrain", "[%s] T" % a.upper()) for a in ("gl", "vk")]


def suite_runs(vulkan_name, vulkan_uuid, gl_pci_bus=None, vk_pci_bus=None):
    runs = []
    for repetition, (gl, vk) in enumerate(((100.0, 80.0), (102.0, 81.0)), start=1):
        for test, document in ((TESTS[0], run_document("gl", LLVMPIPE, LAVAPIPE, gl, gl_pci_bus)),
                               (TESTS[1], run_document("vk", vulkan_name, vulkan_uuid, vk, vk_pci_bus))):
            runs.append(results.RunResult(test, repetition, 0, document, position=len(runs) + 1))
    return runs


class WhatTheSummariesSay(unittest.TestCase):
    def test_the_summary_says_so_at_the_top_and_marks_the_verdicts_across_devices(self):
        settings = {"planned_rounds": 2, "time_limit_s": 4.0, "min_frames": 10, "seed": 1,
                    "window": {"size": "1280x960", "fullscreen": False, "present_mode": "fifo", "vulkan_device": "1"}}
        same = summary.build(TESTS, suite_runs(LLVMPIPE, LAVAPIPE), settings)
        text = summary.markdown(same)
        self.assertIn("\n\nAll runs ran on one device: %s, UUID %s, the same device UUID in OpenGL and Vulkan.\n\n"
                      % (LLVMPIPE, LAVAPIPE), text)
        self.assertIn("; every run with -size 1280x960 -present fifo -device 1 (-device for Vulkan).", text)
        self.assertEqual(same["settings"]["window"]["present_mode"], "fifo")
        self.assertFalse(same["scenes"][0]["ratios"][0]["devices_differ"])
        self.assertNotIn("devices differ", text)

        apart = summary.build(TESTS, suite_runs("NVIDIA GeForce RTX 3080", OTHER), settings)
        text = summary.markdown(apart)
        self.assertIs(apart["devices"]["same"], False)
        self.assertIn("\n\n**Different devices: OpenGL on %s" % LLVMPIPE, text)
        self.assertTrue(apart["scenes"][0]["ratios"][0]["devices_differ"])
        self.assertIn("| 2 terrain | VK / GL ", text)
        self.assertIn(" (devices differ: not comparable) |", text)

    def test_two_uuids_at_one_pci_address_are_one_device_in_the_summary(self):
        settings = {"planned_rounds": 2, "time_limit_s": 4.0, "min_frames": 10, "seed": 1, "window": None}
        one_gpu = summary.build(TESTS, suite_runs("AMD Radeon RX 6800 XT", OTHER, SLOT, SLOT), settings)
        text = summary.markdown(one_gpu)
        self.assertEqual((one_gpu["devices"]["same"], one_gpu["devices"]["by"]), (True, "pci"))
        self.assertIsNone(schemas.problem(json.loads(json.dumps(one_gpu)), schemas.SUMMARY))
        self.assertIn("\n\nAll runs ran on one device: %s, UUID %s, PCI %s, the same PCI address in OpenGL and "
                      "Vulkan (their device UUIDs differ: one GPU under two driver stacks).\n\n"
                      % (LLVMPIPE, LAVAPIPE, SLOT), text)
        self.assertFalse(one_gpu["scenes"][0]["ratios"][0]["devices_differ"])
        self.assertNotIn("devices differ", text)
        self.assertNotIn("Different devices", text)
        two_slots = summary.build(TESTS, suite_runs("AMD Radeon RX 6800 XT", OTHER, SLOT, "0000:02:00.0"), settings)
        self.assertIs(two_slots["devices"]["same"], False)
        self.assertIn("**Different devices: OpenGL on %s, UUID %s, PCI %s (t2-gl.r1, t2-gl.r2)"
                      % (LLVMPIPE, LAVAPIPE, SLOT), summary.markdown(two_slots))

    def test_compare_shows_the_devices_of_both_sets_and_tells_a_different_uuid(self):
        def compared(runs):
            return [results.StoredRun(r.test, r.repetition, r.json, "") for r in runs]

        a = compared(suite_runs(LLVMPIPE, LAVAPIPE))
        b = compared(suite_runs("NVIDIA GeForce RTX 3080", OTHER))
        lines = compare.device_lines(a, b)
        self.assertEqual(lines[0], "Devices of A: All runs ran on one device: %s, UUID %s, the same device UUID in "
                                   "OpenGL and Vulkan." % (LLVMPIPE, LAVAPIPE))
        self.assertTrue(lines[2].startswith("Devices of B: Different devices: OpenGL on %s" % LLVMPIPE), lines)
        differences = {d["setting"]: d["combinations"] for d in compare.differences(a, b)}
        self.assertEqual(set(differences["device UUID"]), {"t2-vk"})


if __name__ == "__main__":
    unittest.main()
