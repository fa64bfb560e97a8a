"""overhead.py without perf: reading `perf script` output, whose samples are
apiduel's own, the counts and shares, the rows it prints, and its usage."""
import contextlib
import io
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from apiduel import overhead  # noqa: E402
import documents  # noqa: E402

# Four samples as `perf script -F comm,tid,ip,sym,dso` prints them: apiduel's
# own frame loop work; a malloc that apiduel's code called (its own, through
# the runtime); a driver call from the frame loop (the driver's); and a
# Vulkan recording function calling through a PLT stub (the library's).
SCRIPT = """\
apiduel 101
\t    55d0 tests::test_gl::Balls::update(float) (/build/apiduel)
\t    55e0 framework::GLTest::run() (/build/apiduel)
\t    55f0 main (/build/apiduel)

apiduel 101
\t    7f10 malloc (/usr/lib/x86_64-linux-gnu/libc.so.6)
\t    7f20 operator new(unsigned long) (/usr/lib/x86_64-linux-gnu/libstdc++.so.6.0.30)
\t    55a0 std::vector<Ball, std::allocator<Ball> >::reserve(unsigned long) (/build/apiduel)
\t    55e0 framework::GLTest::run() (/build/apiduel)

apiduel 102
\t    7e00 llvmpipe_draw_vbo (/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so)
\t    55e0 framework::GLTest::run() (/build/apiduel)

llvmpipe-0 103
\t    7d00 vkCmdDraw@plt (/build/apiduel)
\t    55c0 (anonymous namespace)::BallCommands::record(Recorder&) (/build/apiduel)
"""


class Samples(unittest.TestCase):
    def test_perf_script_reads_as_threads_and_frames_leaf_first(self):
        samples = list(overhead.parse_script(io.StringIO(SCRIPT)))
        self.assertEqual([tid for tid, _ in samples], [101, 101, 102, 103])
        self.assertEqual(samples[0][1][0], ("tests::test_gl::Balls::update(float)", "apiduel"))
        self.assertEqual(samples[1][1][1], ("operator new(unsigned long)", "libstdc++.so.6.0.30"))
        # The last sample needs no blank line after it.
        self.assertEqual(len(samples[3][1]), 2)

    def test_a_sample_is_apiduels_own_when_its_nearest_caller_outside_the_runtime_is(self):
        samples = [frames for _, frames in overhead.parse_script(io.StringIO(SCRIPT))]
        self.assertEqual([overhead.owner(frames) for frames in samples],
                         ["tests::test_gl::Balls::update(float)",
                          "std::vector<Ball, std::allocator<Ball> >::reserve(unsigned long)", None, None])

    def test_function_names_lose_parameters_templates_and_anonymous_namespaces(self):
        for symbol, name in [("tests::test_gl::Balls::update(float)", "tests::test_gl::Balls::update"),
                             ("std::vector<Ball, std::allocator<Ball> >::reserve(unsigned long)", "std::vector::reserve"),
                             ("(anonymous namespace)::BallCommands::record(Recorder&)", "BallCommands::record")]:
            self.assertEqual(overhead.function_name(symbol), name)


class Counting(unittest.TestCase):
    def setUp(self):
        self.counts = overhead.analyse(overhead.parse_script(io.StringIO(SCRIPT)))

    def test_counts_within_the_frame_loop_and_recording(self):
        counts = self.counts
        self.assertEqual((counts.samples, counts.own, counts.loop, counts.own_in_loop, counts.recording,
                          counts.own_in_recording), (4, 2, 3, 2, 1, 0))
        self.assertEqual(dict(counts.functions), {"tests::test_gl::Balls::update": 1, "std::vector::reserve": 1})

    def test_the_rows_give_the_shares(self):
        gl = documents.run_document(api="gl", frame_times=[1234.5, 1234.5])
        self.assertEqual(overhead.row("t1-gl", gl, self.counts).split("\t"),
                         ["t1-gl", "llvmpipe", "1234.50", "10.000", "4", "50.0%", "66.7%", "-",
                          "Balls::update 25.0%, vector::reserve 25.0%"])
        vk = documents.run_document(api="vk")
        vk["measured"]["api_per_draw_us"] = None
        vk["measured"]["mean_ms"] = None
        cells = overhead.row("t1-vk", vk, self.counts).split("\t")
        # Without api_per_draw_us, from the API time and the draw calls; recording's share with its samples.
        self.assertEqual(cells[2:4] + cells[7:8], ["n/a", "20200.000", "0.0% (1)"])
        # The device names the layers a run was under: a run that missed the no-draw layer shows it.
        for layers, device in [([], "llvmpipe"),
                               (["VK_LAYER_APIDUEL_nodraw"], "llvmpipe + APIDUEL_nodraw"),
                               (["VK_LAYER_MESA_device_select", "VK_LAYER_APIDUEL_nodraw"],
                                "llvmpipe + MESA_device_select + APIDUEL_nodraw")]:
            vk["vulkan_layers"] = [{"name": name, "implicit": False, "library": "/l.so"} for name in layers]
            self.assertEqual(overhead.row("t1-vk", vk, self.counts).split("\t")[1], device)
        self.assertEqual(overhead.file_line("a.perf", overhead.Counts()),
                         "a.perf\tsamples 0\town n/a\tframe loop 0\town in frame loop n/a\trecording 0\t"
                         "own in recording n/a\t")


class Usage(unittest.TestCase):
    def main(self, *arguments):
        err = io.StringIO()
        with contextlib.redirect_stderr(err), contextlib.redirect_stdout(io.StringIO()):
            try:
                status = overhead.main(list(arguments))
            except SystemExit as exit:
                status = exit.code
        return status, err.getvalue()

    def test_usage_errors_exit_2_and_a_damaged_run_json_1(self):
        for arguments in ([], ["--row", "t1-gl", "a.perf"], ["--row", "t1-gl", "a.perf", "run.json", "b.perf"]):
            with self.subTest(arguments=arguments):
                status, err = self.main(*arguments)
                self.assertEqual(status, 2)
                self.assertTrue(err.startswith("usage: overhead.py "), err)
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "t1-gl.json")
            with open(path, "w") as file:
                json.dump({"schema_version": 2}, file)
            status, err = self.main("--row", "t1-gl", os.path.join(directory, "t1-gl.perf"), path)
        self.assertEqual((status, err), (1, "overhead.py: %s: damaged, not a run's JSON: /tool: missing "
                                            "(and 7 more)\n" % path))


if __name__ == "__main__":
    unittest.main()
