"""Reading, checking, summarising, comparing and charting apiduel's results.

    results    a run's files and a results directory, read with a clear error
    intervals  the statistics across repetitions: intervals, ratios, outliers, verdicts
    summary    the comparison suite's summary as data, markdown and chart
    devices    which device each run ran on, and whether they are one
    suite      the comparison suite (scripts/suite.py)
    ramp       the draw-call ramp suite (scripts/ramp.py)
    compare    two result sets compared (scripts/compare.py)
    overhead   apiduel's own share of a run's CPU samples (scripts/overhead.py)
"""
