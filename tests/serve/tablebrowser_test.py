"""The table by role in headless Chromium: the game master makes two
players' links on the game master's page, each player opens theirs on a
phone (390 px), edits their own sheet and is refused the other's; a blind
roll from a player's sheet shows its result on the game master's page only."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import classserver  # noqa: E402
from browser_test import PHONE, browser, WAIT  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import Select, WebDriverWait  # noqa: E402

QUORLEN = os.environ["QUORLEN"]
DATA = os.environ["QUORLEN_DATA"]
SCREENSHOTS = os.environ.get("QUORLEN_SCREENSHOTS", "")


class TableByRoleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made = {}

        def prepare(server):
            run = subprocess.run([QUORLEN, "keys", "--characters", server.characters, "--format", "json", "gm"],
                                 capture_output=True, text=True, check=True)
            made["gm"] = json.loads(run.stdout)["path"]

        cls.server = classserver(cls, QUORLEN, DATA, extra_args=("--require-keys",), prepare=prepare)
        cls.base = "http://127.0.0.1:%d" % cls.server.port
        cls.gmpath = made["gm"]
        cls.drivers = []

    @classmethod
    def tearDownClass(cls):
        for driver in cls.drivers:
            driver.quit()

    def open(self, name, size=None):
        driver = browser(os.path.join(self.server.folder, "profile-" + name), *(size and [size] or []))
        self.drivers.append(driver)
        return driver

    def wait(self, driver, condition):
        return WebDriverWait(driver, WAIT).until(condition)

    def shot(self, driver, name):
        if SCREENSHOTS:
            driver.save_screenshot(os.path.join(SCREENSHOTS, name + ".png"))

    def test_players_links_own_sheets_and_a_blind_roll(self):
        gm = self.open("gm")
        gm.get(self.base + self.gmpath)
        self.wait(gm, lambda d: d.current_url.endswith("/gm"))
        # The game master makes a link for two players, each with its QR code.
        links = {}
        for file in ("brenna.char", "ysolde.char"):
            item = gm.find_element(By.CSS_SELECTOR, '#players li[data-file="%s"]' % file)
            item.find_element(By.CSS_SELECTOR, "button.makelink").click()
            field = self.wait(gm, lambda d: item.find_element(By.CSS_SELECTOR, ".madelink input"))
            links[file] = field.get_attribute("value")
            self.assertRegex(links[file], r"^http://127\.0\.0\.1:\d+/k/[0-9a-f]{32}$")
            self.assertTrue(item.find_element(By.CSS_SELECTOR, ".madelink svg.qr").is_displayed())
            self.assertEqual(item.find_element(By.CSS_SELECTOR, ".keystate").text, "has a link")
        self.shot(gm, "gm-players-links")

        players = {}
        for file, other in (("brenna.char", "ysolde.char"), ("ysolde.char", "brenna.char")):
            phone = self.open(file, PHONE)
            players[file] = phone
            phone.get(links[file])
            self.wait(phone, lambda d: d.current_url.endswith("/sheet/" + file))
            # The bar offers the player's own sheet and the party, never the screen.
            bar = [link.get_attribute("pathname") for link in phone.find_elements(By.CSS_SELECTOR, "nav.top a")]
            self.assertEqual(bar, ["/sheet/" + file, "/"])
            # Every number of the file is behind the sheet's Edit switch.
            switch = phone.find_element(By.ID, "editswitch")
            phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", switch)
            switch.click()
            field = phone.find_elements(By.CSS_SELECTOR, 'input.edit[data-field="ranks"]')[0]
            phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", field)
            field.clear()
            field.send_keys("4", Keys.ENTER)
            self.wait(phone, lambda d: d.find_element(By.ID, "message").text == "Saved.")
            phone.get(self.base + "/sheet/" + other)
            self.assertIn("Not for this key", phone.find_element(By.TAG_NAME, "h1").text)
            phone.get(self.base + "/gm")
            self.assertIn("Not for this key", phone.find_element(By.TAG_NAME, "h1").text)
            phone.get(self.base + "/sheet/" + file)

        # Brenna rolls Trepar blind: her phone says it was rolled, the
        # game master's feed shows the result.
        phone = players["brenna.char"]
        button = self.wait(phone, lambda d: d.find_element(By.CSS_SELECTOR, 'button.rollskill[data-skill="Trepar"]'))
        phone.execute_script("arguments[0].scrollIntoView({block: 'center'})", button)
        button.click()
        Select(phone.find_element(By.ID, "skillvisibility")).select_by_value("blind")
        phone.find_element(By.CSS_SELECTOR, "#skillform button[type=submit]").click()
        said = self.wait(phone, lambda d: d.find_element(By.CSS_SELECTOR, "#skillresult p").text)
        self.assertIn("only the game master sees the result", said)
        self.assertNotIn("total", phone.find_element(By.ID, "skillresult").text)
        self.shot(phone, "player-blind-roll-390")
        line = self.wait(gm, lambda d: next((item.text for item in d.find_elements(By.CSS_SELECTOR, "#tablefeed li")
                                             if "Trepar" in item.text), None))
        self.assertIn("[blind", line)
        self.assertIn("total", line)
        self.assertIn("brenna.char", line)
        self.shot(gm, "gm-feed-blind-roll")
        # Ysolde's phone, reloaded, holds nothing of it.
        other = players["ysolde.char"]
        other.get(self.base + "/sheet/ysolde.char")
        self.assertNotIn("Trepar +", other.find_element(By.TAG_NAME, "body").text)


if __name__ == "__main__":
    unittest.main()
