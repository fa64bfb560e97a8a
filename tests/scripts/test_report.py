"""report.html: the thinning of long traces, and a report of a small suite
opened in a real headless Chromium: no script error, no request leaving the
machine, every plot drawn, and a hovered point naming its run."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import numpy  # noqa: E402

from apiduel import browser  # noqa: E402
from apiduel import report  # noqa: E402
import documents  # noqa: E402


class Thinning(unittest.TestCase):
    def test_long_traces_keep_every_extreme_and_their_order(self):
        rng = numpy.random.default_rng(7)
        for count in (10, 600, 601, 5000, 100000):
            values = rng.normal(10, 1, count)
            spikes = rng.choice(count, 5, replace=False)
            values[spikes] = 200.0
            values[rng.choice(count, 3, replace=False)] = 0.5
            keep = report.thin(values)
            with self.subTest(count=count):
                self.assertLessEqual(len(keep), report.TRACE_POINTS)
                self.assertTrue(numpy.all(numpy.diff(keep) > 0), "kept in order, none twice")
                self.assertTrue(set(spikes) <= set(keep.tolist()), "every spike kept")
                self.assertEqual(values[keep].min(), values.min())
                if count <= report.TRACE_POINTS:
                    self.assertEqual(len(keep), count)


class Sittings(unittest.TestCase):
    def test_an_a_b_sitting_shows_each_combination_s_a_and_b_side_by_side_scene_by_scene(self):
        directory = tempfile.mkdtemp(prefix="apiduel-report-")
        self.addCleanup(shutil.rmtree, directory)
        runs = []
        for combination in ("t1-gl", "t1-vk", "t2-gl"):
            for variant in ("A", "B"):
                os.makedirs(os.path.join(directory, variant), exist_ok=True)
                run_id = "%s/%s.r1" % (variant, combination)
                write_csv(os.path.join(directory, run_id + ".csv"), [10.0, 11.0])
                runs.append({"id": run_id, "combination": "%s/%s" % (variant, combination), "repetition": 1,
                             "outcome": "measured", "machine_load": None})
        data = {"kind": "ab summary", "runs": runs, "overall": {"ratio": 0.9, "ci95": [0.8, 1.0], "verdict": "faster"},
                "scenes": [{"ratios": [{"name": "GL B/A", "scene": "1 balls", "ratio": 0.9, "ci95": None,
                                        "verdict": "no verdict"}]}]}
        with open(report.write_for_summary(data, directory, "A/B"), encoding="utf-8") as file:
            page = file.read()
        headings = [part.split("</h2>")[0] for part in page.split("<h2>")[1:]]
        self.assertEqual(headings, ["Verdicts", "A/t1-gl", "B/t1-gl", "A/t1-vk", "B/t1-vk", "A/t2-gl", "B/t2-gl"])
        self.assertIn("<td>1 balls GL B/A</td><td>0.900</td>", page)
        self.assertIn("<td>overall</td><td>0.900 (0.800 to 1.000)</td><td>faster</td>", page)


def write_csv(path, frame_times, warm_up=(300.0, 400.0, 350.0)):
    with open(path, "w") as file:
        file.write("frame,elapsed_s,frametime_ms,cpu_ms,draws,warmup\n")
        elapsed = 0.0
        for number, (value, warm) in enumerate([(v, 1) for v in warm_up] + [(v, 0) for v in frame_times], start=1):
            elapsed += value / 1000
            file.write("%d,%.6f,%.6f,1.0,5,%d\n" % (number, elapsed, value, warm))


class ReportInChromium(unittest.TestCase):
    """One browser for the class; the report of three rounds of three
    combinations, one round with a spike of 200 ms."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="apiduel-report-")
        cls.data = documents.suite_summary()
        for run in cls.data["runs"]:
            frames = [100.0 + run["repetition"] + (i % 7) for i in range(900)]
            if run["id"] == "t2-vk.r2":
                frames[450] = 900.0
            write_csv(os.path.join(cls.directory, run["id"] + ".csv"), frames)
        os.remove(os.path.join(cls.directory, "t2-vk-m.r3.csv"))
        cls.path = report.write_for_summary(cls.data, cls.directory, "OpenGL against Vulkan")
        cls.driver = browser.start(1200, 900)
        cls.addClassCleanup(shutil.rmtree, cls.directory)
        cls.addClassCleanup(cls.driver.quit)
        cls.drawn_ms = browser.open_report(cls.driver, cls.path)

    def test_page_loads_without_errors_or_requests_leaving_the_machine(self):
        self.assertEqual(browser.console_errors(self.driver), [])
        requests = browser.requests_made(self.driver)
        self.assertIn("file://" + os.path.abspath(self.path), requests)
        self.assertEqual(browser.remote(requests), [])
        with open(self.path, encoding="utf-8") as file:
            page = file.read()
        self.assertNotIn("<script src", page)

    def test_every_plot_is_drawn(self):
        driver = self.driver
        plots = driver.execute_script(
            "return Array.from(document.querySelectorAll('.plotly-graph-div')).map(p => [p.id,"
            " p.querySelectorAll('.scatterlayer .trace').length, p.querySelectorAll('.boxlayer .trace').length,"
            " p.querySelectorAll('.barlayer .trace').length]);")
        by_id = {name: counts for name, *counts in plots}
        self.assertEqual(sorted(by_id), ["frames-1", "frames-2", "frames-3", "load", "ratios"])
        # Three runs of warm-up and measured frames and a box each; the
        # third round of t2-vk-m has no CSV and is named instead.
        self.assertEqual(by_id["frames-1"], [6, 3, 0])
        self.assertEqual(by_id["frames-3"], [4, 2, 0])
        self.assertIn("t2-vk-m.r3 (its CSV is missing or damaged)", driver.find_element("tag name", "body").text)
        self.assertEqual(by_id["ratios"][0], 1)
        self.assertEqual(by_id["load"][2], 1)
        self.assertIn("VK / GL", driver.find_element("id", "ratios").text)
        # The screenshot of the first trace shows its rounds' colours over a white page.
        import io
        import matplotlib.image
        element = driver.find_element("id", "frames-1")
        driver.execute_script("arguments[0].scrollIntoView();", element)
        pixels = matplotlib.image.imread(io.BytesIO(element.screenshot_as_png), format="png")[:, :, :3]
        colours = numpy.unique(numpy.round(pixels.reshape(-1, 3) * 255).astype(int), axis=0)
        self.assertGreater(len(colours), 20, "not a blank picture")
        for colour in report.ROUND_COLOURS[:3]:
            rgb = numpy.array([int(colour[i:i + 2], 16) for i in (1, 3, 5)])
            self.assertLess(numpy.abs(colours - rgb).sum(axis=1).min(), 12, colour)

    def test_hovering_a_point_names_its_run_frame_and_time(self):
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.support.ui import WebDriverWait

        driver = self.driver
        # The spike of t2-vk.r2, where plotly drew it (its trace is thinned:
        # a line without a dot per frame), from the element's centre.
        figure = driver.find_element("id", "frames-2")
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'});", figure)
        offset = driver.execute_script(
            "const gd = arguments[0], layout = gd._fullLayout;"
            "const trace = gd.data.find(t => t.name === 't2-vk.r2');"
            "const i = trace.y.indexOf(Math.max(...trace.y));"
            "const box = gd.getBoundingClientRect();"
            "return [layout.xaxis._offset + layout.xaxis.l2p(trace.x[i]) - box.width / 2,"
            "        layout.yaxis._offset + layout.yaxis.l2p(trace.y[i]) - box.height / 2];", figure)
        ActionChains(driver).move_to_element_with_offset(figure, round(offset[0]), round(offset[1])).perform()
        text = WebDriverWait(driver, 10).until(lambda d: d.execute_script(
            "const h = document.querySelector('#frames-2 .hoverlayer .hovertext'); return h && h.textContent;"))
        self.assertIn("run t2-vk.r2", text)
        self.assertIn("frame 454", text)
        self.assertIn("900.00 ms", text)


if __name__ == "__main__":
    unittest.main()
