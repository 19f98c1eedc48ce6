"""The JSON of quorlen sheet for every example character, and for hostile
ones, is valid against docs/character.schema.json, keeps its key order,
and agrees with what sheetcalc computes.

Usage: sheet_schema_test.py QUORLEN SHEETCALC ROOT"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

import jsonschema

import sheetcases

QUORLEN, SHEETCALC, ROOT = sys.argv[1:4]


def totals_of_sheetcalc(path):
    """The total bonuses sheetcalc prints: one per stat, category and skill line."""
    run = subprocess.run([SHEETCALC, os.path.abspath(path)], cwd=os.path.join(ROOT, "data"), capture_output=True,
                         timeout=60, check=True)
    totals = []
    for line in run.stdout.split(b"\n")[2:]:
        if line and not line.startswith((b"BodyProgression=", b"PPProgression=")):
            totals.append(int(line.split(b" ")[-1]))
    return totals


def totals_of_json(sheet):
    totals = [stat["totalbonus"] for stat in sheet["stats"]]
    for category in sheet["categories"]:
        totals.append(category["totalbonus"])
        totals.extend(skill["totalbonus"] for skill in category["skills"])
    return totals


class SheetJson(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(ROOT, "docs", "character.schema.json"), encoding="utf-8") as schema:
            self.validator = jsonschema.Draft202012Validator(json.load(schema))
        self.scratch = tempfile.TemporaryDirectory()
        self.paths = sheetcases.examples(ROOT) + sheetcases.hostile(self.scratch.name)

    def tearDown(self):
        self.scratch.cleanup()

    def test_every_sheet_matches_the_schema(self):
        for path in self.paths:
            with self.subTest(path=os.path.basename(path)):
                sheet = json.loads(sheetcases.sheet(QUORLEN, ROOT, path, "json"))
                errors = [error.message for error in self.validator.iter_errors(sheet)]
                self.assertEqual(errors, [])
                self.assertEqual(list(sheet)[:4], ["file", "name", "nameline", "nivel"])

    def test_totals_are_sheetcalcs(self):
        for path in self.paths:
            with self.subTest(path=os.path.basename(path)):
                sheet = json.loads(sheetcases.sheet(QUORLEN, ROOT, path, "json"))
                self.assertEqual(totals_of_json(sheet), totals_of_sheetcalc(path))

    def test_examples_have_no_findings_and_name_their_lines(self):
        for path in sheetcases.examples(ROOT):
            with self.subTest(path=os.path.basename(path)):
                sheet = json.loads(sheetcases.sheet(QUORLEN, ROOT, path, "json"))
                self.assertEqual(sheet["findings"], [])
                with open(path, encoding="utf-8") as text:
                    lines = text.read().split("\n")
                for stat in sheet["stats"]:
                    self.assertTrue(lines[stat["line"] - 1].startswith(stat["name"] + "="))
                for category in sheet["categories"]:
                    self.assertTrue(lines[category["line"] - 1].startswith("[" + category["name"] + "]"))
                    for skill in category["skills"]:
                        self.assertTrue(lines[skill["line"] - 1].startswith(skill["name"] + "="))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])
