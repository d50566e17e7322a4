#!/usr/bin/env python3
"""The phone remote's page in headless Chromium against remote_host, at a phone's width.

Usage: remote_page_test.py <remote_host> <folder for screenshots>

One browser run: connecting, nothing playing, a hostile title shown as text, the buttons reaching their hooks, the
volume and seek sliders, a new token refusing the page, a stopped host and its recovery, then the Russian texts
and the refusal page of the old link, in Russian for ru-RU and in English for German. No Content Security Policy
violation may be logged. Screenshots go to the given folder.
"""

import json
import os
import queue
import subprocess
import sys
import threading
import time

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

HOST, SHOTS = sys.argv[1], sys.argv[2]
TOKEN = "0123456789abcdef0123456789abcdef"
NEW_TOKEN = "fedcba9876543210fedcba9876543210"
CONNECTING = "Connecting to TAVELIN..."
REFUSED = "This code is no longer valid. Scan the new QR code in TAVELIN."
REFUSED_RU = "Этот код больше не действует. Отсканируйте новый QR-код в TAVELIN."
NOT_ANSWERING = "TAVELIN does not answer. Is it running, with the phone remote on, in this network?"
HOSTILE = "<img src=x onerror=alert(1)>"

# Counts every fetch of the page and what the status line showed after how many failed polls; listens for policy
# violations. Installed before the page's own script runs.
PROBE = """
window.__probe = { polls: 0, failures: 0, statusLog: [], violations: [], commands: [] };
const realFetch = window.fetch.bind(window);
window.fetch = function (url, options) {
  const isPoll = String(url).indexOf('/api/state') === 0;
  if (isPoll) window.__probe.polls++;
  if (String(url).indexOf('/api/cmd') === 0)
    window.__probe.commands.push({ url: String(url), t: performance.now(), input: window.__probe.inputAt });
  return realFetch(url, options).then(function (r) {
    if (isPoll && r.ok) window.__probe.failures = 0;
    return r;
  }, function (e) {
    if (isPoll) window.__probe.failures++;
    throw e;
  });
};
document.addEventListener('securitypolicyviolation', function (e) {
  window.__probe.violations.push(e.violatedDirective + ' ' + e.blockedURI);
});
document.addEventListener('DOMContentLoaded', function () {
  new MutationObserver(function () {
    window.__probe.statusLog.push({ text: document.getElementById('status').textContent,
                                    failures: window.__probe.failures });
  }).observe(document.getElementById('status'), { childList: true, characterData: true, subtree: true });
});
"""

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)
    else:
        print("ok:", message, flush=True)


def wait_until(condition, timeout=10.0, step=0.02):
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


class Host:
    def __init__(self):
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        self.process = subprocess.Popen([HOST, "--token", TOKEN], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, bufsize=1, env=env)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()
        ready = self.next_line(20)
        if not ready or not ready.startswith("ready "):
            raise SystemExit("remote_host did not start: %r" % ready)
        self.port = int(ready.split()[1])

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def next_line(self, timeout=10.0):
        try:
            line = self.lines.get(timeout=timeout)
            self.seen.append(line)
            return line
        except queue.Empty:
            return None

    def send(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def state(self, **fields):
        self.send("state " + json.dumps(fields))

    def hooks(self, first=8.0, quiet=0.5):
        """The hook lines printed from now until `quiet` seconds pass without one; the first may take `first`."""
        found = []
        timeout = first
        while True:
            line = self.next_line(timeout)
            if line is None:
                return found
            if line.startswith("hook "):
                found.append(line[5:])
                timeout = quiet

    def drain(self):
        while self.next_line(0.2) is not None:
            pass

    def expect_line(self, wanted, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            line = self.next_line(max(0.01, end - time.monotonic()))
            if line == wanted:
                return True
        return False

    def close(self):
        try:
            self.send("quit")
            self.process.wait(10)
        except Exception:
            self.process.kill()


def browser(language):
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--window-size=390,844", "--lang=" + language, "--no-first-run",
                     "--disable-background-networking", "--disable-component-update"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    options.add_experimental_option("prefs", {"intl.accept_languages": language})
    # a phone's screen: headless windows are never narrower than 500 px
    options.add_experimental_option("mobileEmulation", {"deviceMetrics": {"width": 390, "height": 844,
                                                                          "pixelRatio": 1.0, "touch": True}})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    env = dict(os.environ, LANGUAGE=language.split(",")[0].replace("-", "_"))
    service = Service(executable_path="/usr/bin/chromedriver", env=env)
    driver = webdriver.Chrome(service=service, options=options)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE})
    driver.execute_cdp_cmd("Network.enable", {})
    return driver


