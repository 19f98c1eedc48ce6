"""The pages of quorlen serve in headless Chromium, as players and a game
master use them: a sheet's fields saved and then its text, both changes in
the file; two sessions on one sheet, the second's save refused with its
typed values kept; fields that hold no whole number refused at the field;
every computed cell of a preview equal to quorlen sheet --format json of the
edited file; findings on their rows; rolls fresh unless a seed is asked for,
shown as the command line shows them; every page at 390 px without sideways
scrolling and Save working by tap; axe-core finding nothing serious on any
page in any state reached. Takes the README's screenshot into the server's
scratch folder, and to QUORLEN_SCREENSHOT when that names a file (to
refresh docs/serve.png); QUORLEN_SCREENSHOTS naming a folder (docs) takes
the party, sheet and game master pages at phone and desktop width there."""

import functools
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import classserver  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.actions import interaction  # noqa: E402
from selenium.webdriver.common.actions.action_builder import ActionBuilder  # noqa: E402
from selenium.webdriver.common.actions.pointer_input import PointerInput  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.common.exceptions import (NoAlertPresentException, StaleElementReferenceException,  # noqa: E402
                                        WebDriverException)
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.expected_conditions import staleness_of  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
SCREENSHOT = os.environ.get("QUORLEN_SCREENSHOT", "")
SCREENSHOTS = os.environ.get("QUORLEN_SCREENSHOTS", "")
WAIT = 30
PHONE = (390, 844)
DESKTOP = (1280, 900)

# A character whose name has no space to wrap at, one stat given on a line
# that stops early and every other stat never given.
FAULTY = ("Name=" + "Supercalifragilistico" * 5 + "\nNivel=3\nStrength=50\n"
          "[Armas]=Fu/Fu/Fu 1 2 0 0 0 0 0\nDaga=3 0 0 0 0 0\n")


def browser(profile, size=DESKTOP):
    """A headless Chromium whose profile lives in the server's scratch folder;
    at a phone's width it is laid out as a phone (touch, device width)."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                     "--disable-default-apps", "--disable-extensions", "--hide-scrollbars",
                     "--user-data-dir=" + profile, "--window-size=%d,%d" % size]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    try:
        driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    except WebDriverException as error:
        # The driver's report runs to many lines and a stack: its message's lines, joined, say why.
        reason = "; ".join(line.strip() for line in (error.msg or type(error).__name__).splitlines() if line.strip())
        raise RuntimeError("Chromium cannot start: " + reason) from None
    driver.set_page_load_timeout(WAIT * 2)
    driver.set_script_timeout(WAIT)
    if size[0] < 500:
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                               {"width": size[0], "height": size[1], "deviceScaleFactor": 2, "mobile": True})
        driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
    return driver


def axescript():
    """axe-core's script, installed from the npm registry into a temporary
    folder; None (the checks are skipped) when npm or the registry is not there."""
    npm = shutil.which("npm")
    if npm is None:
        return None
    folder = tempfile.mkdtemp(prefix="quorlen-axe-")
    try:
        done = subprocess.run([npm, "install", "--prefix", folder, "--no-audit", "--no-fund", "axe-core"],
                              capture_output=True, timeout=120)
        path = os.path.join(folder, "node_modules", "axe-core", "axe.min.js")
        if done.returncode != 0 or not os.path.exists(path):
            return None
        with open(path, encoding="utf-8") as script:
            return script.read()
    except subprocess.TimeoutExpired:
        return None
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# The rules axe-core checks: WCAG 2.0 to 2.2, levels A and AA, and its
# best practices (every part of a page inside a landmark...).
AXERULES = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa", "best-practice"]

# The elements wider than the page, which would make it scroll sideways.
WIDER_THAN_PAGE = """
const width = document.documentElement.clientWidth;
return [document.documentElement.scrollWidth > width ? 'page ' + document.documentElement.scrollWidth : '',
        ...[...document.querySelectorAll('body *')]
        .filter(e => e.getBoundingClientRect().right > width + 0.5 && !e.closest('.tablewrap, .oddsbox'))
        .map(e => e.tagName + ' ' + e.className + ': ' + e.getBoundingClientRect().right)].filter(Boolean);
