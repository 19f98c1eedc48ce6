"""The pages of quorlen serve in headless Chromium: the party page leading to
a sheet, a skill's ranks changed, its total recomputed by the server as
typed, saved and read back; two sessions saving the same sheet; the game
master's treasure equal to the command line's for its seed, the dice with
their odds, the roll log; no console error on any page. Takes the README's
screenshot into the server's scratch folder, and to QUORLEN_SCREENSHOT
when that names a file (to refresh docs/serve.png)."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
SCREENSHOT = os.environ.get("QUORLEN_SCREENSHOT", "")
WAIT = 15


def browser(profile, width=1100, height=900):
    """A headless Chromium whose profile lives in the server's scratch folder."""
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-dev-shm-usage",
                     "--disable-default-apps", "--disable-extensions", "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height)]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(WAIT * 2)
    driver.set_script_timeout(WAIT)
    return driver


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(QUORLEN, DATA)
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        cls.drivers = []
        cls.driver = cls.newbrowser()

    @classmethod
    def newbrowser(cls):
        driver = browser(os.path.join(cls.server.folder, "profile%d" % len(cls.drivers)))
        cls.drivers.append(driver)
        return driver

    @classmethod
    def tearDownClass(cls):
        for driver in cls.drivers:
            driver.quit()
        cls.server.close()

    def open(self, path, driver=None):
        driver = driver or self.driver
        driver.get(self.base + path)
        self.wait(lambda d: d.execute_script("return document.readyState") == "complete", driver)

    def wait(self, condition, driver=None):
        return WebDriverWait(driver or self.driver, WAIT).until(condition)

    def assertnoconsoleerrors(self, driver=None, expected=""):
        """No error in the console but the network's report of an expected status."""
        entries = [entry for entry in (driver or self.driver).get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual([entry for entry in entries if not expected or expected not in entry["message"]], [])

    def typeinto(self, field, text):
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(text)

    def message(self, driver=None):
        return (driver or self.driver).find_element(By.ID, "message").text

    def test_party_to_sheet_edit_save_and_reload(self):
        original = self.server.file("brenna.char")
        self.open("/")
        names = [link.text for link in self.driver.find_elements(By.CSS_SELECTOR, "#party .card > a")]
        self.assertEqual(names, ["Brenna Punta-Gris", "Idris Marfil", "Hermana Ysolde de las Campanas"])
        self.driver.find_element(By.LINK_TEXT, "Brenna Punta-Gris").click()
        self.wait(lambda d: d.find_elements(By.ID, "sheet"))
        ranks = self.driver.find_element(By.CSS_SELECTOR, 'input[data-line="35"][data-field="ranks"]')
        total = self.driver.find_element(By.CSS_SELECTOR, 'tr[data-line="35"] td.total')
        before = total.text
        self.typeinto(ranks, "12")
        self.wait(lambda d: total.text != before)
        typed = total.text
        self.assertIn("unsaved", self.message())
        self.assertEqual(self.server.file("brenna.char"), original)
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        self.driver.refresh()
        self.wait(lambda d: d.find_elements(By.ID, "sheet"))
        ranks = self.driver.find_element(By.CSS_SELECTOR, 'input[data-line="35"][data-field="ranks"]')
        self.assertEqual(ranks.get_attribute("value"), "12")
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, 'tr[data-line="35"] td.total').text, typed)
        self.assertEqual(self.server.file("brenna.char"),
                         original.replace(b"\nEspada larga=9 0 0 10 0 0\n", b"\nEspada larga=12 0 0 10 0 0\n"))
        self.assertnoconsoleerrors()

    def test_second_save_of_a_changed_sheet_is_refused(self):
        other = self.newbrowser()
        for driver in (self.driver, other):
            self.open("/sheet/idris.char", driver)
        first, second = [driver.find_elements(By.CSS_SELECTOR, 'input.edit[data-field="ranks"]')
                         for driver in (self.driver, other)]
        self.typeinto(first[0], "7")
        self.driver.find_element(By.ID, "save").click()
        self.wait(lambda d: self.message() == "Saved.")
        saved = self.server.file("idris.char")
        self.typeinto(second[1], "9")
        self.wait(lambda d: "unsaved" in self.message(other), other)
        other.find_element(By.ID, "save").click()
        self.wait(lambda d: "changed elsewhere" in self.message(other), other)
        self.assertEqual(self.server.file("idris.char"), saved)
        self.assertEqual(second[1].get_attribute("value"), "9")
        self.assertnoconsoleerrors(other, "status of 412")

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
        self.typeinto(self.driver.find_element(By.ID, "expr"), "3d6")
        self.driver.find_element(By.ID, "diceseed").send_keys("7")
        self.driver.find_element(By.CSS_SELECTOR, "#diceform button").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#diceresult svg.odds rect.bar"))
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#diceresult svg.odds rect.bar")), 16)
        self.assertEqual(len(self.driver.find_elements(By.CSS_SELECTOR, "#diceresult svg.odds rect.rolled")), 1)
        log = [entry.text for entry in self.driver.find_elements(By.CSS_SELECTOR, "#rolllog li")]
        self.assertEqual(len(log), 2)
        self.assertIn("roll 3d6 (seed 7)", log[0])
        self.assertIn("treasure ay (seed 42)", log[1])
        self.wait(lambda d: "Loading" not in d.find_element(By.ID, "checkresult").text)
        bars = self.driver.find_elements(By.CSS_SELECTOR, '[data-table="tamanno"] svg.chart rect.bar')
        self.assertEqual(len(bars), 12)
        self.assertEqual(bars[0].get_attribute("width"), "15")
        self.assertnoconsoleerrors()

    def test_no_console_errors_on_any_page(self):
        for path in ["/", "/gm", "/sheet/brenna.char", "/sheet/idris.char", "/sheet/ysolde.char"]:
            self.open(path)
            self.assertnoconsoleerrors()

    def test_screenshot_for_the_readme(self):
        shot = os.path.join(self.server.folder, "serve.png")
        driver = browser(os.path.join(self.server.folder, "profileshot"), 900, 1100)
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


if __name__ == "__main__":
    unittest.main()
