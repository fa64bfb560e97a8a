"""The suite's order of runs and its one rule for how a run ended."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import results  # noqa: E402
import suite  # noqa: E402

# The program's table: four balls combinations, three of the terrain, three of the shadows.
TABLE = [(1, "gl", False), (1, "gl", True), (1, "vk", False), (1, "vk", True), (2, "gl", False), (2, "vk", False),
         (2, "vk", True), (3, "gl", False), (3, "vk", False), (3, "vk", True)]
TESTS = [{"number": n, "api": a, "multithreaded": m, "scene": {1: "balls", 2: "terrain", 3: "shadow mapping"}[n],
          "title": "", "id": results.combination_id(n, a, m)} for n, a, m in TABLE]


def names(order):
    return ["%s.r%d" % (test["id"], repetition) for repetition, test in order]


class InterleavedOrder(unittest.TestCase):
    ROUND_1 = ["t1-gl", "t1-gl-m", "t1-vk", "t1-vk-m", "t2-gl", "t2-vk", "t2-vk-m", "t3-gl", "t3-vk", "t3-vk-m"]
    ROUND_2 = ["t1-gl-m", "t1-vk", "t1-vk-m", "t1-gl", "t2-vk", "t2-vk-m", "t2-gl", "t3-vk", "t3-vk-m", "t3-gl"]
    ROUND_3 = ["t1-vk", "t1-vk-m", "t1-gl", "t1-gl-m", "t2-vk-m", "t2-gl", "t2-vk", "t3-vk-m", "t3-gl", "t3-vk"]

    def test_one_two_and_three_rounds(self):
        for rounds, expected in ((1, [self.ROUND_1]), (2, [self.ROUND_1, self.ROUND_2]),
                                 (3, [self.ROUND_1, self.ROUND_2, self.ROUND_3])):
            with self.subTest(rounds=rounds):
                self.assertEqual(names(suite.interleaved_order(TESTS, rounds)),
                                 ["%s.r%d" % (name, r + 1) for r, names_ in enumerate(expected) for name in names_])

    def test_as_many_rounds_as_a_scene_has_combinations_put_each_in_every_place_once(self):
        order = suite.interleaved_order(TESTS, 4)
        for place in range(4):
            firsts = {test["id"] for repetition, test in order if test["number"] == 1
                      and [t["id"] for r, t in order if r == repetition and t["number"] == 1].index(test["id"]) == place}
            self.assertEqual(firsts, {"t1-gl", "t1-gl-m", "t1-vk", "t1-vk-m"})


class Outcome(unittest.TestCase):
    def test_one_rule(self):
        def document(completed, ended_by):
            return {"run": {"completed": completed, "ended_by": ended_by}}

        # (document, exit status or None when only the files are known, outcome)
        cases = [(document(True, "time limit"), 0, "measured"),
                 (document(True, "time limit"), None, "measured"),
                 (document(True, "time limit"), 1, "failed"),          # e.g. failed in tear-down
                 (document(False, "SIGINT"), 130, "interrupted"),
                 (document(False, "SIGTERM"), 143, "interrupted"),
                 (document(False, "window closed"), 0, "interrupted"),
                 (document(False, "SIGINT"), None, "interrupted"),
                 (document(False, "error"), 1, "failed"),
                 (document(False, "error"), None, "failed"),
                 (document(False, "SIGINT"), -2, "failed"),             # died by a second signal
                 (None, 0, "failed"),
                 (None, 130, "failed"),
                 ("not a document", None, "failed")]
        for doc, status, expected in cases:
            with self.subTest(document=doc, status=status):
                self.assertEqual(results.outcome(doc, status), expected)


if __name__ == "__main__":
    unittest.main()


class Limits(unittest.TestCase):
    """What ends each run of the suite: the default time, -time, -frames, or both."""

    def test_time_frames_or_both(self):
        from types import SimpleNamespace
        cases = [((None, None), ["-time", "4"]), (("10", None), ["-time", "10"]),
                 ((None, 50), ["-frames", "50"]), (("10", 50), ["-time", "10", "-frames", "50"])]
        for (time, frames), expected in cases:
            with self.subTest(time=time, frames=frames):
                self.assertEqual(suite.limit_arguments(SimpleNamespace(time=time, frames=frames)), expected)
