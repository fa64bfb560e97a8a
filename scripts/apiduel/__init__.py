"""Reading, checking, summarising, comparing and charting apiduel's results.

    listing    the combinations of apiduel -list (python3 -m apiduel.listing BINARY)
    schemas    the result files' JSON Schemas (schemas/) and the check against them
    results    a run's files and a results directory as typed records, read with a clear error
    intervals  the statistics across repetitions: intervals, ratios, outliers, verdicts
    formatting how figures, shares and intervals are written
    summary    the comparison suite's summary as data, markdown and chart
    devices    which device each run ran on, and whether they are one
    calibration a fixed piece of CPU work that times the machine itself (its drift between sittings)
    suite      the comparison suite (scripts/suite.py)
    ramp       the draw-call ramp suite (scripts/ramp.py)
    compare    two result sets compared (scripts/compare.py)
    overhead   apiduel's own share of a run's CPU samples (scripts/overhead.py)
    check      result files checked against their schemas (scripts/check-results.py)
    store      the history's store: its tables on SQLite or PostgreSQL (SQLAlchemy Core)
    history    the history: sittings recorded, and list, show, check, import, export (scripts/history.py)
    changes    change points of a series of estimates
    status     the exit statuses every script shares, and which one wins
"""
