"""The web display in a real browser: headless Chromium driven by Selenium through Debian's
chromedriver. Every wait is for what the test looks for on the page or on disk."""

import io
import json
import os
import shutil
import tempfile

import pytest

from web_support import POOLSIM, WebRun, wait_until

chromium = shutil.which("chromium") or shutil.which("chromium-browser")
chromedriver = shutil.which("chromedriver")
if not (POOLSIM and chromium and chromedriver):
    pytest.exit("no chromium and chromedriver (scripts/setup-debian --test installs them)", returncode=77)

from PIL import Image  # noqa: E402
from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]
RED, BLUE = PALETTE[4], PALETTE[1]
# The pool map's inside, within its frame (137, 0)-(639, 386).
MAP = (138, 1, 639, 386)


@pytest.fixture(scope="module")
def browser():
    profile = tempfile.mkdtemp(prefix="poolsim-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size=1500,1200", "--force-device-scale-factor=1"]:
        options.add_argument(flag)
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)
    yield driver
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)


@pytest.fixture
def run(tmp_path):
    runs = []

    def start(*options, listen="127.0.0.1:0"):
        web = WebRun(tmp_path, *options, listen=listen)
        runs.append(web)
        return web

    yield start
    for web in runs:
        web.close()


def open_page(browser, url):
    browser.get(url)
    wait_until("the first frame", lambda: frame_number(browser) > 0)


def frame_number(browser):
    return int(browser.execute_script("return Number(document.getElementById('screen').dataset.frame || 0)"))


def pixel(browser, x, y):
    """The colour of screen pixel (x, y) as the page's canvas holds it."""
    return tuple(browser.execute_script(
        "return Array.from(document.getElementById('screen').getContext('2d').getImageData(arguments[0],"
        " arguments[1], 1, 1).data.slice(0, 3))", x, y))


def type_keys(browser, keys):
    browser.find_element(By.TAG_NAME, "body").send_keys(keys)


def typed_and_shown(browser, keys):
    """Types keys and waits for the frame that shows what they did."""
    before = frame_number(browser)
    type_keys(browser, keys)
    wait_until(f"a frame after {keys!r}", lambda: frame_number(browser) > before)


def box_shown(browser):
    # The message box: a red border around a blue inside, at (220, 100)-(420, 130).
    return pixel(browser, 222, 102) == RED and pixel(browser, 300, 108) == BLUE


def menu_shown(browser):
    # The menu's red border is the text screen's top left corner, which the window shows at (0, 40).
    return pixel(browser, 3, 42) == RED


def chart_points(browser, chart):
    return browser.execute_script(
        "return Chart.getChart(arguments[0]).data.datasets[0].data.length", chart)