"""

# The visible targets of a page smaller than a thumb's 44 px: buttons,
# fields, choices, folds and links; a checkbox or a radio button counts by
# its label, which takes the tap for it.
SMALL_TARGETS = """
return [...document.querySelectorAll('button, input, select, textarea, summary, a[href]')]
  .filter(e => e.type !== 'hidden' && e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden')
  .map(e => [e, ['checkbox', 'radio'].includes(e.type) ? e.closest('label') || e : e])
  .map(([e, target]) => [e, target.getBoundingClientRect()])
  .filter(([e, box]) => box.height < 43.5 || (e.tagName === 'BUTTON' && box.width < 43.5))
  .map(([e, box]) => e.tagName + (e.id ? '#' + e.id : '') + ' ' + (e.textContent || e.name || '').trim().slice(0, 20)
       + ': ' + Math.round(box.width) + 'x' + Math.round(box.height));
"""

# The page's ground and text colours, and the contrast between them.
COLOURS = """
const rgb = text => text.match(/[0-9.]+/g).slice(0, 3).map(Number);
const luminance = ([r, g, b]) => [r, g, b].map(c => c / 255)
  .map(c => c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
  .reduce((sum, c, i) => sum + c * [0.2126, 0.7152, 0.0722][i], 0);
const style = getComputedStyle(document.body);
const ground = luminance(rgb(style.backgroundColor)), ink = luminance(rgb(style.color));
return [ground, (Math.max(ground, ink) + 0.05) / (Math.min(ground, ink) + 0.05)];
"""

# Every computed cell: its place in the JSON and its text.
# Every computed cell: its place in the JSON and its text, a signed total ("+25") as its number.
COMPUTED = ("return [...document.querySelectorAll('[data-total]')].map(e => [e.dataset.total, "
            "'signed' in e.dataset ? e.textContent.replace(/^[+]/, '') : e.textContent]);")


def value_at(sheet, place):
    """The JSON value at a data-total place such as categories.2.skills.0.totalbonus."""
    return functools.reduce(lambda value, key: value[int(key)] if isinstance(value, list) else value[key],
                            place.split("."), sheet)


def prepare(server):
    with open(os.path.join(server.characters, "faulty.char"), "w", encoding="utf-8") as out:
        out.write(FAULTY)


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.axe = axescript()
        cls.server = classserver(cls, QUORLEN, DATA, prepare=prepare)
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        cls.drivers = []
        cls.addClassCleanup(lambda: [driver.quit() for driver in cls.drivers])
        cls.driver = cls.newbrowser()

    @classmethod
    def newbrowser(cls, size=DESKTOP):
        driver = browser(os.path.join(cls.server.folder, "profile%d" % len(cls.drivers)), size)
        cls.drivers.append(driver)
        return driver

    def setUp(self):
        self.originals = {name: self.server.file(name) for name in ("brenna.char", "idris.char", "ysolde.char")}

    def tearDown(self):
        # A draft of the file's text kept by a test's page is not the next test's.
        for driver in self.drivers:
            if driver.current_url.startswith(self.base):
                driver.execute_script("Object.keys(localStorage).filter(key => key.startsWith('draft:'))"
                                      ".forEach(key => localStorage.removeItem(key))")
        # Each test starts from the example files, whatever the one before
        # saved, and without the ledgers its development wrote; a file left as
        # it was is not written, so that no change of it reaches the next
        # test's pages.
        for name, data in self.originals.items():
            path = os.path.join(self.server.characters, name)
            if not os.path.exists(path) or self.server.file(name) != data:
                with open(os.path.join(self.server.characters, name), "wb") as out:
                    out.write(data)
            if os.path.exists(path + ".log"):
                os.remove(path + ".log")

    def open(self, path, driver=None):
        driver = driver or self.driver
        # Leaving a page with unsaved changes asks first: a test moving on does not.
        driver.execute_script("window.onbeforeunload = null")
        driver.get(self.base + path)
        self.wait(lambda d: d.execute_script("return document.readyState") == "complete", driver)

    def wait(self, condition, driver=None):
        # A page drawn anew (after saving the text) leaves the elements found before it stale,
        # and a confirmation asked from an event handler comes a moment after the event.
        # An element replaced between being found and being read is reported by Chromium
        # as a node outside the document rather than as a stale element: both mean "not
        # yet", so the condition is asked again.
        def settled(driver):
            try:
                return condition(driver)
            except WebDriverException as error:
                if "does not belong to the document" in str(error):
                    return False
                raise
        return WebDriverWait(driver or self.driver, WAIT,
                             ignored_exceptions=[StaleElementReferenceException,
                                                 NoAlertPresentException]).until(settled)

    def assertnoconsoleerrors(self, driver=None, expected=""):
        """No error in the console but the network's report of an expected status, and
        of a condition the server does not keep (its block is then hidden)."""
        entries = [entry for entry in (driver or self.driver).get_log("browser") if entry["level"] == "SEVERE"
                   and not re.search(r"/condition - Failed to load resource: .* 404", entry["message"])]
        self.assertEqual([entry for entry in entries if not expected or expected not in entry["message"]], [])

    def assertaccessible(self, driver=None):
        """axe-core finds no violation of the WCAG 2.2 A and AA rules, of any
        impact, in the page as it stands."""
        if self.axe is None:
            print("axe-core could not be installed from the npm registry: accessibility not checked",
                  file=sys.stderr)
            return
        driver = driver or self.driver
        driver.execute_script(self.axe)
        result = driver.execute_async_script("const done = arguments[0]; axe.run(document, {runOnly: %s}).then(done);"
                                             % json.dumps(AXERULES))
        found = [(violation["id"], [node["target"] for node in violation["nodes"]][:3])
                 for violation in result["violations"]]
        self.assertEqual(found, [], driver.current_url)

    def tap(self, target, driver=None):
        """Clicks target scrolled to the middle of the screen, clear of the bars at its foot."""
        (driver or self.driver).execute_script("arguments[0].scrollIntoView({block: 'center'})", target)
        target.click()

    def typeinto(self, field, text):
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(Keys.DELETE)
        if text:
            field.send_keys(text)

    def message(self, driver=None):
        return (driver or self.driver).find_element(By.ID, "message").text

    def field(self, line, name="ranks", driver=None):
        """The field of a number of the file, the Edit switch turned on first when it is off."""
        driver = driver or self.driver
        switch = driver.find_element(By.ID, "editswitch")
        if switch.get_attribute("aria-expanded") != "true":
            driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", switch)
            switch.click()
        return driver.find_element(By.CSS_SELECTOR, 'input[data-line="%d"][data-field="%s"]' % (line, name))

    def sheetjson(self, name):
        done = subprocess.run([QUORLEN, "sheet", "--data", self.server.data, "--format", "json",
                               os.path.join(self.server.characters, name)], capture_output=True, timeout=30)
        return json.loads(done.stdout)

    def assertcellsare(self, sheet, driver=None):
        shown = (driver or self.driver).execute_script(COMPUTED)
        self.assertGreater(len(shown), 50)
        self.assertEqual([(place, text) for place, text in shown if text != str(value_at(sheet, place))], [])

    def test_party_to_sheet_edit_save_and_reload(self):
        original = self.server.file("brenna.char")
        self.open("/")
        names = [link.text for link in self.driver.find_elements(By.CSS_SELECTOR, "#party .card > a")]
        self.assertEqual([name for name in names if " " in name],
                         ["Brenna Punta-Gris", "Idris Marfil", "Hermana Ysolde de las Campanas"])
        self.assertaccessible()
        self.driver.find_element(By.LINK_TEXT, "Brenna Punta-Gris").click()
        self.wait(lambda d: d.find_elements(By.ID, "sheet"))
        field = self.field(35)
        total = self.driver.find_element(By.CSS_SELECTOR, 'tr[data-line="35"] td.total')
        before = total.text
        self.typeinto(field, "12")
        self.wait(lambda d: total.text != before)
        typed = total.text
        self.assertIn("unsaved", self.message())
        self.assertEqual(self.server.file("brenna.char"), original)
        self.assertaccessible()
        self.field(35).send_keys(Keys.ENTER)  # Enter saves
        self.wait(lambda d: self.message() == "Saved.")
        self.driver.refresh()
        self.wait(lambda d: d.find_elements(By.ID, "sheet"))
        self.assertEqual(self.field(35).get_attribute("value"), "12")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, 'tr[data-line="35"] td.total').text, typed)
        self.assertEqual(self.server.file("brenna.char"),
                         original.replace(b"\nEspada larga=9 0 0 10 0 0\n", b"\nEspada larga=12 0 0 10 0 0\n"))
        self.assertnoconsoleerrors()

    def test_fields_saved_then_the_text_keeps_both(self):
        self.open("/sheet/brenna.char")
        self.typeinto(self.field(45), "11")
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        self.tap(self.driver.find_element(By.CSS_SELECTOR, "#source summary"))
        text = self.driver.find_element(By.ID, "sourcetext")
        self.assertIn("\nTrepar=11 0 0 0 0 0\n", text.get_attribute("value"))
        self.driver.execute_script("const box = arguments[0]; box.value = box.value.replace('Nivel=6', 'Nivel=7');"
                                   "box.dispatchEvent(new Event('input'));", text)
        self.tap(self.driver.find_element(By.ID, "savesource"))
        self.wait(lambda d: "text is saved" in self.message())
        saved = self.server.file("brenna.char")
        self.assertIn(b"\nTrepar=11 0 0 0 0 0\n", saved)
        self.assertIn(b"\nNivel=7\n", saved)
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '[data-total="nivel"]').text, "7")
        self.assertaccessible()
        # Typed ranks are not dropped without a word when the text is opened.
        self.typeinto(self.field(49), "3")
        self.wait(lambda d: "unsaved" in self.message())
        self.tap(self.driver.find_element(By.CSS_SELECTOR, "#source summary"))
        self.wait(lambda d: d.switch_to.alert)
        self.driver.switch_to.alert.dismiss()
        self.wait(lambda d: not d.find_element(By.ID, "source").get_attribute("open"))
        self.assertEqual(self.field(49).get_attribute("value"), "3")
        self.assertnoconsoleerrors()

    def test_second_save_of_a_changed_sheet_keeps_both_changes(self):
        other = self.newbrowser()
        for driver in (self.driver, other):
            self.open("/sheet/idris.char", driver)
        first, second = [driver.find_elements(By.CSS_SELECTOR, 'input.edit[data-field="ranks"]')
                         for driver in (self.driver, other)]
        # The second page has a typed value when the first saves: it takes the new version
        # under the typed value, says so, and its own save then holds both.
        self.field(35, driver=other)
        self.field(35)
        self.typeinto(second[1], "9")
        self.wait(lambda d: "unsaved" in self.message(other), other)
        self.typeinto(first[0], "7")
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        self.wait(lambda d: "saved from another page" in self.message(other), other)
        second = other.find_elements(By.CSS_SELECTOR, 'input.edit[data-field="ranks"]')
        self.assertEqual([second[0].get_attribute("value"), second[1].get_attribute("value")], ["7", "9"])
        self.assertaccessible(other)
        other.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message(other) == "Saved.", other)
        self.assertcellsare(self.sheetjson("idris.char"), other)
        saved = self.sheetjson("idris.char")
        self.assertEqual([value_at(saved, field.get_attribute("data-place")) for field in second[:2]], [7, 9])
        self.assertnoconsoleerrors(other, "status of 412")

    def test_fields_without_a_whole_number_are_refused_at_the_field(self):
        self.open("/sheet/brenna.char")
        for typed in ["", "e", "1.5", "--3"]:
            with self.subTest(typed=typed):
                field = self.field(36)
                self.typeinto(field, typed)
                self.driver.find_element(By.ID, "save").click()
                self.wait(lambda d: "Not saved" in self.message())
                self.assertEqual(field.get_attribute("aria-invalid"), "true")
                problem = self.driver.find_element(By.ID, field.get_attribute("aria-describedby"))
                self.assertIn("whole number", problem.text)
                self.assertEqual(self.server.file("brenna.char"), self.originals["brenna.char"])
        self.assertaccessible()
        self.typeinto(self.field(36), "4")
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        self.assertEqual(self.field(36).get_attribute("aria-invalid"), "false")
        self.assertIn(b"\nDaga=4 0 0 0 0 0\n", self.server.file("brenna.char"))

    def test_every_computed_cell_of_a_preview_is_the_edited_files(self):
        other = self.newbrowser()
        self.open("/sheet/brenna.char")
        # Another player's save of an unrelated skill, then a reload: the preview starts from that version.
        self.open("/sheet/brenna.char", other)
        self.typeinto(self.field(49, driver=other), "20")
        other.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message(other) == "Saved.", other)
        self.open("/sheet/brenna.char")
        edits = [(self.field(11, "value"), "99"), (self.field(35), "27"), (self.field(35, "addbonus1"), "34")]
        for field, value in edits:
            self.typeinto(field, value)
        self.wait(lambda d: "3 unsaved" in self.message())
        shown = self.driver.execute_script(COMPUTED)
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        sheet = self.sheetjson("brenna.char")
        self.assertEqual(sheet["categories"][value_at_line(sheet, 49)[0]]["skills"][value_at_line(sheet, 49)[1]]
                         ["ranks"], 20)
        self.assertEqual([(place, text) for place, text in shown if text != str(value_at(sheet, place))], [])
        self.assertcellsare(sheet)

    def test_findings_stand_on_their_rows(self):
        self.open("/sheet/faulty.char")
        missing = self.driver.find_element(By.CSS_SELECTOR, '.findings a[href="#stat-1"]')
        self.assertEqual(missing.text, "Endurance")
        row = self.driver.find_element(By.ID, "stat-1")
        self.assertIsNone(row.get_attribute("data-line"))
        note = row.find_element(By.XPATH, "following-sibling::tr[1]")
        self.assertTrue(note.is_displayed())
        self.assertIn("Endurance is never given", note.text)
        stopped = self.driver.find_element(By.ID, "stat-0").find_element(By.XPATH, "following-sibling::tr[1]")
        self.assertIn("warning:", stopped.text)
        missing.click()
        self.wait(lambda d: d.execute_script("return location.hash") == "#stat-1")
        labels = [field.get_attribute("aria-label") for field in self.driver.find_elements(By.CSS_SELECTOR,
                                                                                             'tr[data-line="5"] input')]
        self.assertEqual(labels, ["Daga ranks", "Daga added bonus 1", "Daga added bonus 2"])
        self.assertaccessible()

    def test_rolls_are_fresh_unless_a_seed_is_asked(self):
        self.open("/gm")
        self.typeinto(self.driver.find_element(By.ID, "expr"), "2d10+5")
        lines, seeds = [], []
        for _ in range(2):
            self.driver.find_element(By.CSS_SELECTOR, "#diceform button").click()
            self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#diceresult .oddsbox")
                      and d.find_element(By.CSS_SELECTOR, "#diceresult .seed").text not in seeds)
            seeds.append(self.driver.find_element(By.CSS_SELECTOR, "#diceresult .seed").text)
            lines.append(self.driver.find_element(By.CSS_SELECTOR, "#diceresult .roll").text)
        self.assertEqual(self.driver.find_element(By.ID, "diceseed").get_attribute("value"), "")
        self.assertNotEqual(seeds[0], seeds[1])
        seed = re.match(r"seed (\d+)", seeds[1]).group(1)
        expected = subprocess.run([QUORLEN, "roll", "--data", DATA, "--seed", seed, "2d10+5"],
                                  capture_output=True, text=True, timeout=30).stdout.strip()
        self.assertEqual(lines[1], expected)
        self.assertRegex(lines[1], r"^2d10\+5: \d+ \+ \d+ \+ 5 = \d+$")
        shown = self.driver.find_element(By.CSS_SELECTOR, "#diceresult .roll")
        self.driver.find_element(By.CSS_SELECTOR, "#diceresult button.again").click()
        # The answer and the feed's event arrive in either order; the result is drawn anew.
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#tablefeed li")) >= 3
                  and staleness_of(shown)(d) and d.find_elements(By.CSS_SELECTOR, "#diceresult .oddsbox"))
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#diceresult .roll").text, lines[1])
        self.assertIn("(seed %s)" % seed, self.driver.find_element(By.CSS_SELECTOR, "#tablefeed li").text)
        chances = self.driver.find_elements(By.CSS_SELECTOR, "#diceresult table.odds tr.rolled td")
        self.assertRegex(chances[1].text, r"^\d+\.\d\d%$")
        self.assertaccessible()

    def test_game_master_rolls_the_command_lines_treasure_and_dice(self):
        self.open("/gm")
        self.driver.find_element(By.CSS_SELECTOR, 'button[data-code="a"]').click()
        self.driver.find_element(By.ID, "codes").send_keys("y")
        self.driver.find_element(By.ID, "treasureseed").send_keys("42")
        self.driver.find_element(By.CSS_SELECTOR, "#treasureform button").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#treasureresult .treasure"))
        shown = self.driver.execute_script("return document.getElementById('treasureresult').dataset.json")
        expected = subprocess.run([QUORLEN, "treasure", "--data", DATA, "--format", "json", "--seed", "42", "ay"],
                                  capture_output=True, timeout=30)
        self.assertEqual(expected.returncode, 0, expected.stderr)
        self.assertEqual(shown.encode(), expected.stdout)
        result = self.driver.find_element(By.ID, "treasureresult").text
        self.assertIn("seed 42", result)
        self.assertIn("Treasure a: Patrulla de la costa", result)
        self.assertIn("Hoard", result)
        # The dice roller, the table's rolls, the encounters and the party roll
        # are in view at a laptop's height without scrolling.
        for shown in ["#diceform button", "#feed h2", "#newencounter button", "#partyform button[type=submit]"]:
            place = self.driver.find_element(By.CSS_SELECTOR, shown)
            self.assertLess(place.rect["y"] + place.rect["height"], self.driver.execute_script("return innerHeight"))
        self.typeinto(self.driver.find_element(By.ID, "expr"), "3d6")
        self.driver.find_element(By.ID, "diceseed").send_keys("7")
        self.driver.find_element(By.CSS_SELECTOR, "#diceform button").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#diceresult table.odds tr.rolled"))
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#diceresult table.odds td.barcell")), 16)
        self.wait(lambda d: "roll 3d6 (seed 7)" in d.find_element(By.CSS_SELECTOR, "#tablefeed li").text)
        log = [entry.text for entry in self.driver.find_elements(By.CSS_SELECTOR, "#tablefeed li")]
        self.assertIn("roll 3d6 (seed 7)", log[0])
        self.assertIn("treasure ay (seed 42)", log[1])
        self.wait(lambda d: "Loading" not in d.find_element(By.ID, "checkresult").text)
        # Each d100 row's chance as text, its bar in the same row; the tables' texts words apart.
        rows = self.driver.find_elements(By.CSS_SELECTOR, '[data-table="tamanno"] tr')[1:]
        self.assertEqual(len(rows), 12)
        self.assertEqual(rows[0].find_element(By.CSS_SELECTOR, "td.chance rect.bar").get_attribute("width"), "15")
        self.assertEqual(rows[0].find_element(By.CSS_SELECTOR, "td.chance").get_attribute("textContent"), "15%")
        cells = self.driver.execute_script("return [...document.querySelectorAll('#tables td')].map(e => e.textContent)")
        self.assertEqual([cell for cell in cells if "_" in cell], [])
        self.assertaccessible()
        self.assertnoconsoleerrors()

    def attack(self, weapon, armor, db, seed):
        """Fills the page's attack panel and attacks."""
        Select(self.driver.find_element(By.ID, "weapon")).select_by_value(weapon)
        Select(self.driver.find_element(By.ID, "armor")).select_by_visible_text(armor)
        self.driver.find_element(By.ID, "db").send_keys(db)
        self.driver.find_element(By.ID, "attackseed").send_keys(seed)
        # The odds stand before the roll, then the result's steps come.
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#attackodds table.odds"))
        self.driver.find_element(By.CSS_SELECTOR, "#attackform button[type=submit]").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#attackresult ul.steps"))

    def test_an_attack_from_the_game_master_and_from_a_sheet(self):
        fight = self.duel("aplicar.enc")
        self.open("/gm")
        # Attackers by name, the weapons narrowed to the attacker's with their OB.
        Select(self.driver.find_element(By.ID, "attacker")).select_by_visible_text("Brenna Punta-Gris")
        self.assertEqual([option.text for option in self.driver.find_elements(By.CSS_SELECTOR, "#weapon option")],
                         ["Espada larga (OB +71)", "Daga (OB +43)", "Arco largo (OB +83)", "Arpon (OB +63)"])
        self.attack("Espada larga", "Cuero endurecido", "20", "7")
        shown = self.driver.execute_script("return document.getElementById('attackresult').dataset.json")
        expected = subprocess.run([QUORLEN, "attack", "--data", self.server.data, "--format", "json", "--seed", "7",
                                   "--attacker", os.path.join(self.server.characters, "brenna.char"), "--weapon",
                                   "Espada larga", "--armor", "Cuero endurecido", "--db", "20"],
                                  capture_output=True, timeout=30)
        self.assertEqual(expected.returncode, 0, expected.stderr)
        self.assertEqual(shown.encode(), expected.stdout)
        result = self.driver.find_element(By.ID, "attackresult").text
        self.assertIn("critical A", result)
        self.assertIn("combate/ataque_filo.table row 8, column Cuero endurecido: 9A", result)
        # The feed names attacker and defender.
        self.wait(lambda d: "brenna.char attacks DB 20 with Espada larga (seed 7)"
                  in d.find_element(By.CSS_SELECTOR, "#tablefeed li").text)
        # The outcome first, its hits summed; then the wound applied to a combatant of an open encounter.
        attack = json.loads(shown)
        summed = attack["hits"] + attack["critical"]["effects"]["hits"]
        self.assertIn("%d hits (9 + " % summed,
                      self.driver.find_element(By.CSS_SELECTOR, "#attackresult .outcome").text)
        self.wait(lambda d: d.find_element(By.ID, "applyform").is_displayed())
        Select(self.driver.find_element(By.ID, "applyencounter")).select_by_value(fight)
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#applyid option[value="salteador-1"]'))
        Select(self.driver.find_element(By.ID, "applyid")).select_by_value("salteador-1")
        self.driver.find_element(By.CSS_SELECTOR, "#applyform button").click()
        self.wait(lambda d: d.find_element(By.ID, "applyresult").text.startswith("Salteador 1: %d hits" % summed))
        state = self.server.json("GET", "/api/encounters/" + fight)[2]
        self.assertEqual([each["hits"] for each in state["combatants"] if each["id"] == "salteador-1"], [40 - summed])
        # The combat tables as grids, each row's chance beside it.
        rows = self.driver.find_elements(By.CSS_SELECTOR, '[data-table="pifias_combate"] tr')[1:]
        self.assertEqual([row.find_element(By.CSS_SELECTOR, "td.chance").get_attribute("textContent")
                          for row in rows], ["15.00%", "20.00%", "20.00%", "15.00%", "15.00%", "10.00%", "5.00%"])
        self.assertaccessible()
        self.assertnoconsoleerrors()
        # A player attacks from the sheet with the armor and DB called out,
        # with a weapon of one of its weapon skills.
        self.open("/sheet/brenna.char")
        self.assertEqual([option.text for option in self.driver.find_elements(By.CSS_SELECTOR, "#weapon option")],
                         ["Espada larga (+71)", "Daga (+43)", "Arco largo (+83)", "Arpon (+63)"])
        self.attack("Arco largo", "Malla", "10", "3")
        answer = json.loads(self.driver.execute_script("return document.getElementById('attackresult').dataset.json"))
        self.assertEqual((answer["weapon"], answer["armor"], answer["ob"], answer["db"], answer["seed"]),
                         ("Arco largo", "Malla", 83, 10, 3))
        # A player reads how it went, in words beside the colour, and no file's name.
        result = self.driver.find_element(By.ID, "attackresult")
        outcome = result.find_element(By.CSS_SELECTOR, ".outcome")
        self.assertEqual(outcome.get_attribute("class"), "outcome outcome-" + answer["outcome"])
        self.assertNotIn(".table", result.text)
        self.assertaccessible()
        self.assertnoconsoleerrors()

    def test_a_second_session_sees_a_save_live_and_keeps_its_typed_values(self):
        other = self.newbrowser()
        for driver in (self.driver, other):
            self.open("/sheet/brenna.char", driver)
        # Without local edits the other page shows the save at once, in place.
        other.execute_script("window.scrollTo(0, 400)")
        self.typeinto(self.field(35), "12")
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        self.wait(lambda d: "saved from another page" in self.message(other), other)
        self.assertEqual(other.execute_script("return scrollY"), 400)
        self.assertEqual(self.field(35, driver=other).get_attribute("value"), "12")
        self.assertcellsare(self.sheetjson("brenna.char"), other)
        # With local edits it says who changed the file and keeps what was typed.
        self.typeinto(self.field(45, driver=other), "4")
        self.wait(lambda d: "unsaved" in self.message(other), other)
        self.typeinto(self.field(49), "6")
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        self.wait(lambda d: "saved from another page" in self.message(other), other)
        self.assertIn("Your changes are still here", self.message(other))
        self.assertEqual([self.field(line, driver=other).get_attribute("value") for line in (35, 45, 49)],
                         ["12", "4", "6"])
        self.assertEqual(other.find_elements(By.CSS_SELECTOR, ".fieldconflict"), [])
        other.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message(other) == "Saved.", other)
        self.assertIn(b"\nTrepar=4 0 0 0 0 0\n", self.server.file("brenna.char"))
        self.assertnoconsoleerrors(other, "status of 412")

    def test_typed_ranks_against_a_purchase_elsewhere_offer_the_choice(self):
        other = self.newbrowser(PHONE)
        for driver in (self.driver, other):
            self.open("/sheet/brenna.char", driver)
        self.typeinto(self.field(45, driver=other), "7")  # Trepar 5 -> 7, unsaved
        self.wait(lambda d: "unsaved" in self.message(other), other)
        buy = self.driver.find_element(By.CSS_SELECTOR, '#costs tr[data-name="Trepar"] button.buy')
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", buy)
        buy.click()
        self.wait(lambda d: "Bought a rank of Trepar" in self.message())
        # Both values on the field, nothing applied before the choice; Save is refused meanwhile.
        conflict = self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".fieldconflict"), other)[0]
        self.assertIn("from 5 to 6; you typed 7", conflict.text)
        self.assertEqual([button.text for button in conflict.find_elements(By.TAG_NAME, "button")],
                         ["Keep mine: 7", "Take theirs: 6", "Add my difference: 8"])
        self.assertaccessible(other)
        other.find_element(By.ID, "save").click()
        self.wait(lambda d: "choose first" in self.message(other), other)
        self.assertIn(b"\nTrepar=6 0 0 0 0 0\n", self.server.file("brenna.char"))
        self.assertEqual(other.execute_script(SMALL_TARGETS), [])
        conflict.find_elements(By.TAG_NAME, "button")[2].click()
        self.assertEqual(self.field(45, driver=other).get_attribute("value"), "8")
        other.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message(other) == "Saved.", other)
        self.assertIn(b"\nTrepar=8 0 0 0 0 0\n", self.server.file("brenna.char"))
        status, _, ledger = self.server.json("GET", "/api/characters/brenna.char/ledger")
        self.assertEqual([entry["action"] for entry in ledger["entries"]], ["buy"])
        self.assertnoconsoleerrors(other)

    def test_typed_text_against_a_level_up_survives_a_reload(self):
        other = self.newbrowser()
        for driver in (self.driver, other):
            self.open("/sheet/brenna.char", driver)
        other.find_element(By.CSS_SELECTOR, "#source summary").click()
        box = other.find_element(By.ID, "sourcetext")
        other.execute_script("const box = arguments[0]; box.value = box.value + '# Notas de la partida\\n';"
                             "box.dispatchEvent(new Event('input'));", box)
        self.driver.find_element(By.ID, "developseed").send_keys("7")
        self.driver.find_element(By.ID, "levelup").click()
        self.wait(lambda d: "Level 6 gained" in self.message())
        panel = self.wait(lambda d: d.find_elements(By.ID, "textconflict"), other)[0]
        self.assertIn("Nivel=6", panel.text)
        self.assertTrue(other.find_element(By.ID, "sourcetext").get_attribute("value").endswith("# Notas de la partida\n"))
        self.assertaccessible(other)
        # Reloaded, the draft is back with the choice; kept, it saves over the new version.
        other.execute_script("window.onbeforeunload = null")
        other.refresh()
        panel = self.wait(lambda d: d.find_elements(By.ID, "textconflict"), other)[0]
        box = other.find_element(By.ID, "sourcetext")
        self.assertTrue(box.get_attribute("value").endswith("# Notas de la partida\n"))
        panel.find_element(By.XPATH, ".//button[text()='Keep my text']").click()
        other.find_element(By.ID, "savesource").click()
        self.wait(lambda d: "text is saved" in self.message(other), other)
        self.assertTrue(self.server.file("brenna.char").endswith(b"# Notas de la partida\n"))
        self.assertnoconsoleerrors(other)

    def test_a_refused_level_up_stays_refused(self):
        self.open("/sheet/brenna.char")
        path = os.path.join(self.server.characters, "brenna.char")
        levelup = self.driver.find_element(By.ID, "levelup")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", levelup)
        before = self.driver.execute_script("return scrollY")
        with open(path, "ab") as out:
            out.write(b"# otra mano\n")
        levelup.click()
        refusal = self.driver.find_element(By.ID, "refusal")
        self.wait(lambda d: refusal.is_displayed() and "level was not gained" in refusal.text)
        time.sleep(2)  # the new version is taken meanwhile; the refusal is not replaced
        self.assertTrue(refusal.is_displayed())
        self.assertIn("level was not gained", refusal.text)
        self.assertEqual(self.driver.execute_script("return scrollY"), before)
        self.assertNotIn(b"Nivel=7", self.server.file("brenna.char"))
        self.assertaccessible()
        self.driver.find_element(By.ID, "retry").click()
        self.wait(lambda d: "Level 6 gained" in self.message())
        self.assertFalse(refusal.is_displayed())
        self.assertIn(b"Nivel=7", self.server.file("brenna.char"))
        self.assertnoconsoleerrors(expected="status of 412")

    def test_the_first_screen_of_a_phone_and_a_skill_found_and_rolled(self):
        # A hurt character's condition, as its route answers it, for the page to draw.
        hurt = {"file": "brenna.char", "name": "Brenna Punta-Gris", "hits": 31, "maxhits": 78, "penalty": -20,
                "conditions": [{"kind": "stun", "rounds": 2, "amount": 0},
                               {"kind": "bleed", "rounds": None, "amount": 3}], "out": False, "dead": False}
        answered = ("const fetched = window.fetch; window.fetch = (path, options) => String(path).endsWith("
                    "'/condition') ? Promise.resolve(new Response(JSON.stringify(%s), {headers: {'Content-Type': "
                    "'application/json'}})) : fetched(path, options);" % json.dumps(hurt))
        for size in (PHONE, DESKTOP):
            driver = self.newbrowser(size)
            driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": answered})
            with self.subTest(size=size):
                self.open("/sheet/brenna.char", driver)
                bottom = lambda e: e.rect["y"] + e.rect["height"]  # noqa: E731
                height = driver.execute_script("return innerHeight")
                self.assertLess(bottom(driver.find_element(By.ID, "playname")), height)
                condition = driver.find_element(By.ID, "condition")
                self.wait(lambda d: condition.is_displayed(), driver)
                self.assertLess(bottom(condition), height)
                self.assertEqual(condition.find_element(By.CSS_SELECTOR, "meter.hits").get_attribute("value"), "31")
                self.assertEqual(condition.find_element(By.CSS_SELECTOR, ".hitcount").text, "31 / 78")
                self.assertEqual([chip.text for chip in condition.find_elements(By.CSS_SELECTOR, ".chip")],
                                 ["Stunned · 2 rounds", "Bleeding · 3 a round · until healed"])
                self.assertIn("Penalty -20", condition.text)
                self.assertFalse(driver.find_element(By.ID, "editarea").is_displayed())
                driver.find_element(By.ID, "skillfilter").send_keys("trep")
                shown = [line.get_attribute("data-name") for line in
                         driver.find_elements(By.CSS_SELECTOR, "#skills li.skillline") if line.is_displayed()]
                self.assertEqual(shown, ["Trepar"])
                button = driver.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Trepar"]')
                driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
                button.click()
                self.wait(lambda d: d.find_element(By.ID, "skilldialog").is_displayed(), driver)
                driver.find_element(By.ID, "skilldice").send_keys("97,20", Keys.ENTER)
                outcome = self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#skillresult .outcome"), driver)[0]
                self.assertTrue(outcome.get_attribute("class").startswith("outcome outcome-"))
                self.assertIn(outcome.find_element(By.CSS_SELECTOR, ".outcomekind").text,
                              ["FUMBLE", "FAILURE", "PARTIAL", "SUCCESS", "NOTABLE SUCCESS", "ABSOLUTE SUCCESS"])
                self.assertaccessible(driver)
                self.assertnoconsoleerrors(driver)

    def test_a_file_changed_on_disk_appears_on_open_pages(self):
        party = self.newbrowser()
        self.open("/", party)
        self.open("/sheet/brenna.char")
        path = os.path.join(self.server.characters, "brenna.char")
        with open(path, "rb") as before:
            text = before.read()
        start = time.monotonic()
        with open(path, "wb") as out:
            out.write(text.replace(b"\nEspada larga=9 ", b"\nEspada larga=14 ").replace(b"\nNivel=6\n", b"\nNivel=8\n"))
        self.wait(lambda d: self.field(35).get_attribute("value") == "14")
        self.wait(lambda d: "level 8" in d.find_element(By.CSS_SELECTOR, '#party .card[data-file="brenna.char"]').text,
                  party)
        self.assertLess(time.monotonic() - start, 2)
        self.assertIn("This sheet's file changed", self.message())
        self.assertcellsare(self.sheetjson("brenna.char"))
        # A new file joins the party, and the game master's party roll and attackers, where what was
        # unticked stays unticked.
        gm = self.newbrowser()
        self.open("/gm", gm)
        gm.find_element(By.CSS_SELECTOR, '#partyform input[value="idris.char"]').click()
        ticked = lambda d: [(box.get_attribute("value"), box.is_selected())  # noqa: E731
                            for box in d.find_elements(By.CSS_SELECTOR, "#partyform input[name=character]")]
        attackers = lambda d: [option.get_attribute("value")  # noqa: E731
                               for option in d.find_elements(By.CSS_SELECTOR, "#attacker option")]
        with open(os.path.join(self.server.characters, "otra.char"), "wb") as out:
            out.write(text.replace(b"Brenna Punta-Gris", b"Otra Brenna"))
        try:
            self.wait(lambda d: d.find_elements(By.LINK_TEXT, "Otra Brenna"), party)
            self.wait(lambda d: ("otra.char", True) in ticked(d), gm)
            self.assertEqual(ticked(gm), [("brenna.char", True), ("faulty.char", True), ("idris.char", False),
                                          ("otra.char", True), ("ysolde.char", True)])
            self.assertIn("otra.char", attackers(gm))
        finally:
            os.remove(os.path.join(self.server.characters, "otra.char"))
        self.wait(lambda d: not d.find_elements(By.LINK_TEXT, "Otra Brenna"), party)
        self.wait(lambda d: "otra.char" not in attackers(d), gm)
        # The sheet's file removed: the page says so; written again, the page shows it.
        os.remove(path)
        self.wait(lambda d: "no longer in the game's folder" in self.message())
        with open(path, "wb") as out:
            out.write(text)
        self.wait(lambda d: self.field(35).get_attribute("value") == "9")
        self.assertnoconsoleerrors(party)
        self.assertnoconsoleerrors(gm)
        self.assertnoconsoleerrors(expected="status of 404")

    def test_the_shared_feed_shows_a_roll_of_another_session(self):
        player = self.newbrowser()
        self.open("/gm")
        self.open("/gm", player)
        self.typeinto(player.find_element(By.ID, "expr"), "2d6")
        player.find_element(By.ID, "diceseed").send_keys("5")
        player.find_element(By.CSS_SELECTOR, "#diceform button").click()
        self.wait(lambda d: "roll 2d6 (seed 5)" in d.find_element(By.ID, "tablefeed").text)
        status, _, answer = self.server.json("POST", "/api/treasure", {"codes": "y", "seed": 3})
        self.assertEqual(status, 200)
        self.wait(lambda d: "treasure y (seed 3)" in d.find_element(By.CSS_SELECTOR, "#tablefeed li").text)
        # A page opened later has the table's rolls too, newest first.
        late = self.newbrowser()
        self.open("/gm", late)
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#tablefeed li")) >= 2, late)
        shown = [entry.text for entry in late.find_elements(By.CSS_SELECTOR, "#tablefeed li")]
        self.assertIn("treasure y (seed 3)", shown[0])
        self.assertIn("roll 2d6 (seed 5)", shown[1])
        self.assertaccessible(late)
        self.assertnoconsoleerrors(late)

    def skillcommand(self, *args):
        """quorlen skill --format json in the server's characters folder, so
        that each file is named as the pages name it."""
        done = subprocess.run([QUORLEN, "skill", "--data", self.server.data, "--format", "json", *args],
                              capture_output=True, timeout=30, cwd=self.server.characters)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout

    def shownodds(self, driver=None):
        """The chance of each result the roll dialog shows: (totals, percent, text) per row."""
        return (driver or self.driver).execute_script(
            "return [...document.querySelectorAll('#skillodds tr')].slice(1)"
            ".map(r => [...r.cells].map(c => c.textContent))")

    def expectedodds(self, **asked):
        status, _, answer = self.server.json("POST", "/api/skill", dict(
            {"skill": "Trepar", "characters": ["brenna.char"], "roll": False}, **asked))
        self.assertEqual(status, 200, answer)
        return [[None, "%.2f%%" % (row["chance"] * 100), row["text"]] for row in answer[0]["odds"]]

    def assertoddsshown(self, expected, driver=None):
        def same(d):
            shown = self.shownodds(d)
            return len(shown) == len(expected) and all(row[1:] == want[1:] for row, want in zip(shown, expected))
        self.wait(same, driver)

    def test_a_skill_rolled_on_a_sheet_reaches_another_sessions_feed(self):
        table = self.newbrowser()
        self.open("/gm", table)
        self.open("/sheet/brenna.char")
        # Every category and skill has its compact row and roll button, named by its row.
        rows = self.driver.find_elements(By.CSS_SELECTOR, "#skills li.skillline")
        self.assertEqual(len(rows), len(self.driver.find_elements(By.CSS_SELECTOR,
                                                                  "#sheet tr.category, #sheet tr.skill")))
        self.assertEqual([row.find_element(By.CSS_SELECTOR, "button.rollskill").get_attribute("aria-label")
                          for row in rows],
                         ["Roll " + row.find_element(By.CSS_SELECTOR, ".skillname").get_attribute("textContent")
                          for row in rows])
        opener = self.driver.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Trepar"]')
        opener.send_keys(Keys.ENTER)
        dialog = self.driver.find_element(By.ID, "skilldialog")
        self.wait(lambda d: dialog.get_attribute("open") is not None)
        # The chances before the roll, as text, are the API's; they follow the fields.
        self.assertoddsshown(self.expectedodds())
        self.assertIn("Trepar +59", self.driver.find_element(By.ID, "skillbonus").text)
        self.assertaccessible()
        Select(self.driver.find_element(By.ID, "skilldifficulty")).select_by_value("Dificil")
        modifiers = self.driver.find_element(By.ID, "skillmodifiers")
        modifiers.send_keys("+5 x")
        self.wait(lambda d: modifiers.get_attribute("aria-invalid") == "true")
        self.assertIn("whole numbers", self.driver.find_element(By.ID, "skillodds").text)
        modifiers.send_keys(Keys.BACKSPACE, Keys.BACKSPACE)
        self.driver.find_element(By.ID, "skillmoving").click()
        self.assertoddsshown(self.expectedodds(difficulty="Dificil", modifiers=[5], moving=True))
        # Physical dice: the answer is the command line's for those dice, every die shown.
        self.driver.find_element(By.ID, "skilldice").send_keys("97,20")
        self.driver.find_element(By.ID, "skilldice").send_keys(Keys.ENTER)
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#skillresult .skillroll"))
        shown = self.driver.execute_script("return document.getElementById('skillresult').dataset.json")
        self.assertEqual(shown.encode(), self.skillcommand("--difficulty", "Dificil", "--modifier", "5", "--moving",
                                                           "--odds", "--dice", "97,20", "Trepar", "brenna.char"))
        roll = json.loads(shown)[0]
        result = self.driver.find_element(By.ID, "skillresult").text
        self.assertIn("d100! 97, 20 → 117", result)
        self.assertIn("Total 117 +59 -10 +5 = %d" % roll["total"], result)
        self.assertIn(roll["result"]["text"], result)
        self.assertIn("dice rolled at the table", result)
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#skillodds tr.rolled").get_attribute(
            "rowIndex"), str(roll["result"]["row"]))
        self.assertaccessible()
        # A fresh seed for the next roll, shown with it; the table's feed has both rolls.
        self.driver.find_element(By.CSS_SELECTOR, "#skillform button[type=submit]").click()
        self.wait(lambda d: "seed " in d.find_element(By.CSS_SELECTOR, "#skillresult .seed").text)
        seeded = json.loads(self.driver.execute_script(
            "return document.getElementById('skillresult').dataset.json"))[0]
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, "#skillresult .seed").text,
                         "seed %d" % seeded["seed"])
        self.wait(lambda d: "(seed %d)" % seeded["seed"] in d.find_element(By.ID, "tablefeed").text, table)
        feed = [entry.text for entry in table.find_elements(By.CSS_SELECTOR, "#tablefeed li.skillfeed")]
        self.assertIn("Brenna Punta-Gris: Trepar +59, Dificil, total %d, " % seeded["total"], feed[0])
        self.assertIn(seeded["result"]["text"], feed[0])
        self.assertIn("total %d, " % roll["total"], feed[1])
        self.assertIn("(dice rolled at the table)", feed[1])
        self.assertaccessible(table)
        # Escape closes the dialog, and the keyboard is back on the button that opened it.
        self.driver.find_element(By.ID, "skilldifficulty").send_keys(Keys.ESCAPE)
        self.wait(lambda d: dialog.get_attribute("open") is None)
        self.assertEqual(self.driver.switch_to.active_element, opener)
        self.assertnoconsoleerrors()
        self.assertnoconsoleerrors(table)

    def test_the_game_master_rolls_a_skill_for_the_party(self):
        player = self.newbrowser()
        self.open("/gm", player)
        self.open("/gm")
        party = self.driver.find_elements(By.CSS_SELECTOR, "#partyform input[name=character]")
        self.assertEqual([box.get_attribute("value") for box in party],
                         ["brenna.char", "faulty.char", "idris.char", "ysolde.char"])
        box = functools.partial(self.driver.find_element, By.CSS_SELECTOR)
        skill = self.driver.find_element(By.ID, "partyskill")
        skill.send_keys("Percepcion")
        # A character who cannot roll the skill is named in the refusal of a roll asked at once;
        # once the skill is chosen, those who cannot are unticked and say so.
        box("#partyform button[type=submit]").click()
        self.wait(lambda d: "faulty.char" in d.find_element(By.ID, "partyresult").text)
        self.wait(lambda d: not box('#partyform input[value="ysolde.char"]').is_selected())
        self.assertEqual([(each.is_selected(), each.find_element(By.XPATH, "..").text.endswith(
            "(cannot roll Percepcion)")) for each in party], [(True, False), (False, True), (True, False), (False, True)])
        # A skill she has ticks her again; the sheet that does not load stays out.
        self.typeinto(skill, "Lengua de la costa")
        skill.send_keys(Keys.TAB)
        self.wait(lambda d: box('#partyform input[value="ysolde.char"]').is_selected())
        self.assertEqual([each.is_selected() for each in party], [True, False, True, True])
        Select(self.driver.find_element(By.ID, "partydifficulty")).select_by_value("Facil")
        self.driver.find_element(By.ID, "partymodifiers").send_keys("-5")
        self.driver.find_element(By.ID, "partyseed").send_keys("11")
        self.driver.find_element(By.CSS_SELECTOR, "#partyform button[type=submit]").click()
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#partyresult .skillroll")) == 3)
        shown = self.driver.execute_script("return document.getElementById('partyresult').dataset.json")
        self.assertEqual(shown.encode(), self.skillcommand("--difficulty", "Facil", "--modifier", "-5", "--seed", "11",
                                                           "Lengua de la costa", "brenna.char", "idris.char",
                                                           "ysolde.char"))
        # Side by side on a laptop, each with its character and result.
        cards = self.driver.find_elements(By.CSS_SELECTOR, "#partyresult .skillroll")
        self.assertEqual(len({card.rect["y"] for card in cards}), 1)
        for card, roll in zip(cards, json.loads(shown)):
            self.assertIn(roll["name"], card.text)
            self.assertIn(roll["result"]["text"], card.text)
        self.assertIn("seed 11", self.driver.find_element(By.CSS_SELECTOR, "#partyresult .seed").text)
        self.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#tablefeed li.skillfeed")) >= 3, player)
        lines = [entry.text for entry in player.find_elements(By.CSS_SELECTOR, "#tablefeed li.skillfeed")][:3]
        for line, roll in zip(lines, json.loads(shown)):
            self.assertIn(roll["name"] + ": Lengua de la costa %+d, Facil, total %d" % (roll["bonus"], roll["total"]),
                          line)
        self.assertaccessible()
        self.assertnoconsoleerrors(expected="400")

    def test_a_new_character_is_made_on_a_phone_and_its_sheet_opens(self):
        phone = self.newbrowser(PHONE)
        self.open("/", phone)
        phone.find_element(By.ID, "newcharacter").click()
        self.wait(lambda d: d.find_elements(By.ID, "newform"), phone)
        self.assertEqual(phone.execute_script(WIDER_THAN_PAGE), [])
        self.assertaccessible(phone)
        phone.find_element(By.CSS_SELECTOR, 'input[name="people"][value="Nieblino"]').click()
        phone.find_element(By.CSS_SELECTOR, 'input[name="profession"][value="Runista"]').click()
        self.typeinto(phone.find_element(By.ID, "newseed"), "5")
        self.typeinto(phone.find_element(By.ID, "newname"), "Pia Niebla")
        phone.find_element(By.CSS_SELECTOR, "#newform button[type=submit]").click()
        try:
            self.wait(lambda d: d.current_url.endswith("/sheet/pia-niebla.char"), phone)
            self.wait(lambda d: "Pia Niebla" in d.find_element(By.TAG_NAME, "h1").text, phone)
            sheet = self.sheetjson("pia-niebla.char")
            self.assertEqual(sheet["nivel"], 1)
            # Made again, the file is there: the page says so and stays.
            self.open("/new", phone)
            self.typeinto(phone.find_element(By.ID, "newname"), "Pia Niebla")
            phone.find_element(By.CSS_SELECTOR, "#newform button[type=submit]").click()
            self.wait(lambda d: "exists already" in d.find_element(By.ID, "newresult").text, phone)
        finally:
            for name in ("pia-niebla.char", "pia-niebla.char.log"):
                path = os.path.join(self.server.characters, name)
                if os.path.exists(path):
                    os.remove(path)
        self.assertnoconsoleerrors(phone, expected="409")

    def test_the_roll_dialog_fits_a_phone(self):
        phone = self.newbrowser(PHONE)
        for width in (360, 390):
            with self.subTest(width=width):
                phone.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                      {"width": width, "height": PHONE[1], "deviceScaleFactor": 2, "mobile": True})
                self.open("/sheet/brenna.char", phone)
                button = phone.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Esconderse"]')
                phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
                touch = ActionBuilder(phone, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
                touch.pointer_action.move_to(button).pointer_down().pointer_up()
                touch.perform()
                self.wait(lambda d: len(self.shownodds(d)) > 3, phone)
                phone.find_element(By.CSS_SELECTOR, "#skillform button[type=submit]").click()
                self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#skillresult .skillroll"), phone)
                self.assertEqual(phone.execute_script(WIDER_THAN_PAGE), [])
                self.assertTrue(phone.execute_script(
                    "const r = document.getElementById('skilldialog').getBoundingClientRect();"
                    "return r.left >= 0 && r.right <= document.documentElement.clientWidth;"))
                self.assertaccessible(phone)
                phone.find_element(By.ID, "skillclose").click()
                ActionChains(phone).reset_actions()
        self.assertnoconsoleerrors(phone)

    def test_the_game_master_attacks_and_the_players_view_shows_the_wound(self):
        from selenium.webdriver.support.ui import Select
        player = self.newbrowser((360, 800))
        self.open("/", player)
        self.open("/gm")
        name = self.driver.find_element(By.CSS_SELECTOR, "#newencounter input[name=name]")
        name.send_keys("emboscada", Keys.ENTER)  # by keyboard, as every form of the tracker
        self.wait(lambda d: d.current_url.endswith("/encounter/emboscada.enc"))
        self.addCleanup(os.remove, os.path.join(self.server.data, "encounters", "emboscada.enc"))
        self.addCleanup(self.driver.get, "about:blank")  # first: the tracker is not left open on the file removed
        self.wait(lambda d: d.find_elements(By.ID, "attackform"))
        adding = self.driver.find_elements(By.CSS_SELECTOR, "form[data-action=add]")
        Select(adding[1].find_element(By.NAME, "character")).select_by_visible_text("brenna.char")
        adding[1].find_element(By.TAG_NAME, "button").click()
        self.wait(lambda d: "Brenna Punta-Gris" in d.find_element(By.ID, "tracker").text)
        odds = lambda d: d.find_element(By.ID, "oddsline").text  # noqa: E731
        self.wait(lambda d: "two sides" in odds(d))
        adding = self.driver.find_elements(By.CSS_SELECTOR, "form[data-action=add]")
        Select(adding[0].find_element(By.NAME, "creature")).select_by_visible_text("Salteador")
        self.typeinto(adding[0].find_element(By.NAME, "count"), "2")
        adding[0].find_element(By.TAG_NAME, "button").click()
        self.wait(lambda d: "Salteador 2" in d.find_element(By.ID, "tracker").text)
        # The fight's odds before its first round, played again with each round.
        self.wait(lambda d: odds(d).startswith("Characters win ") and "from round 1:" in odds(d))
        # The attack starts on who acts, against the first of the other side.
        state = self.server.json("GET", "/api/encounters/emboscada.enc")[2]
        picked = [Select(self.driver.find_element(By.CSS_SELECTOR, "#attackform select[name=%s]" % name))
                  .first_selected_option.get_attribute("value") for name in ("attacker", "target")]
        self.assertEqual(picked, [state["combatants"][state["turn"]]["id"], "salteador-1"])

        # The fight joins the party page at once, and opens its players' view.
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#fights a[data-encounter="emboscada.enc"]'), player)
        player.find_element(By.CSS_SELECTOR, '#fights a[data-encounter="emboscada.enc"]').click()
        self.wait(lambda d: d.current_url.endswith("/encounter/emboscada.enc/view")
                  and d.find_elements(By.ID, "tracker"), player)
        brenna = '#tracker li[data-id="brenna"] .hitcount'
        self.assertEqual(player.find_element(By.CSS_SELECTOR, brenna).text, "57 / 57 hits")
        self.assertEqual(player.execute_script("return document.documentElement.scrollWidth <= innerWidth"), True)

        attack = self.driver.find_element(By.ID, "attackform")
        Select(attack.find_element(By.NAME, "attacker")).select_by_value("salteador-1")
        Select(attack.find_element(By.NAME, "target")).select_by_value("brenna")
        attack.find_element(By.NAME, "seed").send_keys("5", Keys.ENTER)
        self.wait(lambda d: "Salteador 1 attacks Brenna Punta-Gris" in d.find_element(By.ID, "actionresult").text)
        # Drawn anew, the form keeps the combatants the game master picked.
        self.assertEqual(Select(self.driver.find_element(By.CSS_SELECTOR, "#attackform select[name=attacker]"))
                         .first_selected_option.get_attribute("value"), "salteador-1")
        state = self.server.json("GET", "/api/encounters/emboscada.enc")[2]
        hits = [each for each in state["combatants"] if each["id"] == "brenna"][0]["hits"]
        self.assertLess(hits, 57)
        # The players' view follows live, without a reload.
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, brenna).text == "%d / 57 hits" % hits, player)
        self.assertIn("unhurt", player.find_element(By.CSS_SELECTOR, '#tracker li[data-id="salteador-2"]').text)
        skill = self.driver.find_element(By.ID, "skillform")
        skill.find_element(By.NAME, "skill").send_keys("Nadar", Keys.ENTER)
        self.wait(lambda d: "Brenna Punta-Gris rolls Nadar: total" in d.find_element(By.ID, "actionresult").text)
        self.driver.find_element(By.XPATH, "//button[text()='Next round']").click()
        self.wait(lambda d: "from round 2:" in odds(d))
        self.assertaccessible()
        self.assertaccessible(player)
        self.assertnoconsoleerrors()
        self.assertnoconsoleerrors(player)
        # The game master's page at a phone's width fits too.
        self.driver.set_window_size(360, 800)
        try:
            self.assertEqual(self.driver.execute_script("return document.documentElement.scrollWidth <= innerWidth"), True)
        finally:
            self.driver.set_window_size(*DESKTOP)

    def test_level_up_and_buy_two_ranks_from_the_sheet(self):
        self.open("/sheet/brenna.char")
        left = lambda: self.driver.find_element(By.ID, "pointsleft").text  # noqa: E731
        row = lambda name: self.driver.find_element(By.CSS_SELECTOR, '#costs tr[data-name="%s"]' % name)  # noqa: E731
        self.assertEqual(left(), "Level 6: 39 of 39 points left")
        self.driver.find_element(By.ID, "developseed").send_keys("7")
        self.driver.find_element(By.ID, "levelup").click()
        self.wait(lambda d: "Level 6 gained" in self.message() and left() == "Level 7: 40 of 40 points left")
        gains = [item.text for item in self.driver.find_elements(By.CSS_SELECTOR, "#developresult ul.gains li")]
        self.assertEqual(len(gains), 10)
        self.assertEqual(gains[0], "Strength: d100 48, +1: 78 → 79 (potential 85)")
        self.assertEqual(left(), "Level 7: 40 of 40 points left")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '[data-total="nivel"]').text, "7")
        # The next rank's cost stands beside each row, and changes as ranks are bought.
        self.assertEqual(row("Trepar").find_element(By.CSS_SELECTOR, ".next").text, "1")
        self.tap(row("Trepar").find_element(By.CSS_SELECTOR, "button.buy"))
        self.wait(lambda d: "Bought a rank of Trepar" in self.message() and left() == "Level 7: 39 of 40 points left")
        self.assertEqual(row("Trepar").find_element(By.CSS_SELECTOR, ".next").text, "3")
        # By keyboard: the focus stays on the row's button after the sheet is drawn anew.
        row("Armas de filo").find_element(By.CSS_SELECTOR, "button.buy").send_keys(Keys.ENTER)
        self.wait(lambda d: "Bought a rank of Armas de filo" in self.message() and
                  left() == "Level 7: 37 of 40 points left")
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("data-name"), "Armas de filo")
        saved = self.server.file("brenna.char")
        for line in (b"\nNivel=7\n", b"\nStrength=79 85 0 0 0 0\n", b"\nTrepar=6 0 0 0 0 0\n",
                     b"\n[Armas de filo]=Fu/Ag/Fu 2/5 3 0 0 0 0 0\n"):
            self.assertIn(line, saved)
        status, _, ledger = self.server.json("GET", "/api/characters/brenna.char/ledger")
        self.assertEqual([entry["action"] for entry in ledger["entries"]], ["level-up", "buy", "buy"])
        self.assertaccessible()
        undo = self.driver.find_element(By.ID, "undo")
        self.driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", undo)
        undo.click()
        self.wait(lambda d: "Undid the rank bought" in self.message() and left() == "Level 7: 39 of 40 points left")
        self.assertIn(b"\n[Armas de filo]=Fu/Ag/Fu 2/5 2 0 0 0 0 0\n", self.server.file("brenna.char"))
        # Undone to the start, the file is the example again, so that putting it back announces nothing.
        for told, now in (("Undid the rank bought", "Level 7: 40 of 40 points left"),
                          ("Undid the level gained", "Level 6: 39 of 39 points left")):
            self.driver.find_element(By.ID, "undo").send_keys(Keys.ENTER)
            self.wait(lambda d: left() == now and told in self.message())
        self.assertEqual(left(), "Level 6: 39 of 39 points left")
        self.assertEqual(self.server.file("brenna.char"), self.originals["brenna.char"])
        self.assertnoconsoleerrors()

    def test_phone_pages_fit_and_save_by_tap(self):
        phone = self.newbrowser(PHONE)
        for path in ["/", "/gm", "/sheet/brenna.char", "/sheet/idris.char", "/sheet/ysolde.char",
                     "/sheet/faulty.char"]:
            with self.subTest(path=path):
                self.open(path, phone)
                self.assertEqual(phone.execute_script(WIDER_THAN_PAGE), [])
                self.assertnoconsoleerrors(phone)
                self.assertaccessible(phone)
        # Names wrap at their spaces only: a skill's name is never cut inside a word.
        self.open("/sheet/brenna.char", phone)
        # A compact row is one line as tall as its roll button, a thumb's 44 px.
        name = phone.find_element(By.CSS_SELECTOR, '#skills li.skillline[data-name="Espada larga"]')
        roll = name.find_element(By.CSS_SELECTOR, "button.rollskill")
        self.assertLess(name.rect["height"], max(40, roll.rect["height"] + 10))
        field = self.field(45, driver=phone)
        phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", field)
        field.click()
        self.typeinto(field, "13")
        self.wait(lambda d: "unsaved" in self.message(phone), phone)
        save = phone.find_element(By.ID, "save")
        self.assertTrue(phone.execute_script(
            "const r = arguments[0].getBoundingClientRect();"
            "return r.top >= 0 && r.bottom <= innerHeight && document.elementFromPoint(r.x + r.width / 2, "
            "r.y + r.height / 2) === arguments[0];", save))
        touch = ActionBuilder(phone, mouse=PointerInput(interaction.POINTER_TOUCH, "finger"))
        touch.pointer_action.move_to(save).pointer_down().pointer_up()
        touch.perform()
        self.wait(lambda d: self.message(phone) == "Saved.", phone)
        self.assertIn(b"\nTrepar=13 0 0 0 0 0\n", self.server.file("brenna.char"))
        ActionChains(phone).reset_actions()

    def fight(self):
        """A fight of a character and a creature, for the test: its name."""
        path = os.path.join(self.server.data, "encounters", "ronda.enc")
        for action in (["new"], ["add", "--character", os.path.join(self.server.characters, "brenna.char")],
                       ["add", "--creature", "Lobo_de_la_estepa"], ["initiative", "--seed", "3"]):
            subprocess.run([QUORLEN, "encounter", action[0], "--data", self.server.data, path, *action[1:]],
                           check=True, capture_output=True, timeout=30)
        self.addCleanup(os.remove, path)
        return "ronda.enc"

    def duel(self, name):
        """Brenna against one bandit, initiative not rolled: the fight's name."""
        path = os.path.join(self.server.data, "encounters", name)
        for action in (["new"], ["add", "--character", os.path.join(self.server.characters, "brenna.char")],
                       ["add", "--creature", "Salteador"]):
            subprocess.run([QUORLEN, "encounter", action[0], "--data", self.server.data, path, *action[1:]],
                           check=True, capture_output=True, timeout=30)
        self.addCleanup(os.remove, path)
        self.addCleanup(self.driver.get, "about:blank")
        return name

    def card(self, driver=None):
        return (driver or self.driver).find_element(By.ID, "actionresult").text

    def test_a_round_on_the_tracker_by_keyboard_alone(self):
        self.open("/encounter/" + self.duel("teclado.enc"))
        # The title is drawn again as the page settles (the odds arrive): waited for, not read once.
        title = lambda d: d.find_element(By.ID, "roundtitle").text  # noqa: E731
        self.wait(lambda d: "acts first by bonus (initiative not rolled yet)" in title(d))
        # Brenna's player rolls her own initiative, the game master the bandit's: both typed.
        keys = ActionChains(self.driver)
        self.driver.find_element(By.CSS_SELECTOR, "form[data-action=initiative] input[name=dice]").send_keys(
            "brenna=12,sal=5", Keys.ENTER)
        self.wait(lambda d: "Salteador 1: 5 + 5 = 10" in self.card(d))
        self.assertIn("Brenna Punta-Gris: 12 + 5 = 17", self.card())
        # The attacker is who acts; the arrows and Enter on the order pick the target.
        attacker = Select(self.driver.find_element(By.CSS_SELECTOR, "#attackform select[name=attacker]"))
        self.assertEqual(attacker.first_selected_option.get_attribute("value"), "brenna")
        self.driver.find_element(By.CSS_SELECTOR, '#tracker button.pick[data-id="brenna"]').send_keys(Keys.ARROW_DOWN)
        self.assertEqual(self.driver.switch_to.active_element.get_attribute("data-id"), "salteador-1")
        keys.send_keys(Keys.ENTER).perform()
        self.wait(lambda d: d.find_element(By.CSS_SELECTOR, '#tracker button.pick[data-id="salteador-1"]')
                  .get_attribute("aria-pressed") == "true")
        ring = self.driver.execute_script(
            "const s = getComputedStyle(document.activeElement); return [s.outlineStyle, parseFloat(s.outlineWidth)]")
        self.assertEqual(ring[0], "solid")
        self.assertGreaterEqual(ring[1], 3, "a thick ring shows where the keyboard is")
        form = self.driver.find_element(By.ID, "attackform")
        form.find_element(By.NAME, "weapon").send_keys("espada larga")
        form.find_element(By.NAME, "parry").send_keys("10")
        form.find_element(By.NAME, "modifier").send_keys("-5")
        form.find_element(By.NAME, "dice").send_keys("97,60,80", Keys.ENTER)
        self.wait(lambda d: "Tajo hondo en el pecho" in self.card(d))
        self.assertTrue(self.card().startswith("Brenna Punta-Gris attacks Salteador 1 with Espada larga: 42 hits "
                                               "(28 + 14 of the critical)"), self.card())
        self.assertIn("OB +71, DB 15, parry 10, modifiers -5: total 198", self.card())
        self.wait(lambda d: "over: the characters stand" in title(d))
        # N passes the turn; U asks first, naming what it takes back.
        keys = ActionChains(self.driver)
        keys.send_keys("n").perform()
        self.wait(lambda d: self.card(d).startswith("The round ends; Salteador 1 bled 2"))
        self.wait(lambda d: "Round 2" in title(d))
        ActionChains(self.driver).send_keys("u").perform()
        alert = WebDriverWait(self.driver, WAIT).until(lambda d: d.switch_to.alert)
        self.assertEqual(alert.text, "Undo The round ends; Salteador 1 bled 2, is no longer stunned?")
        alert.accept()
        self.wait(lambda d: self.card(d).startswith("Undone: The round ends; Salteador 1 bled 2"))
        self.wait(lambda d: "Round 1" in title(d))
        self.assertIn("N next turn", self.driver.find_element(By.ID, "shortcuts").text)
        self.assertaccessible()
        self.assertnoconsoleerrors()

    def test_a_wound_in_the_fight_reaches_the_sheet_the_party_and_the_feed(self):
        fight = self.duel("herida.enc")
        phone = self.newbrowser(PHONE)
        self.open("/sheet/brenna.char", phone)
        party = self.newbrowser(DESKTOP)
        self.open("/", party)
        self.open("/gm")
        hits = lambda driver, place: driver.find_element(By.CSS_SELECTOR, place + " .hitcount").text  # noqa: E731
        self.wait(lambda d: hits(phone, "#condition") == "57 / 57", phone)
        card = '#party li[data-file="brenna.char"] .condition'
        self.wait(lambda d: hits(party, card) == "57 / 57", party)
        # The game master's fight: initiative, the bandit's dagger on Brenna, her
        # turn lost to parrying, the round's end and its bleeding.
        for action in ({"action": "initiative", "dice": "brenna=2,sal=15"},
                       {"action": "attack", "attacker": "sal", "target": "brenna", "dice": "97,60,80"},
                       {"action": "next"}, {"action": "next"}):
            status, _, answer = self.server.json("POST", "/api/encounters/%s/actions" % fight, action)
            self.assertEqual(status, 200, answer)
        self.wait(lambda d: hits(phone, "#condition") == "25 / 57", phone)
        self.assertIn("Parry only", phone.find_element(By.ID, "condition").text)
        self.assertIn("Penalty -10", phone.find_element(By.ID, "condition").text)
        self.wait(lambda d: hits(party, card) == "25 / 57", party)
        feed = lambda d: d.find_element(By.ID, "tablefeed").text  # noqa: E731
        self.wait(lambda d: "The round ends" in feed(d))
        self.assertIn("Salteador 1 attacks Brenna Punta-Gris with Daga", feed(self.driver))
        self.assertIn("Initiative", feed(self.driver))
        if SCREENSHOTS:
            shot = lambda driver, name: driver.save_screenshot(os.path.join(SCREENSHOTS, name))  # noqa: E731
            shot(phone, "serve-hurt-sheet-phone.png")
            shot(party, "serve-hurt-party-desktop.png")
            party.set_window_size(*PHONE)
            shot(party, "serve-hurt-party-phone.png")
            party.set_window_size(*DESKTOP)
            self.open("/sheet/brenna.char")
            self.wait(lambda d: hits(d, "#condition") == "25 / 57")
            shot(self.driver, "serve-hurt-sheet-desktop.png")
        # Her next roll from the phone takes the penalty, named.
        button = phone.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Trepar"]')
        phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()
        self.wait(lambda d: d.find_element(By.ID, "skilldialog").is_displayed(), phone)
        phone.find_element(By.ID, "skilldice").send_keys("50", Keys.ENTER)
        self.wait(lambda d: "penalty -10" in d.find_element(By.ID, "skillresult").text, phone)
        self.assertIn("Total 50 +59 -10 = 99", phone.find_element(By.ID, "skillresult").text)
        # A heal from the command line reaches every page.
        subprocess.run([QUORLEN, "heal", os.path.join(self.server.characters, "brenna.char"), "--all"],
                       check=True, capture_output=True, timeout=30)
        self.wait(lambda d: hits(phone, "#condition") == "57 / 57", phone)
        self.wait(lambda d: hits(party, card) == "57 / 57", party)
        self.assertaccessible(phone)
        self.assertnoconsoleerrors(phone)
        self.assertnoconsoleerrors(party)

    def test_a_turn_on_the_tracker_by_tap_on_a_phone(self):
        phone = self.newbrowser(PHONE)
        self.open("/encounter/" + self.duel("tactil.enc"), phone)
        tap = lambda element: ActionChains(phone).move_to_element(element).click().perform()  # noqa: E731
        # The order may be drawn again as the page settles (the odds arrive):
        # the tap is retried on the order as it is now.
        def picked(driver):
            try:
                tap(driver.find_element(By.CSS_SELECTOR, '#tracker button.pick[data-id="salteador-1"]'))
                return Select(driver.find_element(By.CSS_SELECTOR, "#attackform select[name=target]")) \
                    .first_selected_option.get_attribute("value") == "salteador-1"
            except StaleElementReferenceException:
                return False
        self.wait(picked, phone)
        phone.find_element(By.CSS_SELECTOR, "#attackform input[name=seed]").send_keys("5")
        tap(phone.find_element(By.CSS_SELECTOR, "#attackform button[type=submit]"))
        self.wait(lambda d: self.card(d).startswith("Brenna Punta-Gris attacks Salteador 1"), phone)
        self.assertTrue(phone.execute_script(
            "const r = document.getElementById('actionresult').getBoundingClientRect();"
            "return r.top >= 0 && r.top < innerHeight;"), "the card in view")
        tap(phone.find_element(By.CSS_SELECTOR, 'form[data-action="next"] button.primary'))
        self.wait(lambda d: "Salteador 1 acts" in d.find_element(By.ID, "roundtitle").text
                  or "The round ends" in self.card(d), phone)
        # Once the turn has passed the attacker follows who acts.
        state = self.server.json("GET", "/api/encounters/tactil.enc")[2]
        acting = state["combatants"][state["turn"]]["id"]
        self.assertEqual(Select(phone.find_element(By.CSS_SELECTOR, "#attackform select[name=attacker]"))
                         .first_selected_option.get_attribute("value"), acting)
        # So it does when the command line passes the turn.
        subprocess.run([QUORLEN, "encounter", "next", "--data", self.server.data,
                        os.path.join(self.server.data, "encounters", "tactil.enc")],
                       check=True, capture_output=True, timeout=30)
        state = self.server.json("GET", "/api/encounters/tactil.enc")[2]
        acting = state["combatants"][state["turn"]]["id"]
        self.wait(lambda d: Select(d.find_element(By.CSS_SELECTOR, "#attackform select[name=attacker]"))
                  .first_selected_option.get_attribute("value") == acting, phone)
        self.assertEqual(phone.execute_script("return document.documentElement.scrollWidth <= innerWidth"), True)
        self.assertaccessible(phone)
        self.assertnoconsoleerrors(phone)

    def test_pages_left_behind_free_their_connections(self):
        # A browser keeps pages left behind for going back; were their event
        # streams kept open, the few connections a browser gives a server
        # would run out and the next request would wait.
        driver = self.newbrowser()
        answered = ("const done = arguments[0]; const late = setTimeout(() => done('waiting'), 5000);"
                    "fetch('/api/characters').then(r => { clearTimeout(late); done(r.status); });")
        fight = self.fight()
        for path in ["/", "/gm", "/sheet/brenna.char", "/encounter/%s/view" % fight, "/", "/gm",
                     "/sheet/idris.char", "/", "/sheet/brenna.char"]:
            self.open(path, driver)
            self.assertEqual(driver.execute_async_script(answered), 200, path)
        # Gone back to, a sheet follows the file again.
        driver.back()
        self.wait(lambda d: d.execute_script("return location.pathname") == "/" and
                  d.execute_script("return document.readyState") == "complete", driver)
        driver.back()
        self.wait(lambda d: d.find_elements(By.ID, "sheet") and
                  d.find_element(By.ID, "sheet").get_attribute("data-file") == "idris.char", driver)
        path = os.path.join(self.server.characters, "idris.char")
        level = lambda: driver.find_element(By.CSS_SELECTOR, '[data-total="nivel"]').text  # noqa: E731
        before = level()
        with open(path, "rb") as handle:
            text = handle.read()
        with open(path, "wb") as out:
            out.write(text.replace(b"Nivel=", b"Nivel=1", 1))
        self.wait(lambda d: "this is the new version" in self.message(d), driver)
        # Put back, and taken in, before the next test opens its pages.
        with open(path, "wb") as out:
            out.write(text)
        self.wait(lambda d: level() == before, driver)

    def test_dark_theme_follows_the_system_and_the_switch_is_kept(self):
        driver = self.newbrowser(PHONE)
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                               {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        self.open("/sheet/brenna.char", driver)
        ground, contrast = driver.execute_script(COLOURS)
        self.assertLess(ground, 0.05)
        self.assertGreaterEqual(contrast, 7)
        switch = driver.find_element(By.ID, "theme")
        self.assertEqual(switch.get_attribute("aria-pressed"), "true")
        self.assertaccessible(driver)
        switch.click()
        self.wait(lambda d: d.execute_script(COLOURS)[0] > 0.8, driver)
        self.assertGreaterEqual(driver.execute_script(COLOURS)[1], 7)
        # The choice is kept for every page of the browser, the system's wish notwithstanding.
        self.open("/gm", driver)
        self.assertGreater(driver.execute_script(COLOURS)[0], 0.8)
        self.assertEqual(driver.find_element(By.ID, "theme").get_attribute("aria-pressed"), "false")
        self.assertaccessible(driver)
        driver.find_element(By.ID, "theme").click()
        self.wait(lambda d: d.execute_script(COLOURS)[0] < 0.05, driver)
        self.assertnoconsoleerrors(driver)

    def test_every_target_is_a_thumbs_size_on_a_phone(self):
        driver = self.newbrowser(PHONE)
        fight = self.fight()
        for path in ["/", "/new", "/sheet/brenna.char", "/gm", "/encounter/" + fight, "/encounter/%s/view" % fight]:
            with self.subTest(path):
                self.open(path, driver)
                self.assertEqual(driver.execute_script(SMALL_TARGETS), [])
        # The roll dialog's fields too.
        self.open("/sheet/brenna.char", driver)
        opener = driver.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Trepar"]')
        driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", opener)
        opener.click()
        self.wait(lambda d: d.find_element(By.ID, "skilldialog").is_displayed(), driver)
        self.assertEqual(driver.execute_script(SMALL_TARGETS), [])

    def test_screenshots(self):
        shot = os.path.join(self.server.folder, "serve.png")
        driver = browser(os.path.join(self.server.folder, "profileshot"), (900, 1100))
        try:
            self.open("/sheet/ysolde.char", driver)
            driver.save_screenshot(shot)
        finally:
            driver.quit()
        with open(shot, "rb") as image:
            self.assertEqual(image.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertGreater(os.path.getsize(shot), 20000)
        if SCREENSHOT:
            shutil.copyfile(shot, SCREENSHOT)
        if not SCREENSHOTS:
            return
        # The pages as the examples show them, without this test's faulty file.
        faulty = os.path.join(self.server.characters, "faulty.char")
        os.rename(faulty, faulty + ".aside")
        self.addCleanup(os.rename, faulty + ".aside", faulty)
        # A fight under way: two characters against two wolves, one character out, one wolf wounded.
        fight = os.path.join(self.server.data, "encounters", "puente.enc")
        for action in (["new"], ["add", "--character", os.path.join(self.server.characters, "brenna.char")],
                       ["add", "--character", os.path.join(self.server.characters, "idris.char")],
                       ["add", "--creature", "Lobo_de_la_estepa", "--count", "2"], ["initiative", "--seed", "3"],
                       ["attack", "--seed", "4", "lobo-de-la-estepa-1", "idris"], ["next"], ["next"],
                       ["attack", "--seed", "17", "brenna", "lobo-de-la-estepa-2"]):
            subprocess.run([QUORLEN, "encounter", action[0], "--data", self.server.data, fight, *action[1:]],
                           check=True, capture_output=True, timeout=30)
        self.addCleanup(os.remove, fight)
        for size, width in ((PHONE, "phone"), (DESKTOP, "desktop")):
            driver = browser(os.path.join(self.server.folder, "profile" + width), size)
            try:
                # Every page dark as well, under a system that asks for it.
                driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                       {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
                for page, path in (("party", "/"), ("sheet", "/sheet/brenna.char"), ("gm", "/gm"),
                                   ("encounter", "/encounter/puente.enc"), ("view", "/encounter/puente.enc/view")):
                    self.open(path, driver)
                    driver.save_screenshot(os.path.join(SCREENSHOTS, "serve-%s-%s-dark.png" % (page, width)))
                driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                       {"features": [{"name": "prefers-color-scheme", "value": "light"}]})
                for page, path in (("party", "/"), ("sheet", "/sheet/brenna.char"), ("gm", "/gm"),
                                   ("encounter", "/encounter/puente.enc"), ("view", "/encounter/puente.enc/view")):
                    self.open(path, driver)
                    if page == "gm":
                        driver.find_element(By.ID, "expr").send_keys("2d10+5")
                        driver.find_element(By.ID, "diceseed").send_keys("16")
                        driver.find_element(By.CSS_SELECTOR, "#diceform button").click()
                        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#diceresult .oddsbox"), driver)
                        driver.find_element(By.ID, "partyskill").send_keys("Lengua de la costa")
                        driver.find_element(By.ID, "partyseed").send_keys("16")
                        driver.find_element(By.CSS_SELECTOR, "#partyform button[type=submit]").click()
                        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#partyresult .skillroll"), driver)
                        driver.execute_script("document.getElementById('partyroll').scrollIntoView()")
                        driver.save_screenshot(os.path.join(SCREENSHOTS, "serve-partyroll-%s.png" % width))
                        driver.execute_script("window.scrollTo(0, 0)")
                    driver.save_screenshot(os.path.join(SCREENSHOTS, "serve-%s-%s.png" % (page, width)))
                # The roll dialog of a sheet, after a roll with the dice rolled at the table.
                self.open("/sheet/brenna.char", driver)
                opener = driver.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Trepar"]')
                driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", opener)
                opener.click()
                Select(driver.find_element(By.ID, "skilldifficulty")).select_by_value("Dificil")
                driver.find_element(By.ID, "skilldice").send_keys("97,20", Keys.ENTER)
                self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#skillodds tr.rolled"), driver)
                driver.save_screenshot(os.path.join(SCREENSHOTS, "serve-roll-%s.png" % width))
            finally:
                driver.quit()


def value_at_line(sheet, line):
    """The category and position of the skill read from line."""
    for index, category in enumerate(sheet["categories"]):
        for position, skill in enumerate(category["skills"]):
            if skill["line"] == line:
                return index, position
    raise KeyError(line)


if __name__ == "__main__":
    unittest.main()
