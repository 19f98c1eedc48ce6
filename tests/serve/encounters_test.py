"""Encounters on quorlen serve over loopback: every action through the API
answers what the command line prints for the same action and seed, and both
append to one file; the fight's odds read alike on both; each change is an
"encounter" event with the new state, also for an action appended beside
the server; a server killed in the middle of a fight is started again and
the fight goes on; writes need the token where the server has one."""

import fcntl
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from events_test import Stream  # noqa: E402
from servefixture import Server  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")

# The same fight, asked of the API and of the command line.
FIGHT = [
    ({"action": "add", "character": "brenna.char"}, ["add", "--character", "characters/brenna.char"]),
    ({"action": "add", "character": "idris.char"}, ["add", "--character", "characters/idris.char"]),
    ({"action": "add", "character": "ysolde.char"}, ["add", "--character", "characters/ysolde.char"]),
    ({"action": "add", "creature": "Salteador", "count": 3}, ["add", "--creature", "Salteador", "--count", "3"]),
    ({"action": "add", "creature": "lobo de la estepa"}, ["add", "--creature", "lobo de la estepa"]),
    ({"action": "initiative", "seed": 11}, ["initiative", "--seed", "11"]),
    ({"action": "attack", "attacker": "salteador-1", "target": "brenna", "seed": 5},
     ["attack", "salteador-1", "brenna", "--seed", "5"]),
    ({"action": "attack", "attacker": "brenna", "target": "salteador-1", "weapon": "espada larga", "dice": "97,40,77"},
     ["attack", "brenna", "salteador-1", "--weapon", "espada larga", "--dice", "97,40,77"]),
    ({"action": "damage", "id": "idris", "hits": 4, "bleed": 1, "penalty": -5, "rounds": 2},
     ["damage", "idris", "--hits", "4", "--bleed", "1", "--penalty", "-5", "--rounds", "2"]),
    ({"action": "skill", "id": "idris", "skill": "Vigilar", "difficulty": "dificil", "seed": 3},
     ["skill", "idris", "Vigilar", "--difficulty", "dificil", "--seed", "3"]),
    ({"action": "attack", "attacker": "bren", "target": "salteador-2", "parry": 5, "modifiers": [-5, 10],
      "dice": "50,30"},
     ["attack", "bren", "salteador-2", "--parry", "5", "--modifier", "-5", "--modifier", "10", "--dice", "50,30"]),
    ({"action": "damage", "id": "idris", "hits": -3, "clear": ["bleed"]},
     ["damage", "idris", "--hits", "-3", "--clear", "bleed"]),
    ({"action": "initiative", "dice": "brenna=5,idris=6", "seed": 2},
     ["initiative", "--dice", "brenna=5,idris=6", "--seed", "2"]),
    ({"action": "next"}, ["next"]),
    ({"action": "next", "round": True}, ["next", "--round"]),
    ({"action": "initiative", "dice": "3,4,5,6,7,8"}, ["initiative", "--dice", "3,4,5,6,7,8"]),
    # A creature of two attacks bites, named by a beginning and its number;
    # Idris, under a penalty, strikes back with it left out.
    ({"action": "add", "creature": "lince de las nieves"}, ["add", "--creature", "lince de las nieves"]),
    ({"action": "attack", "attacker": "lince-1", "target": "brenna", "weapon": "mordisco", "seed": 8},
     ["attack", "lince-1", "brenna", "--weapon", "mordisco", "--seed", "8"]),
    ({"action": "attack", "attacker": "idris", "target": "lince", "nopenalty": True, "seed": 4},
     ["attack", "idris", "lince", "--no-penalty", "--seed", "4"]),
    ({"action": "remove", "id": "lobo-de-la-estepa-1"}, ["remove", "lobo-de-la-estepa-1"]),
    ({"action": "undo"}, ["undo"]),
]


def timeless(answer):
    """An action's answer without the times of its lines (an undo's answer
    holds the undone line's time too), which differ between two runs."""
    if isinstance(answer, dict):
        return {key: timeless(value) for key, value in answer.items() if key != "time"}
    if isinstance(answer, list):
        return [timeless(value) for value in answer]
    return answer


class EncountersTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(QUORLEN, DATA)
        self.addCleanup(self.server.close)
        self.folder = os.path.join(self.server.data, "encounters")

    def command(self, *arguments):
        run = subprocess.run([QUORLEN, "encounter", arguments[0], os.path.join(self.folder, arguments[1]),
                              "--data", self.server.data, "--format", "json", *arguments[2:]],
                             cwd=self.server.data, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        return json.loads(run.stdout)

    def act(self, name, action, status=200):
        code, _, answer = self.server.json("POST", f"/api/encounters/{name}/actions", action)
        self.assertEqual(code, status, answer)
        return answer

    def test_the_api_answers_what_the_command_line_prints(self):
        code, _, made = self.server.json("POST", "/api/encounters", {"name": "api.enc"})
        self.assertEqual(code, 201, made)
        self.assertEqual(timeless(made), timeless(self.command("new", "cli.enc")))
        answers = []
        for asked, arguments in FIGHT:
            with self.subTest(asked=asked):
                answers.append(self.act("api.enc", asked))
                self.assertEqual(timeless(answers[-1]),
                                 timeless(self.command(arguments[0], "cli.enc", *arguments[1:])))
        bite, back = answers[-4]["action"], answers[-3]["action"]
        self.assertEqual((bite["attacker"], bite["attack"]["weapon"], bite["attack"]["ob"]),
                         ("lince-de-las-nieves-1", "Mordisco", 30))
        idris = [each for each in answers[-4]["state"]["combatants"] if each["id"] == "idris"][0]
        self.assertLess(idris["penalty"], 0)
        self.assertNotIn(idris["penalty"], back["attack"]["modifiers"], "the penalty left out")
        lynx = [each for each in answers[-4]["state"]["combatants"] if each["id"] == "lince-de-las-nieves-1"][0]
        self.assertEqual(lynx["weapons"], [{"weapon": "Garras", "ob": 40}, {"weapon": "Mordisco", "ob": 30}])
        shown = self.command("show", "cli.enc")
        self.assertEqual(self.server.json("GET", "/api/encounters/api.enc")[2], shown)
        self.assertEqual(len(shown["combatants"]), 8, "three characters against five creatures")
        self.assertEqual(self.server.json("GET", "/api/encounters")[2],
                         [{"name": "api.enc", "round": 2, "combatants": 8},
                          {"name": "cli.enc", "round": 2, "combatants": 8}])

    def test_the_odds_answer_what_the_command_line_prints_and_write_nothing(self):
        self.assertEqual(self.server.json("POST", "/api/encounters", {"name": "pelea.enc"})[0], 201)
        for asked, _ in FIGHT[:6]:
            self.act("pelea.enc", asked)
        path = os.path.join(self.folder, "pelea.enc")
        size = os.path.getsize(path)
        code, _, odds = self.server.json("POST", "/api/encounters/pelea.enc/simulate", {"fights": 200, "seed": 9})
        self.assertEqual(code, 200, odds)
        run = subprocess.run([QUORLEN, "simulate", path, "--data", self.server.data, "--fights", "200", "--seed", "9",
                              "--format", "json"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(odds, json.loads(run.stdout))
        self.assertEqual([side["side"] for side in odds["sides"]], ["characters", "creatures"])
        self.assertEqual(len(odds["combatants"]), 7)
        self.assertEqual(os.path.getsize(path), size, "a simulation writes nothing")

        self.act("pelea.enc", {"action": "remove", "id": "lobo-de-la-estepa-1"})
        for number in (1, 2, 3):
            self.act("pelea.enc", {"action": "remove", "id": f"salteador-{number}"})
        # A value is quoted once in its refusal, whatever its JSON type.
        cases = [
            ("pelea.enc", {"fights": 0}, 400, "badnumber", '"fights" takes a whole number from 1 to 100000, not "0"'),
            ("pelea.enc", {"fights": "many"}, 400, "badnumber",
             '"fights" takes a whole number from 1 to 100000, not "many"'),
            ("pelea.enc", {"fights": "12"}, 400, "badnumber",
             '"fights" takes a whole number from 1 to 100000, not "12"'),
            ("pelea.enc", {"fights": [1]}, 400, "badnumber",
             '"fights" takes a whole number from 1 to 100000, not "[1]"'),
            ("pelea.enc", {"seed": -1}, 400, "badnumber", None),
            ("pelea.enc", {"seed": "x"}, 400, "badnumber", '"seed" takes a whole number from 0 to 4294967295, not "x"'),
            ("pelea.enc", [], 400, "bodytype", "the body must be a JSON object"),
            ("pelea.enc", {}, 400, "simulatesides", None),
            ("nada.enc", {}, 404, "noencounter", None),
        ]
        for name, body, status, error, message in cases:
            with self.subTest(body=body):
                code, _, answer = self.server.json("POST", f"/api/encounters/{name}/simulate", body)
                self.assertEqual((code, answer.get("code")), (status, error), answer)
                if message:
                    self.assertEqual(answer["error"], message)

    def test_refusals(self):
        self.assertEqual(self.server.json("POST", "/api/encounters", {"name": "pelea.enc"})[0], 201)
        cases = [
            ("POST", "/api/encounters", {"name": "pelea.enc"}, 409),
            ("POST", "/api/encounters", {"name": "../pelea.enc"}, 400),
            ("POST", "/api/encounters", {"nombre": "x.enc"}, 400),
            ("GET", "/api/encounters/nada.enc", None, 404),
            ("GET", "/api/encounters/..%2Fcharacters%2Fbrenna.char", None, 404),
            ("POST", "/api/encounters/nada.enc/actions", {"action": "next"}, 404),
            ("POST", "/api/encounters/pelea.enc/actions", {"action": "dance"}, 400),
            ("POST", "/api/encounters/pelea.enc/actions", {"action": "undo"}, 400),
            ("POST", "/api/encounters/pelea.enc/actions", {"action": "damage", "id": "nadie", "hits": 3}, 400),
            ("POST", "/api/encounters/pelea.enc/actions", {"action": "add", "creature": "Dragon"}, 400),
            ("POST", "/api/encounters/pelea.enc/actions", {"action": "add", "character": "../x.char"}, 400),
            ("POST", "/api/encounters/pelea.enc/actions", {"action": "damage", "id": "a", "hits": "3"}, 400),
            ("POST", "/api/encounters/pelea.enc/actions", [1], 400),
        ]
        for method, path, body, status in cases:
            with self.subTest(path=path, body=body):
                code, _, answer = self.server.json(method, path, body)
                self.assertEqual(code, status, answer)
                self.assertIn("error", answer)
        with open(os.path.join(self.folder, "pelea.enc"), encoding="utf-8") as file:
            self.assertEqual(len(file.readlines()), 1, "nothing refused was written")

    def test_a_refusal_reads_alike_on_both_faces(self):
        self.server.json("POST", "/api/encounters", {"name": "pelea.enc"})
        self.act("pelea.enc", {"action": "add", "character": "brenna.char"})
        self.act("pelea.enc", {"action": "add", "creature": "Troll de las cuevas"})
        self.act("pelea.enc", {"action": "damage", "id": "troll-de-las-cuevas-1", "hits": 200})
        cases = [
            ({"action": "attack", "attacker": "brenna", "target": "troll-de-las-cuevas-1", "weapon": "Maza",
              "force": True},
             ["attack", "brenna", "troll-de-las-cuevas-1", "--weapon", "Maza", "--force"],
             "noweapon", "Brenna Punta-Gris has no weapon Maza; it has Arco largo, Espada larga, Arpon, Daga"),
            ({"action": "attack", "attacker": "brenna", "target": "troll-de-las-cuevas-1"},
             ["attack", "brenna", "troll-de-las-cuevas-1"],
             "targetout", "Troll de las cuevas 1 is out of the fight: give {force} to attack it anyway"),
            ({"action": "attack", "attacker": "brenna", "target": "troll-de-las-cuevas-1", "seed": 1, "dice": "5"},
             ["attack", "brenna", "troll-de-las-cuevas-1", "--seed", "1", "--dice", "5"],
             "notboth", "give {dice} or {seed}, not both"),
            ({"action": "damage", "id": "brenna", "rounds": 2},
             ["damage", "brenna", "--rounds", "2"],
             "roundswithout", "{rounds} is the rounds of a {penalty}: give it too"),
            ({"action": "damage", "id": "brena", "hits": 2},
             ["damage", "brena", "--hits", "2"],
             "nocombatant", "no combatant brena; the nearest: brenna, troll-de-las-cuevas-1"),
            ({"action": "initiative", "dice": "3,4"},
             ["initiative", "--dice", "3,4"],
             "initiativecount", "{dice} gives 2 sums and 1 combatant rolls"),
            ({"action": "attack", "attacker": "brenna", "target": "troll-de-las-cuevas-1", "force": True, "dice": "0"},
             ["attack", "brenna", "troll-de-las-cuevas-1", "--force", "--dice", "0"],
             "baddie", '{dice} takes d100 results from 1 to 100 (00 for 100) apart by commas, not "0"'),
            ({"action": "skill", "target": "brenna", "skill": "Trepar", "dice": "101"},
             ["skill", "brenna", "Trepar", "--dice", "101"],
             "baddie", '{dice} takes d100 results from 1 to 100 (00 for 100) apart by commas, not "101"'),
            ({"action": "skill", "target": "brenna", "skill": "Trepar", "dice": "97,5,5"},
             ["skill", "brenna", "Trepar", "--dice", "97,5,5"],
             "dicetoomany", "{dice} gives 3 d100 results, too many: the rolls take 2 d100 results"),
            ({"action": "skill", "target": "brenna", "skill": "Trepar", "difficulty": "Imposible"},
             ["skill", "brenna", "Trepar", "--difficulty", "Imposible"],
             "nosuchname", 'no difficulty "Imposible" in maniobras/dificultades.table; the difficulties: Trivial, '
             "Sencilla, Facil, Normal, Dificil, Ardua, Temeraria, Absurda"),
        ]
        for body, arguments, code, message in cases:
            with self.subTest(code=code):
                status, _, answer = self.server.json("POST", "/api/encounters/pelea.enc/actions", body)
                self.assertEqual((status, answer["code"]), (400, code), answer)
                self.assertEqual(answer["error"], message.replace("{", '"').replace("}", '"'))
                run = subprocess.run([QUORLEN, "encounter", arguments[0], os.path.join(self.folder, "pelea.enc"),
                                      "--data", self.server.data, *arguments[1:]],
                                     cwd=self.server.data, capture_output=True, text=True)
                self.assertEqual(run.returncode, 2)
                cli = message.replace("{", "--").replace("}", "")
                self.assertEqual(run.stderr, f"quorlen encounter {arguments[0]}: {cli}\n")

    def test_a_sheet_that_cannot_be_read_is_refused_by_its_own_code_on_both_faces(self):
        # The command line names a file by its path (here from the characters
        # folder), the server by its name in that folder: a file that reads
        # gives both the same refusal, one that is not there each source's own.
        self.server.json("POST", "/api/encounters", {"name": "pelea.enc"})
        for name in ("brenna.char", "ysolde.char"):
            self.act("pelea.enc", {"action": "add", "character": name})
        characters = self.server.characters
        with open(os.path.join(characters, "junk.char"), "w", encoding="utf-8") as file:
            file.write("hello\nnot a sheet at all\n")
        with open(os.path.join(characters, "errors.char"), "w", encoding="utf-8") as file:
            file.write("Name=Nadie\nNivel=seis\nStrength=abc\n")
        os.mkdir(os.path.join(characters, "folder.char"))
        os.remove(os.path.join(characters, "ysolde.char"))
        gone = os.path.join(self.folder, "..", "characters", "ysolde.char")
        store = 'no character file "%s" in the characters folder; the nearest: '
        cases = [
            # (what, the API's body, the command line's action and options,
            #  the API's status, code and message (a beginning when it ends
            #  with the nearest names), the command line's message)
            ("not a character", {"action": "add", "character": "junk.char"}, ["add", "--character", "junk.char"],
             404, "nohitscategory", "junk.char has no category BodyDevelopment to give its hits", None),
            ("a file with errors", {"action": "add", "character": "errors.char"},
             ["add", "--character", "errors.char"],
             404, "nohitscategory", "errors.char has no category BodyDevelopment to give its hits", None),
            ("no such file", {"action": "add", "character": "nada.char"}, ["add", "--character", "nada.char"],
             400, "nosuchname", store % "nada.char", "cannot read nada.char: no such file"),
            ("a folder", {"action": "add", "character": "folder.char"}, ["add", "--character", "folder.char"],
             400, "nosuchname", store % "folder.char", "cannot read folder.char: Is a directory"),
            ("gone since it was added", {"action": "skill", "target": "ysolde", "skill": "Trepar", "seed": 1},
             ["skill", "ysolde", "Trepar", "--seed", "1"],
             400, "nosuchname", store % "ysolde.char", "cannot read %s: no such file" % gone),
        ]
        for what, body, arguments, status, code, message, cli in cases:
            with self.subTest(what):
                answered, _, answer = self.server.json("POST", "/api/encounters/pelea.enc/actions", body)
                self.assertEqual((answered, answer["code"]), (status, code), answer)
                if message.endswith("nearest: "):
                    self.assertTrue(answer["error"].startswith(message), answer)
                else:
                    self.assertEqual(answer["error"], message)
                run = subprocess.run([QUORLEN, "encounter", arguments[0], os.path.join(self.folder, "pelea.enc"),
                                      "--data", self.server.data, *arguments[1:]],
                                     cwd=characters, capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stdout), (2, ""), run.stderr)
                self.assertEqual(run.stderr, f"quorlen encounter {arguments[0]}: {cli or message}\n")
        with open(os.path.join(self.folder, "pelea.enc"), encoding="utf-8") as file:
            self.assertEqual(len(file.readlines()), 3, "nothing refused was written")

    def test_no_plain_file_is_no_encounter_and_a_held_lock_is_busy(self):
        self.server.json("POST", "/api/encounters", {"name": "pelea.enc"})
        os.mkfifo(os.path.join(self.folder, "fifo.enc"))
        os.mkdir(os.path.join(self.folder, "dir.enc"))
        os.symlink(os.path.join(self.folder, "pelea.enc"), os.path.join(self.folder, "link.enc"))
        for name in ["fifo.enc", "dir.enc", "link.enc"]:
            for method, path, body in [("GET", f"/api/encounters/{name}", None),
                                       ("POST", f"/api/encounters/{name}/actions", {"action": "next"}),
                                       ("GET", f"/encounter/{name}", None),
                                       ("GET", f"/encounter/{name}/view", None)]:
                with self.subTest(path=path):
                    self.assertEqual(self.server.request(method, path, body and json.dumps(body).encode(),
                                                         {"Content-Type": "application/json"})[0], 404)
        self.assertEqual([each["name"] for each in self.server.json("GET", "/api/encounters")[2]], ["pelea.enc"])

        with open(os.path.join(self.folder, "pelea.enc"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            answers = []
            waiting = threading.Thread(target=lambda: answers.append(
                self.server.json("POST", "/api/encounters/pelea.enc/actions", {"action": "next"})))
            waiting.start()
            started = time.monotonic()
            self.assertEqual(self.server.request("GET", "/")[0], 200)
            self.assertLess(time.monotonic() - started, 1, "the other pages are answered meanwhile")
            waiting.join(10)
        status, _, answer = answers[0]
        self.assertEqual((status, answer["code"], answer["error"]), (503, "busy", "pelea.enc is busy, try again"))
        self.assertEqual(self.act("pelea.enc", {"action": "next"})["state"]["round"], 2)

    def test_events_a_restart_and_a_cut_line(self):
        self.server.json("POST", "/api/encounters", {"name": "pelea.enc"})
        stream = Stream(self.server.port)
        self.addCleanup(stream.close)
        self.act("pelea.enc", {"action": "add", "creature": "Salteador", "count": 2})
        event = stream.wait("encounter", name="pelea.enc")
        self.assertEqual([each["id"] for each in event["data"]["state"]["combatants"]], ["salteador-1", "salteador-2"])
        # An action of the command line beside the server is announced too.
        after = len(stream.events)
        self.command("damage", "pelea.enc", "salteador-2", "--hits", "7")
        event = stream.wait("encounter", after=after, name="pelea.enc")
        self.assertEqual(event["data"]["state"]["combatants"][1]["hits"], 33)

        # Killed in the middle of the fight, with a line cut short; started again, it goes on.
        self.server.stop(signal.SIGKILL)
        with open(os.path.join(self.folder, "pelea.enc"), "a", encoding="utf-8") as file:
            file.write('{"action":"damage","time":"2026-01-01T00:00:00Z","tar')
        restarted = subprocess.Popen([QUORLEN, "serve", "--data", self.server.data, "--listen", "127.0.0.1:0"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(restarted.wait)
        self.addCleanup(restarted.kill)
        line = restarted.stdout.readline()
        while "open http://" not in line:
            line = restarted.stdout.readline()
        self.server.port = int(line.split("127.0.0.1:")[1].split("/")[0])
        answer = self.act("pelea.enc", {"action": "damage", "id": "salteador-1", "hits": 5})
        self.assertEqual([each["hits"] for each in answer["state"]["combatants"]], [35, 33])
        shown = subprocess.run([QUORLEN, "encounter", "show", os.path.join(self.folder, "pelea.enc")],
                               capture_output=True, text=True)
        self.assertEqual(shown.returncode, 0)
        self.assertIn("line 4 is not a JSON object, skipped", shown.stderr)


class TokenTest(unittest.TestCase):
    def test_writes_need_the_token(self):
        with tempfile.NamedTemporaryFile("w", suffix=".token", delete=False) as file:
            file.write("secreto\n")
        self.addCleanup(os.unlink, file.name)
        with Server(QUORLEN, DATA, extra_args=("--token-file", file.name)) as server:
            self.assertEqual(server.json("POST", "/api/encounters", {"name": "a.enc"})[0], 401)
            bearer = {"Authorization": "Bearer secreto"}
            self.assertEqual(server.json("POST", "/api/encounters", {"name": "a.enc"}, bearer)[0], 201)
            self.assertEqual(server.json("POST", "/api/encounters/a.enc/actions", {"action": "next"})[0], 401)
            self.assertEqual(server.json("POST", "/api/encounters/a.enc/actions", {"action": "next"}, bearer)[0], 200)
            self.assertEqual(server.json("GET", "/api/encounters/a.enc")[0], 200, "reading needs no token")


if __name__ == "__main__":
    unittest.main()
