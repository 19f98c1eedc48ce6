"""The HTML of quorlen sheet in headless Chromium, for every example
character and for hostile ones: no console error, no element wider than
the page, every total shown equal to the JSON's, and printed to PDF on at
most two pages of A4 and of Letter.

Usage: sheet_browser_test.py QUORLEN ROOT"""

import base64
import json
import os
import re
import sys
import tempfile
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "schemas"))
import sheetcases  # noqa: E402

QUORLEN, ROOT = sys.argv[1:3]

PAPERS = {"A4": (8.27, 11.69), "Letter": (8.5, 11.0)}
WIDTHS = (1280, 800)  # a laptop's window, and about the width of a printed page


def startbrowser(scratch):
    """Chromium, keeping its profile and temporary files under scratch."""
    temporary = os.path.join(scratch, "browser")
    os.makedirs(temporary)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--no-first-run"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_argument("--user-data-dir=" + os.path.join(temporary, "profile"))
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service("/usr/bin/chromedriver", env=dict(os.environ, TMPDIR=temporary))
    return webdriver.Chrome(service=service, options=options)


def value_at(sheet, place):
    """The JSON value at a data-total place such as categories.2.skills.0.totalbonus."""
    value = sheet
    for key in place.split("."):
        value = value[int(key)] if isinstance(value, list) else value[key]
    return value


def pages(pdf):
    return len(re.findall(rb"/Type\s*/Page[^s]", pdf))


WIDER_THAN_PAGE = """
const width = document.documentElement.clientWidth;
return [...document.querySelectorAll('body *')]
    .filter(e => e.getBoundingClientRect().right > width + 0.5)
    .map(e => e.tagName + ' ' + e.className + ': ' + e.getBoundingClientRect().right);
"""

TOTALS = "return [...document.querySelectorAll('[data-total]')].map(e => [e.dataset.total, e.textContent]);"


class SheetInBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.browser = startbrowser(cls.scratch.name)
        cls.cases = []
        for path in sheetcases.examples(ROOT) + sheetcases.hostile(cls.scratch.name):
            page = os.path.join(cls.scratch.name, os.path.basename(path) + ".html")
            with open(page, "w", encoding="utf-8") as out:
                out.write(sheetcases.sheet(QUORLEN, ROOT, path, "html"))
            sheet = json.loads(sheetcases.sheet(QUORLEN, ROOT, path, "json"))
            cls.cases.append((path, "file://" + page, sheet))

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.scratch.cleanup()

    def open(self, url, width):
        self.browser.set_window_size(width, 1000)
        self.browser.get_log("browser")  # what earlier pages said
        self.browser.get(url)

    def test_no_console_error_and_nothing_wider_than_the_page(self):
        for path, url, _ in self.cases:
            for width in WIDTHS:
                with self.subTest(path=os.path.basename(path), width=width):
                    self.open(url, width)
                    messages = [entry["message"] for entry in self.browser.get_log("browser")]
                    self.assertEqual(messages, [])
                    self.assertEqual(self.browser.execute_script(WIDER_THAN_PAGE), [])
                    # Markup in the file shows as text: nothing of it ran or became an element.
                    self.assertEqual(self.browser.find_elements("css selector", "script, img, b"), [])

    def test_totals_shown_are_the_jsons(self):
        for path, url, sheet in self.cases:
            with self.subTest(path=os.path.basename(path)):
                self.open(url, WIDTHS[0])
                shown = self.browser.execute_script(TOTALS)
                # The level, each stat's table bonus and total, each category's and skill's rank bonus,
                # stats or category bonus and total.
                stats = len(sheet["stats"])
                categories = len(sheet["categories"]) + sum(len(c["skills"]) for c in sheet["categories"])
                self.assertEqual(len(shown), 1 + 2 * stats + 3 * categories)
                for place, text in shown:
                    self.assertEqual(int(text), value_at(sheet, place), place)

    def test_examples_print_on_two_pages(self):
        for path, url, _ in self.cases:
            if not path.startswith(os.path.join(ROOT, "data")):
                continue
            for paper, (width, height) in PAPERS.items():
                with self.subTest(path=os.path.basename(path), paper=paper):
                    self.open(url, WIDTHS[0])
                    pdf = self.browser.execute_cdp_cmd(
                        "Page.printToPDF", {"paperWidth": width, "paperHeight": height, "printBackground": False})
                    self.assertLessEqual(pages(base64.b64decode(pdf["data"])), 2)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])
