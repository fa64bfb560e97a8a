"""Headless Chromium through Selenium, as the report's test and benchmark
open report.html: Debian's chromium and chromium-driver, the browser's
console and network logged so that script errors and requests can be read."""
import os

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
# Requests that stay on the machine: the page itself and what it makes.
LOCAL_SCHEMES = ("file:", "data:", "blob:", "about:", "chrome:", "chrome-extension:", "devtools:")


def start(width=1400, height=1000):
    """A headless Chromium driven by chromedriver, logging the console and the network."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--window-size=%d,%d" % (width, height), "--disable-gpu",
                     "--disable-dev-shm-usage", "--no-first-run", "--disable-extensions",
                     "--disable-background-networking", "--disable-component-update", "--disable-sync",
                     "--disable-default-apps", "--hide-scrollbars"):
        options.add_argument(argument)
    if os.geteuid() == 0:
        # Chromium's sandbox refuses to run as root.
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def requests_made(driver):
    """The URLs the pages asked for since the last call (from the performance log)."""
    import json

    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message.get("method") == "Network.requestWillBeSent":
            urls.append(message["params"]["request"]["url"])
    return urls


def remote(urls):
    """Those of the URLs that would leave the machine."""
    return [url for url in urls if not url.startswith(LOCAL_SCHEMES)]


def console_errors(driver):
    """The console's messages since the last call at the level of errors."""
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


# Every plot on the page has drawn its SVG once plotly has laid it out.
PLOTS_DRAWN = """
const plots = document.querySelectorAll('.plotly-graph-div');
return plots.length > 0 && Array.from(plots).every(p => p.classList.contains('js-plotly-plot')
    && p.querySelector('svg.main-svg') && p._fullLayout);
"""


def open_report(driver, path, timeout=30):
    """Opens the report file and waits until every plot has drawn; the
    milliseconds from the start of navigation to that point."""
    from selenium.webdriver.support.ui import WebDriverWait

    driver.get("file://" + os.path.abspath(path))
    WebDriverWait(driver, timeout).until(lambda d: d.execute_script(PLOTS_DRAWN))
    return driver.execute_script("return performance.now();")
