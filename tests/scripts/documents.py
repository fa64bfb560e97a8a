"""Complete result documents as apiduel and the suites write them, for the
tests to start from and change: each one conforms to its schema."""
from apiduel import results
from apiduel import summary
from apiduel.listing import Combination


def statistics(frame_times, elapsed_s=None):
    """The measured statistics of these frame times, roughly as apiduel gives them."""
    frames = len(frame_times)
    mean = sum(frame_times) / frames if frames else None
    ordered = sorted(frame_times)
    elapsed = elapsed_s if elapsed_s is not None else sum(frame_times) / 1000

    def phase(value):
        return {"frames": frames, "mean": value, "median": value, "p99": value}

    slow = ordered[-1] if frames else None
    return {"frames": frames, "elapsed_s": elapsed, "min_ms": ordered[0] if frames else None, "max_ms": slow,
            "mean_ms": mean, "median_ms": ordered[frames // 2] if frames else None, "p90_ms": slow, "p95_ms": slow,
            "p99_ms": slow, "p99_9_ms": slow, "stddev_ms": 0.0 if frames else None,
            "average_fps": frames / elapsed if frames and elapsed else None,
            "low_1pct_fps": 1000 / slow if frames else None, "low_0_1pct_fps": 1000 / slow if frames else None,
            **{"low_%s_%s_fps" % (share, name): 1000 / slow if frames else None
               for share in ("1pct", "0_1pct") for name in ("mean", "percentile", "time_share")},
            "stutter_frames": 0, "stutter_time_share": 0.0 if frames else None,
            "cpu_mean_ms": mean, "draws_per_frame": 5.0 if frames else None,
            "draw_calls_per_s": 5 * frames / elapsed if frames and elapsed else None,
            "api_per_draw_us": 10.0 if frames else None, "worker_api_per_draw_us": None,
            "update_ms": phase(0.1 if frames else None), "api_ms": phase(mean),
            "submit_ms": phase(0.5 if frames else None), "gpu_ms": phase(None)}


def run_document(number=2, api="gl", multithreaded=False, frame_times=(100.0, 102.0), completed=True,
                 ended_by=None):
    """A run's JSON (schema_version 2) of -t number -api api [-m] that measured these frame times."""
    ended_by = ended_by or ("time limit" if completed else "SIGINT")
    if api == "gl":
        device = {"vendor": "Mesa", "renderer": "llvmpipe", "version": "4.5 Mesa 22.3.6", "uuid": None}
        present_mode, image_count, recreations = "swap interval 0", None, None
    else:
        device = {"index": 0, "requested": None, "name": "llvmpipe", "vendor": "Mesa", "vendor_id": 65541,
                  "device_id": 0, "type": "Cpu", "api_version": "1.3.230", "driver_version": "0.0.1",
                  "driver_name": "llvmpipe", "driver_info": "Mesa 22.3.6", "uuid": None}
        present_mode, image_count, recreations = "Immediate", 3, 0
    command_line = "-t %d -api %s%s" % (number, api, " -m" if multithreaded else "")
    return {
        "schema_version": 2,
        "tool": {"name": "apiduel", "version": "0.3.0", "revision": "abc1234"},
        "test": {"number": number, "name": "TerrainSceneTest", "scene": "terrain", "api": api,
                 "multithreaded": multithreaded, "command_line": command_line, "worker_threads": 2 if multithreaded
                 else 0, "seed": 1},
        "run": {"time_limit_s": 2.0, "frame_limit": None, "min_frames": 10, "still": False, "warm_up_s": 1.0,
                "completed": completed, "ended_by": ended_by, "error": None, "started_at": "2026-12-16T10:00:00Z",
                "frames_recorded": len(frame_times) + 1, "warm_up_frames": 1, "paused_s": 0.0,
                "device_timing": True},
        "device": device,
        "window": {"requested_width": 800, "requested_height": 600, "fullscreen": False,
                   "present_mode_requested": None, "present_mode": present_mode, "image_count": image_count,
                   "swapchain_recreations": recreations, "surface_width": 800, "surface_height": 600,
                   "end_width": 800, "end_height": 600, "resized": False},
        "report": {"minimum_frame_time": "100.000000ms", "maximum_frame_time": "102.000000ms",
                   "average_frame_time": "101.000000ms", "maximum_fps": "10.000000", "minimum_fps": "9.803922",
                   "average_fps": "9.900990"},
        "measured": statistics(list(frame_times)),
        "machine_load": {"logical_cpus": 2, "period_s": 2.0, "busy_cpu_share": 0.6, "own_cpu_share": 0.5,
                         "others_cpu_share": 0.1, "steal_cpu_share": 0.0, "load_average_1min": 1.5},
    }


def ramp_document(api="gl", multithreaded=False, peak_draws=8000, steps=((1000, 10.0), (2000, 20.0))):
    """A -ramp run's JSON: its steps (draw calls per frame, mean frame time) and the peak at peak_draws."""
    document = run_document(1, api, multithreaded, [ms for _, ms in steps], ended_by="ramp over")
    document["report"] = None
    document["test"]["name"], document["test"]["scene"] = "SimpleBallsSceneTest", "balls"
    step_list = []
    for index, (draws, ms) in enumerate(steps, start=1):
        measured = statistics([ms] * 10)
        step_list.append({"step": index, "phase": "growth", "measured_again": False, "draws_per_frame": draws,
                          "first_frame": 10 * index, "settle_frames": 2, "complete": True, "above_floor": True,
                          "measured": measured})
    peak = None
    if peak_draws is not None:
        peak = {"step": len(step_list), "draws_per_frame": peak_draws, "average_fps": 40.0,
                "draw_calls_per_s": peak_draws * 40.0, "api_per_draw_us": 1.5, "worker_api_per_draw_us": None}
    document["ramp"] = {"floor_fps": 30.0, "start_draws": 1000, "cap_draws": 1000000, "growth_factor": 2,
                        "narrowed_to": 0.02, "step_min_s": 0.5, "step_min_frames": 10, "settle_frames": 2,
                        "noise_tolerance": 0.05, "ended_by": "peak found" if peak else "first step below the floor",
                        "peak": peak, "next_step_below": None, "steps": step_list}
    return document


def planned_runs(tests, document_of):
    """Three rounds of the tests, each run's JSON document_of(test, round)."""
    runs = []
    for repetition in (1, 2, 3):
        for test in tests:
            runs.append(results.RunResult(test, repetition, 0, document_of(test, repetition), position=len(runs) + 1))
    return runs


def test_entry(number, api, multithreaded, scene):
    return Combination(number, api, multithreaded, scene, "[%s] T" % api.upper())


def suite_summary(calibration=None):
    """A suite's summary.json of three rounds of t2-gl, t2-vk and t2-vk-m; with
    the machine's calibration record when given."""
    tests = [test_entry(2, api, m, "terrain") for api, m in (("gl", False), ("vk", False), ("vk", True))]
    data = summary.build(tests, planned_runs(tests, lambda t, r: run_document(
        2, t.api, t.multithreaded, [100.0 + r, 90.0 + r * 2])),
        {"planned_rounds": 3, "time_limit_s": 2.0, "min_frames": 10, "seed": 1, "stopped_by": 0,
         "window": {"size": None, "fullscreen": False, "present_mode": None, "vulkan_device": None}})
    data["rounds"] = {"run": 3, "planned": 3, "added": [], "stop_reason": "the 3 rounds asked for (-repeat 3)",
                      "unsettled": [], "round_s": [4.0, 4.1, 3.9], "elapsed_s": 12.0}
    if calibration is not None:
        data["calibration"] = calibration
    return data