def test_the_page_shows_the_screen_pixel_for_pixel(browser, run):
    web = run()
    open_page(browser, web.url)
    typed_and_shown(browser, "p")
    wait_until("the Paused! box", lambda: box_shown(browser))
    # The run stands still behind the box: the page and the server's picture show the same frame.
    status, png = web.get("frame.png")
    assert status == 200
    frame = Image.open(io.BytesIO(png))
    assert frame.mode == "P" and frame.size == (640, 480)
    indices = list(frame.getdata())
    shot = Image.open(io.BytesIO(browser.find_element(By.ID, "screen").screenshot_as_png)).convert("RGB")
    factor = shot.size[0] // 640
    assert factor >= 1 and shot.size == (640 * factor, 480 * factor)
    shown = shot.load()
    differing = [(x, y) for y in range(480) for x in range(640)
                 if shown[x * factor + factor // 2, y * factor + factor // 2] != PALETTE[indices[y * 640 + x]]]
    assert differing == [], f"{len(differing)} pixels differ, the first at {differing[:5]}"
    # The map shows the cells in their colours: the strain colours 1 to 7, and grey daughter areas.
    left, top, right, bottom = MAP
    on_map = {indices[y * 640 + x] for y in range(top, bottom) for x in range(left, right)}
    assert on_map & set(range(1, 8)), on_map
    type_keys(browser, "x")
    wait_until("the box to go", lambda: not box_shown(browser))


def test_the_menu_and_the_save_prompt_work_from_the_page(browser, run):
    web = run("--summary=summary.json")
    open_page(browser, web.url)
    typed_and_shown(browser, "m")
    wait_until("the menu", lambda: menu_shown(browser))
    typed_and_shown(browser, "3")
    typed_and_shown(browser, "1234\n")
    typed_and_shown(browser, "q")
    wait_until("the graphics screen back", lambda: not menu_shown(browser))
    typed_and_shown(browser, "s")
    type_keys(browser, "websave\n")
    saved = os.path.join(web.directory, "websave")
    wait_until("the save's files", lambda: all(os.path.exists(saved + ext) for ext in (".sv1", ".sv2", ".sv3")))
    wait_until("the graphics screen back", lambda: pixel(browser, 137, 0) == PALETTE[9])
    type_keys(browser, "q")
    assert web.wait() == 0
    with open(os.path.join(web.directory, "summary.json")) as summary:
        assert json.load(summary)["settings"]["errorRate"] == 1234


def test_the_figures_grow_and_a_genotype_opens_its_report(browser, run):
    web = run()
    open_page(browser, web.url)
    charts = ["chart-population", "chart-memory", "chart-length", "chart-genotypes", "chart-events"]
    wait_until("points on every chart", lambda: all(chart_points(browser, c) >= 1 for c in charts))
    counts = {c: chart_points(browser, c) for c in charts}
    wait_until("more points on every chart", lambda: all(chart_points(browser, c) > counts[c] for c in charts))
    status = browser.find_element(By.ID, "status").text
    assert status.startswith("poolsim: cycle ") and browser.title == status
    rows = wait_until("the leading genotypes", lambda: browser.find_elements(By.CSS_SELECTOR, "#genotypes tbody tr"))
    name = rows[0].get_attribute("data-name")
    rows[0].click()
    verdict = wait_until("the lab's verdict", lambda: browser.find_element(By.ID, "report").get_attribute("data-verdict"))
    assert verdict in ("replicator", "parasite", "sterile")
    assert browser.find_element(By.ID, "report-title").text == name
    assert "offset word mnemonic" in browser.find_element(By.ID, "report-listing").text


def test_without_the_token_the_page_is_refused(browser, run):
    web = run(listen="0.0.0.0:0")
    browser.get(f"http://127.0.0.1:{web.port}/")
    assert "forbidden" in browser.find_element(By.TAG_NAME, "body").text
    open_page(browser, web.local_url)
    assert browser.find_element(By.ID, "status").text.startswith("poolsim")


def test_a_read_only_page_changes_nothing(browser, run):
    web = run("--web-readonly", "--summary=summary.json")
    open_page(browser, web.url)
    wait_until("the read-only notice", lambda: "Read-only" in browser.find_element(By.ID, "hint").text)
    assert not browser.find_element(By.ID, "quit").is_displayed()
    type_keys(browser, "m3999\nqpq")
    # The run goes on through many frames, with no box and no menu ever shown.
    seen = frame_number(browser)
    for _ in range(20):
        wait_until("the next frame", lambda: frame_number(browser) > seen)
        seen = frame_number(browser)
        assert not box_shown(browser) and not menu_shown(browser)
    assert web.interrupt() == 0
    with open(os.path.join(web.directory, "summary.json")) as summary:
        assert json.load(summary)["settings"]["errorRate"] == 2500


def test_the_quit_button_ends_the_run(browser, run):
    web = run()
    open_page(browser, web.url)
    button = browser.find_element(By.ID, "quit")
    wait_until("the quit button", button.is_displayed)
    button.click()
    button.click()
    assert web.wait() == 0
    # The page stays and says so.
    wait_until("the page to see the run gone",
               lambda: "not connected" in browser.find_element(By.ID, "connection").text)
