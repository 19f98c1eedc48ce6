"""Making a character through quorlen serve: POST /api/characters answers
what quorlen new prints for the same request and seed, writes the same
file and ledger, never over a file that is there, and GET /api/creation
lists what quorlen new --list does; the development API then awards
experience and gains the level with it.
Run: QUORLEN=build/bin/quorlen QUORLEN_DATA=data python3 creation_test.py"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")


def timeless(line):
    """A ledger line without its time."""
    line = dict(line)
    line.pop("time")
    return line


class CreationTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(QUORLEN, DATA)
        self.folder = tempfile.mkdtemp(prefix="quorlen-new-")
        self.data = shutil.copytree(DATA, os.path.join(self.folder, "data"))

    def tearDown(self):
        self.server.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def command(self, *arguments):
        run = subprocess.run([QUORLEN, "new", "--data", self.data, *arguments, "--format", "json"],
                             cwd=os.path.join(self.data, "characters"), capture_output=True, text=True, timeout=30)
        return run.returncode, run.stdout, run.stderr

    def test_the_api_makes_what_the_command_line_makes(self):
        status, _, listed = self.server.json("GET", "/api/creation")
        self.assertEqual(status, 200)
        code, out, err = self.command("--list")
        self.assertEqual(code, 0, err)
        self.assertEqual(listed, json.loads(out))

        for request, arguments in [
                ({"name": "Marin Sal", "people": "costero", "profession": "Batidor", "seed": 7},
                 ["Marin Sal", "--people", "costero", "--profession", "Batidor", "--seed", "7"]),
                ({"name": "Oda", "people": "Campanero", "profession": "Farero", "dice": list(range(1, 21)),
                  "file": "oda.char"},
                 ["Oda", "--people", "Campanero", "--profession", "Farero", "-o", "oda.char", "--dice",
                  ",".join(str(die) for die in range(1, 21))])]:
            with self.subTest(request=request):
                status, headers, answer = self.server.json("POST", "/api/characters", request)
                self.assertEqual(status, 201, answer)
                code, out, err = self.command(*arguments)
                self.assertEqual(code, 0, err)
                self.assertEqual(answer, json.loads(out))
                name = answer["file"]
                self.assertEqual(self.server.file(name),
                                 open(os.path.join(self.data, "characters", name), "rb").read())
                ledgers = []
                for folder in (self.server.characters, os.path.join(self.data, "characters")):
                    with open(os.path.join(folder, name + ".log"), encoding="utf-8") as ledger:
                        ledgers.append([timeless(json.loads(line)) for line in ledger])
                self.assertEqual(ledgers[0], ledgers[1])
                self.assertEqual(ledgers[0][0]["action"], "new")

        before = self.server.file("marin-sal.char")
        status, _, answer = self.server.json("POST", "/api/characters",
                                             {"name": "Marin Sal", "people": "Montanes", "profession": "Runista"})
        self.assertEqual(status, 409, answer)
        self.assertEqual(answer["code"], "fileexists")
        self.assertEqual(self.server.file("marin-sal.char"), before)
        for body, code in [({"name": "X", "people": "Elfo", "profession": "Batidor"}, "nosuchname"),
                           ({"name": "X", "people": "Costero", "profession": "Batidor", "dice": [5]}, "dicecount"),
                           ({"name": "", "people": "Costero", "profession": "Batidor"}, "charactername")]:
            with self.subTest(body=body):
                status, _, answer = self.server.json("POST", "/api/characters", body)
                self.assertIn(status, (400, 404), answer)
                self.assertEqual(answer["code"], code)
        status, _, answer = self.server.json("POST", "/api/characters",
                                             {"name": "X", "people": "Costero", "profession": "Batidor",
                                              "file": "../x.char"})
        self.assertEqual(status, 400, answer)

    def test_experience_through_the_development_api(self):
        status, _, _ = self.server.json("POST", "/api/characters",
                                        {"name": "Uno", "people": "Montanes", "profession": "Guardian", "seed": 3})
        self.assertEqual(status, 201)
        path = "/api/characters/uno.char/development"

        def post(action):
            _, headers, _ = self.server.request("GET", path)
            return self.server.json("POST", path, action, {"If-Match": headers["etag"]})

        status, _, answer = post({"action": "level-up", "seed": 1})
        self.assertEqual(status, 409, answer)
        self.assertIn("needs 3000 experience", answer["error"])
        status, _, answer = post({"action": "award", "experience": 3000, "reason": "the bell tower"})
        self.assertEqual(status, 200, answer)
        self.assertEqual((answer["experience"], answer["next"]), (3000, 3000))
        status, _, answer = post({"action": "level-up", "seed": 1})
        self.assertEqual(status, 200, answer)
        status, _, answer = post({"action": "level-up", "seed": 2, "force": True})
        self.assertEqual(status, 200, answer)
        self.assertTrue(answer["changes"][0]["forced"])
        self.assertEqual(answer["level"], 3)


if __name__ == "__main__":
    unittest.main()
