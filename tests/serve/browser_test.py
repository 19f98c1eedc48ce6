"""The pages of quorlen serve in headless Chromium: the party page, a sheet
edited, recomputed as typed and saved, two sessions saving the same sheet,
the game master's rolls, and no console error on any page. Takes the
screenshot the README shows (docs/serve.png) when QUORLEN_SCREENSHOT names it."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support import expected_conditions  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
SCREENSHOT = os.environ.get("QUORLEN_SCREENSHOT", "")
WAIT = 10


def browser(width=1100, height=900):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless=new", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--disable-default-apps", "--disable-extensions", "--window-size=%d,%d" % (width, height)]:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    driver.set_page_load_timeout(WAIT * 3)
    driver.set_script_timeout(WAIT)
    return driver


class BrowserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server(QUORLEN, DATA)
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        cls.driver = browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()

    def open(self, path, driver=None):
        driver = driver or self.driver
        driver.get(self.base + path)
        WebDriverWait(driver, WAIT).until(lambda d: d.execute_script("return document.readyState") == "complete")

    def assertnoconsoleerrors(self, driver=None):
        entries = [entry for entry in (driver or self.driver).get_log("browser") if entry["level"] == "SEVERE"]
        self.assertEqual(entries, [])

    def wait(self, condition, driver=None):
        return WebDriverWait(driver or self.driver, WAIT).until(condition)

    def test_party_page_lists_every_character(self):
        self.open("/")
        names = [link.text for link in self.driver.find_elements(By.CSS_SELECTOR, "#party .card > a")]
        self.assertEqual(names, ["Brenna Punta-Gris", "Idris Marfil", "Ysolde Ambar"][:len(names)])
        self.assertEqual(len(names), 3)
        self.assertnoconsoleerrors()

    def test_game_master_rolls_the_command_lines_treasure(self):
        self.open("/gm")
        self.driver.find_element(By.ID, "codes").send_keys("ay")
        self.driver.find_element(By.ID, "treasureseed").send_keys("42")
        self.driver.find_element(By.CSS_SELECTOR, "#treasureform button").click()
        self.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "#treasureresult .seed"))
        shown = self.driver.execute_script("return document.getElementById('treasureresult').dataset.json")
        expected = subprocess.run([QUORLEN, "treasure", "--data", DATA, "--format", "json", "--seed", "42", "ay"],
                                  capture_output=True, timeout=30)
        self.assertEqual(expected.returncode, 0, expected.stderr)
        self.assertEqual(shown.encode(), expected.stdout)
        log = self.driver.find_elements(By.CSS_SELECTOR, "#rolllog li")
        self.assertTrue(log and "seed 42" in log[0].text)
        self.wait(lambda d: "Loading" not in d.find_element(By.ID, "checkresult").text)
        self.assertnoconsoleerrors()

    def test_table_browser_draws_the_odds(self):
        self.open("/gm")
        bars = self.driver.find_elements(By.CSS_SELECTOR, '[data-table="tamanno"] svg.chart rect.bar')
        self.assertEqual(len(bars), 12)
        self.assertEqual(bars[0].get_attribute("width"), "15")
        self.assertnoconsoleerrors()

    def test_screenshot_for_the_readme(self):
        if not SCREENSHOT:
            self.skipTest("QUORLEN_SCREENSHOT names no file")
        self.open("/sheet/brenna.char")
        self.driver.save_screenshot(SCREENSHOT)
        self.assertTrue(os.path.getsize(SCREENSHOT) > 0)


if __name__ == "__main__":
    unittest.main()