def text_of(driver, element_id):
    return driver.execute_script("return document.getElementById(arguments[0]).textContent;", element_id)


def refusal_shown(driver):
    """The texts of the refusal page's shown paragraphs, joined."""
    return driver.execute_script("""return Array.from(document.querySelectorAll('p'))
        .filter(function (p) { return getComputedStyle(p).display !== 'none'; })
        .map(function (p) { return p.textContent; }).join('|');""")


def probe(driver):
    return driver.execute_script("return window.__probe;")


def shot(driver, name):
    path = os.path.join(SHOTS, name + ".png")
    driver.save_screenshot(path)
    print("screenshot", path, flush=True)


def policy_messages(driver):
    logged = [entry["message"] for entry in driver.get_log("browser")]
    return [m for m in logged if "Content Security Policy" in m or "Refused to" in m] + probe(driver)["violations"]


def main():
    os.makedirs(SHOTS, exist_ok=True)
    host = Host()
    link = "http://127.0.0.1:%d/?t=%s" % (host.port, TOKEN)
    driver = browser("en-US,en")
    try:
        # connecting: polls held back until the first screenshot
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/api/state*"]})
        driver.get(link)
        status, failed = driver.execute_script(
            "return [document.getElementById('status').textContent, window.__probe.failures];")
        check(failed < 3 and status == CONNECTING, "the status line says it is connecting (%r after %d failed polls)"
              % (status, failed))
        shot(driver, "1_connecting")
        driver.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})

        check(wait_until(lambda: text_of(driver, "title") == "Nothing is playing"), "nothing is playing")
        check(text_of(driver, "status") == "", "a good answer clears the status line")
        check(driver.find_element(By.ID, "live").get_attribute("hidden") is not None, "no LIVE badge")
        shot(driver, "2_nothing_playing")

        # tags from the player are shown as text, never as markup
        host.state(hasTrack=True, playing=True, live=True, title=HOSTILE, artist="", album="Album <b>bold</b>",
                   scene="Nebula", canFavourite=True, canFullScreen=True, volume=0.8)
        check(wait_until(lambda: text_of(driver, "title") == HOSTILE), "the hostile title shows as its text")
        check(driver.execute_script("return document.querySelectorAll('#title *, #artist *').length;") == 0,
              "no element made from the title")
        check(driver.execute_script("return document.images.length;") == 1, "the cover is the only image")
        check(text_of(driver, "artist") == "Album <b>bold</b>", "the album stands in for a missing artist")
        check(driver.find_element(By.ID, "live").get_attribute("hidden") is None, "the LIVE badge shows")
        check(text_of(driver, "scene") == "Nebula", "the scene name shows")
        check(driver.find_element(By.ID, "play").get_attribute("aria-label") == "Pause", "the big button pauses")
        check(driver.find_element(By.ID, "iconPause").is_displayed()
              and not driver.find_element(By.ID, "iconPlay").is_displayed(), "it shows the pause sign")
        try:
            driver.switch_to.alert
            check(False, "no script ran from the title")
        except NoAlertPresentException:
            check(True, "no script ran from the title")
        shot(driver, "3_hostile_title_live")

        # buttons reach their hooks
        host.drain()
        for button, hook in (("play", "togglePlay"), ("prev", "previous"), ("next", "next"),
                             ("scenePrev", "previousScene"), ("sceneRandom", "randomScene"),
                             ("sceneNext", "nextScene"), ("favourite", "toggleFavourite"),
                             ("fullscreen", "setFullScreen 1")):
            driver.find_element(By.ID, button).click()
            got = host.hooks()
            check(got == [hook], "%s reaches %s (got %s)" % (button, hook, got))
        check(wait_until(lambda: "on" in driver.find_element(By.ID, "fullscreen").get_attribute("class")),
              "the full-screen button is highlighted")
        check(wait_until(lambda: text_of(driver, "fullscreenText") == "Leave full screen"), "it offers to leave")
        driver.find_element(By.ID, "fullscreen").click()
        check(host.hooks() == ["setFullScreen 0"], "the second press leaves full screen")
        check(wait_until(lambda: text_of(driver, "favouriteText") == "Remove from the favourites"),
              "the favourite button follows the state")

        # volume: at most every 120 ms while moving, once more on release
        before = len(probe(driver)["commands"])
        driver.execute_script("""
            const slider = document.getElementById('volume');
            return new Promise(function (done) {
              let value = 0.10;
              const timer = setInterval(function () {
                value = Math.min(0.72, value + 0.01);
                slider.value = String(value);
                window.__probe.inputAt = performance.now();
                slider.dispatchEvent(new Event('input', { bubbles: true }));
              }, 10);
              setTimeout(function () {
                clearInterval(timer);
                slider.value = '0.73';
                slider.dispatchEvent(new Event('input', { bubbles: true }));
                slider.dispatchEvent(new Event('change', { bubbles: true }));
                done();
              }, 700);
            });""")
        commands = [c for c in probe(driver)["commands"][before:] if "c=volume" in c["url"]]
        # from the input event that sent one to the fetch of the next: the page's own times lie between the two,
        # so a busy machine pausing the page between its clock and its fetch cannot make a gap look short
        gaps = [b["t"] - a["input"] for a, b in zip(commands[:-1], commands[1:-1])]
        check(len(commands) >= 3, "the moving slider sent %d volumes" % len(commands))
        check(all(g >= 119 for g in gaps), "volume at most every 120 ms while moving: %s" %
              [round(g) for g in gaps])
        check(commands[-1]["url"].endswith("&v=0.73"), "the release sends the final value with two decimals")
        volumes = host.hooks()
        check(volumes and volumes[-1] == "setVolume 0.73", "the player gets the final volume (%s)" % volumes[-3:])

        # the cover: its own address per id, a note sign without one
        cover = os.path.join(SHOTS, "cover.jpg")
        subprocess.run(["convert", "-size", "192x192", "gradient:#7c6cff-#e5484d", cover], check=True)
        host.send("cover " + cover)
        check(wait_until(lambda: driver.execute_script(
            "const a = document.getElementById('art'); return !a.hidden && a.naturalWidth === 192;")),
            "the cover shows")
        check(driver.find_element(By.ID, "art").get_attribute("src").endswith("/api/cover?t=%s&r=1" % TOKEN),
              "the cover's address carries its id")
        check(not driver.find_element(By.ID, "note").is_displayed(), "no note sign beside a cover")

        # seek on release, one decimal
        host.state(seekable=True, live=False, length=300.0, position=10.0, playing=False)
        check(wait_until(lambda: text_of(driver, "len") == "5:00"), "the length shows")
        driver.execute_script("""
            const slider = document.getElementById('seek');
            slider.value = '123.46';
            slider.dispatchEvent(new Event('input', { bubbles: true }));""")
        check(text_of(driver, "pos") == "2:03", "the position label follows the finger")
        driver.execute_script("document.getElementById('seek').dispatchEvent(new Event('change', { bubbles: true }));")
        check(host.hooks() == ["seek 123.5"], "the release seeks with one decimal")
        check(probe(driver)["commands"][-1]["url"].endswith("c=seek&v=123.5"), "the command carries 123.5")
        shot(driver, "4_seekable")

        host.send("cover none")
        check(wait_until(lambda: driver.find_element(By.ID, "note").is_displayed()), "the note sign without a cover")

        # a new token: refused at the next poll, controls off, no more polls
        host.send("token " + NEW_TOKEN)
        check(wait_until(lambda: text_of(driver, "status") == REFUSED), "a new token refuses the page")
        disabled = driver.execute_script(
            "return Array.from(document.querySelectorAll('button, input')).every(function (e) { return e.disabled; });")
        check(disabled, "every button and slider is disabled")
        polls = probe(driver)["polls"]
        time.sleep(1.5)  # a poll would follow every 1000 ms
        check(probe(driver)["polls"] == polls, "no poll after the refusal")
        shot(driver, "5_refused")

        # a stopped host: the not-answering text from the third failed poll on, then recovery
        driver.get("http://127.0.0.1:%d/?t=%s" % (host.port, NEW_TOKEN))
        check(wait_until(lambda: text_of(driver, "scene") == "Scene 7"), "the new link shows the state again")
        host.send("stop")
        check(host.expect_line("stopped"), "the host stopped")
        check(wait_until(lambda: text_of(driver, "status") == NOT_ANSWERING, timeout=8),
              "the page says TAVELIN does not answer")
        log = probe(driver)["statusLog"]
        first = next((entry for entry in log if entry["text"] == NOT_ANSWERING), None)
        check(first is not None and first["failures"] == 3, "shown at the third failed poll: %s" % log[-4:])
        shot(driver, "6_not_answering")
        host.send("start")
        check(host.expect_line("ready %d" % host.port), "the host listens on the same port again")
        check(wait_until(lambda: text_of(driver, "status") == "", timeout=5), "the page recovers")
        check(text_of(driver, "scene") == "Scene 7", "and shows the state")

        messages = policy_messages(driver)
        check(not messages, "no policy violation logged: %s" % messages)
    finally:
        driver.quit()

    # the phone's language picks the texts
    driver = browser("ru-RU,ru")
    try:
        host.state(hasTrack=False, title="", artist="", album="", playing=False, live=False, seekable=False,
                   scene="")
        driver.get("http://127.0.0.1:%d/?t=%s" % (host.port, NEW_TOKEN))
        check(wait_until(lambda: text_of(driver, "title") == "Ничего не играет"), "Russian: nothing is playing")
        check(driver.execute_script("return navigator.language;").startswith("ru"), "the browser speaks Russian")
        labels = driver.execute_script("""return [document.querySelector('.caption').textContent,
            document.querySelector('.scene-head').textContent, document.getElementById('volume').getAttribute('aria-label'),
            document.getElementById('prev').getAttribute('aria-label'), document.getElementById('play').getAttribute('aria-label')];""")
        check(labels == ["Пульт на телефоне", "Сцена", "Громкость", "Предыдущий трек", "Воспроизвести"],
              "Russian captions and screen-reader labels: %s" % labels)
        shot(driver, "7_russian")
        messages = policy_messages(driver)
        check(not messages, "no policy violation logged in Russian either: %s" % messages)

        # the old link: the refusal page in the phone's language
        driver.get(link)
        check(refusal_shown(driver) == REFUSED_RU, "ru-RU gets the Russian refusal: %r" % refusal_shown(driver))
        shot(driver, "8_refused_russian")
    finally:
        driver.quit()

    # a language the program does not speak gets the English paragraph
    driver = browser("de-DE,de")
    try:
        driver.get(link)
        check(refusal_shown(driver) == REFUSED, "German gets the English refusal: %r" % refusal_shown(driver))
        messages = policy_messages(driver)
        check(not messages, "no policy violation logged on the refusal page: %s" % messages)
    finally:
        driver.quit()
        host.close()

    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
