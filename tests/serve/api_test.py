"""API tests of quorlen serve: every route, status and header of the web API,
against a server on a free loopback port over a copy of data/.
Run: QUORLEN=build/bin/quorlen QUORLEN_DATA=data python3 api_test.py"""

import concurrent.futures
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server, classserver  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
SECURITY = {
    "content-security-policy": "default-src 'self'",
    "x-content-type-options": "nosniff",
    "referrer-policy": "no-referrer",
}


class ServerTest(unittest.TestCase):
    """One server for the class, over a fresh copy of data/."""

    extra_args = ()

    @classmethod
    def prepare(cls, server):
        pass

    @classmethod
    def setUpClass(cls):
        cls.server = classserver(cls, QUORLEN, DATA, cls.extra_args, prepare=cls.prepare)

    def source(self, name):
        status, headers, body = self.server.request("GET", "/api/characters/%s/source" % name)
        self.assertEqual(status, 200)
        return headers["etag"], body

    def put(self, name, text, headers=None, content_type="text/plain; charset=utf-8"):
        headers = dict(headers or {})
        headers["Content-Type"] = content_type
        return self.server.request("PUT", "/api/characters/%s/source" % name, text, headers)

    def assertjsonerror(self, status, headers, body, expected):
        self.assertEqual(status, expected, body)
        self.assertTrue(headers["content-type"].startswith("application/json"), headers)
        self.assertIn(b'"error"', body)
        # No absolute path and no stack in any answer.
        self.assertNotIn(self.server.folder.encode(), body)
        self.assertNotIn(b"std::", body)


class ReadTest(ServerTest):
    @classmethod
    def prepare(cls, server):
        # A leftover of a save that was stopped, and a symlink out of the folder.
        with open(os.path.join(server.characters, ".brenna.char.tmp-0123456789abcdef"), "w") as leftover:
            leftover.write("half a file")
        with open(os.path.join(server.folder, "secret.char"), "w") as secret:
            secret.write("Name=outside secret\n")
        os.symlink(os.path.join(server.folder, "secret.char"), os.path.join(server.characters, "escape.char"))
        with open(os.path.join(server.characters, "villain.char"), "w") as villain:
            villain.write("Name=<script>alert(1)</script>\nNivel=3\n")

    def test_leftover_temporary_files_are_removed_and_never_listed(self):
        self.assertFalse(any(name.startswith(".") for name in os.listdir(self.server.characters)))
        status, _, party = self.server.json("GET", "/api/characters")
        self.assertEqual(status, 200)
        files = [entry["file"] for entry in party]
        self.assertEqual(files, ["brenna.char", "idris.char", "villain.char", "ysolde.char"])

    def test_party_lists_name_and_level(self):
        _, _, party = self.server.json("GET", "/api/characters")
        brenna = next(entry for entry in party if entry["file"] == "brenna.char")
        self.assertEqual(brenna["name"], "Brenna Punta-Gris")
        self.assertEqual(brenna["nivel"], 6)

    def test_source_is_the_file_with_a_hash_etag(self):
        status, headers, body = self.server.request("GET", "/api/characters/brenna.char/source")
        self.assertEqual(status, 200)
        self.assertEqual(headers["content-type"], "text/plain; charset=utf-8")
        self.assertEqual(body, self.server.file("brenna.char"))
        self.assertRegex(headers["etag"], r'^"[0-9a-f]{32}"$')
        status, again, _ = self.server.request("GET", "/api/characters/brenna.char/source")
        self.assertEqual(again["etag"], headers["etag"])
        status, _, _ = self.server.request("GET", "/api/characters/brenna.char/source",
                                           headers={"If-None-Match": headers["etag"]})
        self.assertEqual(status, 304)

    def test_security_headers_on_every_answer(self):
        for method, path in [("GET", "/"), ("GET", "/gm"), ("GET", "/sheet/brenna.char"), ("GET", "/api/characters"),
                             ("GET", "/api/tables"), ("GET", "/nothing"), ("DELETE", "/api/tables"),
                             ("GET", "/static/style.css"), ("GET", "/static/nothing.js")]:
            status, headers, _ = self.server.request(method, path)
            for name, value in SECURITY.items():
                self.assertEqual(headers.get(name), value, "%s %s (%d)" % (method, path, status))

    def test_file_text_is_escaped_in_pages(self):
        for path in ["/", "/sheet/villain.char"]:
            status, _, body = self.server.request("GET", path)
            self.assertEqual(status, 200)
            self.assertNotIn(b"<script>alert", body)
            self.assertIn(b"&lt;script&gt;alert(1)&lt;/script&gt;", body)

    def test_names_outside_the_folder_are_refused(self):
        cases = [
            "..%2fsecret.char", "%2e%2e%2fsecret.char", "..%5csecret.char", "%2e%2e/secret.char", "a%00.char",
            "a%0a.char", "a%01b.char", "%252e%252e%252fsecret.char", "escape.char", ".brenna.char", "brenna.txt",
            "brenna", "..", "%2e%2e", "a%2fb.char", "a%20b.char", "a%7f.char", "a%ffb.char",
        ]
        for name in cases:
            for suffix in ["", "/source"]:
                status, headers, body = self.server.request("GET", "/api/characters/" + name + suffix)
                self.assertIn(status, (400, 404), name + suffix)
                self.assertNotIn(b"outside secret", body, name + suffix)
                self.assertjsonerror(status, headers, body, status)
            status, _, body = self.put(name, "Name=written\n", {"If-None-Match": "*"})
            self.assertIn(status, (400, 404), name)
        self.assertEqual(open(os.path.join(self.server.folder, "secret.char")).read(), "Name=outside secret\n")
        self.assertEqual(sorted(os.listdir(self.server.folder)), ["data", "secret.char", "server.err", "server.out"])

    def test_unknown_file_and_route(self):
        for path in ["/api/characters/nobody.char", "/api/characters/nobody.char/source", "/api/tables/nothing",
                     "/api/nothing", "/sheet/nobody.char", "/api/characters/brenna.char/other"]:
            status, headers, body = self.server.request("GET", path)
            self.assertEqual(status, 404, path)
            if path.startswith("/api"):
                self.assertjsonerror(status, headers, body, 404)

    def test_wrong_methods(self):
        for method, path, allowed in [("DELETE", "/api/characters", "GET"),
                                      ("POST", "/api/characters/brenna.char/source", "GET, PUT"),
                                      ("PUT", "/api/tables", "GET"), ("GET", "/api/treasure", "POST"),
                                      ("DELETE", "/api/characters/brenna.char", "GET, PATCH")]:
            status, headers, body = self.server.request(method, path)
            self.assertjsonerror(status, headers, body, 405)
            self.assertTrue(headers["allow"].startswith(allowed), (path, headers["allow"]))

    def test_tables_and_their_odds(self):
        status, _, tables = self.server.json("GET", "/api/tables")
        self.assertEqual(status, 200)
        self.assertEqual(len(tables), 10)
        self.assertEqual({table["name"] for table in tables if table["d100"]},
                         {"composicion", "tamanno", "propiedades", "dintamanno", "dincomposicion", "adicionales"})
        for table in tables:
            status, _, detail = self.server.json("GET", "/api/tables/" + table["name"])
            self.assertEqual(status, 200)
            self.assertEqual(len(detail["rows"]), table["nrows"])
            self.assertTrue(all(len(row) == len(detail["columns"]) for row in detail["rows"]))
            if table["d100"]:
                odds = detail["odds"]
                self.assertEqual(sum(odds["chances"]) + odds["uncovered"], 100)
                self.assertEqual(len(odds["chances"]), table["nrows"])
            else:
                self.assertNotIn("odds", detail)
        _, _, tamanno = self.server.json("GET", "/api/tables/tamanno")
        self.assertEqual(tamanno["rows"][0][0], "00-14")
        self.assertEqual(tamanno["odds"]["chances"][0], 15)


class CrowdedTableTest(ServerTest):
    """A tipo table of more distinct texts than the default pool has slots:
    with a pool that cannot hold them all, the cells without text read as
    null in the API and as empty cells on the game master's page."""

    ROWS = 1500

    @classmethod
    def prepare(cls, server):
        with open(os.path.join(server.data, "tesoros", "tipo.table"), "a") as tipo:
            for row in range(cls.ROWS):
                tipo.write("Aleacion%d Clase%d\n" % (row, row))

    def test_tipo_and_the_game_master_page_answer(self):
        for _ in range(2):  # the server keeps answering
            status, _, tipo = self.server.json("GET", "/api/tables/tipo")
            self.assertEqual(status, 200)
            self.assertEqual(tipo["columns"], ["Composicion", "Tipo"])
            self.assertGreater(len(tipo["rows"]), self.ROWS)
            for row in tipo["rows"]:
                self.assertEqual(len(row), 2)
                self.assertTrue(all(cell is None or isinstance(cell, str) for cell in row), row)
            status, _, page = self.server.request("GET", "/gm")
            self.assertEqual(status, 200)
            self.assertIn(b'data-table="tipo"', page)
        missing = sum(cell is None for row in tipo["rows"] for cell in row)
        self.assertGreaterEqual(page.count(b"<td></td>"), missing)


def command(*args):
    """The output of a quorlen subcommand over the same data."""
    run = subprocess.run([QUORLEN, *args[:1], "--data", DATA, *args[1:]], capture_output=True, timeout=30)
    assert run.returncode == 0, run.stderr
    return run.stdout


class RollTest(ServerTest):
    def test_treasure_equals_the_command_line_byte_for_byte(self):
        status, headers, body = self.server.request("POST", "/api/treasure", '{"codes": "ay", "seed": 42}',
                                                    {"Content-Type": "application/json"})
        self.assertEqual(status, 200, body)
        self.assertEqual(headers["content-type"], "application/json")
        self.assertEqual(body, command("treasure", "--format", "json", "--seed", "42", "ay"))

    def test_concurrent_seeded_treasures_never_mix_their_draws(self):
        seeds = list(range(1000, 1032))
        expected = {seed: command("treasure", "--format", "json", "--seed", str(seed), "abw") for seed in seeds}

        def ask(seed):
            return seed, self.server.request("POST", "/api/treasure", '{"codes": "abw", "seed": %d}' % seed,
                                             {"Content-Type": "application/json"})

        with concurrent.futures.ThreadPoolExecutor(32) as pool:
            answers = list(pool.map(ask, seeds * 2))
        for seed, (status, _, body) in answers:
            self.assertEqual(status, 200, body)
            self.assertEqual(body, expected[seed], seed)

    def test_roll_equals_the_command_line_and_gives_odds(self):
        cases = [({"expr": "3d6", "seed": 7}, ["--seed", "7", "3d6"]),
                 ({"expr": "d100!+25", "seed": 99}, ["--seed", "99", "d100!+25"]),
                 ({"expr": "1d10x100", "seed": 0}, ["--seed", "0", "1d10x100"]),
                 ({"expr": "2d6-1", "seed": 4294967295}, ["--seed", "4294967295", "2d6-1"]),
                 ({"expr": "d100!", "dice": "97,40"}, ["--dice", "97,40", "d100!"]),
                 ({"table": "tamanno", "seed": 3}, ["--seed", "3", "--table", "tamanno"]),
                 ({"table": "tesoros/dintamanno", "column": "tamanno", "seed": 5},
                  ["--seed", "5", "--table", "tesoros/dintamanno", "--column", "tamanno"])]
        for asked, arguments in cases:
            status, _, body = self.server.request("POST", "/api/roll", json.dumps(asked),
                                                  {"Content-Type": "application/json"})
            self.assertEqual(status, 200, body)
            self.assertEqual(body, command("roll", "--format", "json", *arguments))
        status, _, odds = self.server.json("POST", "/api/roll", {"expr": "2d6", "odds": True})
        self.assertEqual(status, 200)
        self.assertEqual((odds["min"], odds["max"], odds["mean"], odds["outcomes"]), (2, 12, 7, 36))
        self.assertEqual([value["ways"] for value in odds["values"]], [1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1])
        self.assertAlmostEqual(sum(value["percent"] for value in odds["values"]), 100)

    def test_attack_equals_the_command_line(self):
        cases = [({"weapon": "Espada larga", "attacker": "brenna.char", "armor": "Cuero endurecido", "db": 20,
                   "odds": True, "seed": 7},
                  ["--weapon", "Espada larga", "--attacker", DATA + "/characters/brenna.char", "--armor",
                   "Cuero endurecido", "--db", "20", "--odds", "--seed", "7"]),
                 ({"weapon": "daga", "ob": 50, "armor": "placas", "parry": 5, "modifiers": [10, -5],
                   "dice": "97,99,30,100"},
                  ["--weapon", "daga", "--ob", "50", "--armor", "placas", "--parry", "5", "--modifier", "10",
                   "--modifier=-5", "--dice", "97,99,30,100"]),
                 ({"weapon": "Punno", "attacker": "ysolde.char", "armor": "Ninguna", "dice": "2,50"},
                  ["--weapon", "Punno", "--attacker", DATA + "/characters/ysolde.char", "--armor", "Ninguna",
                   "--dice", "2,50"]),
                 ({"weapon": "Arco largo", "attacker": "brenna.char", "skill": "Arpon", "armor": "Malla",
                   "seed": 4294967295},
                  ["--weapon", "Arco largo", "--attacker", DATA + "/characters/brenna.char", "--skill", "Arpon",
                   "--armor", "Malla", "--seed", "4294967295"])]
        for asked, arguments in cases:
            status, headers, body = self.server.request("POST", "/api/attack", json.dumps(asked),
                                                        {"Content-Type": "application/json"})
            self.assertEqual(status, 200, body)
            self.assertEqual(headers["content-type"], "application/json")
            self.assertEqual(body, command("attack", "--format", "json", *arguments), asked)
        _, _, drawn = self.server.json("POST", "/api/attack", {"weapon": "Maza", "ob": 30, "armor": "Cuero"})
        again = {"weapon": "Maza", "ob": 30, "armor": "Cuero", "seed": drawn["seed"]}
        self.assertEqual(self.server.json("POST", "/api/attack", again)[2], drawn)
        # The odds before the roll alone, those the roll gives; a switch the
        # character's condition reads is accepted.
        asked = {"weapon": "Espada larga", "attacker": "brenna.char", "armor": "Malla", "db": 10, "seed": 3,
                 "nopenalty": True}
        status, _, before = self.server.json("POST", "/api/attack", dict(asked, roll=False))
        self.assertEqual(status, 200, before)
        self.assertEqual(list(before), ["odds"])
        self.assertEqual(before["odds"], self.server.json("POST", "/api/attack", dict(asked, odds=True))[2]["odds"])

    def test_bad_attacks_are_refused_naming_what_is_wrong(self):
        base = {"weapon": "Daga", "armor": "Malla", "ob": 10}
        cases = [({"weapon": "Dga"}, 400, "the nearest: Daga"), ({"armor": "Plata"}, 400, "the nearest: Placas"),
                 ({"ob": 1001}, 400, "from -1000 to 1000"), ({"ob": "10"}, 400, "whole number"),
                 ({"parry": -1}, 400, "from 0 to 1000"), ({"modifiers": [5, 2.5]}, 400, "whole number"),
                 ({"modifiers": 5}, 400, "a list"), ({"attacker": "brenna.char"}, 400, "or \"ob\""),
                 ({"skill": "Daga"}, 400, "needs \"attacker\""), ({"dice": "0"}, 400, "1 to 100"),
                 ({"dice": "50,50"}, 400, "too many"), ({"dice": "97"}, 400, "too few"),
                 ({"dice": "50", "seed": 1}, 400, "not both"), ({"odds": 1}, 400, "true or false"),
                 ({"ob": None, "attacker": "nadie.char"}, 400, "no character file"),
                 ({"ob": None, "attacker": "idris.char", "weapon": "Espada larga"}, 400, "the nearest: Daga")]
        for change, expected, words in cases:
            asked = dict(base, **change)
            if asked.get("ob", 0) is None:
                del asked["ob"]
            status, headers, body = self.server.request("POST", "/api/attack", json.dumps(asked),
                                                        {"Content-Type": "application/json"})
            self.assertjsonerror(status, headers, body, expected)
            self.assertIn(words, json.loads(body)["error"], asked)

    def test_a_roll_without_a_seed_names_the_one_drawn(self):
        _, _, treasure = self.server.json("POST", "/api/treasure", {"codes": "a"})
        _, _, again = self.server.json("POST", "/api/treasure", {"codes": "a", "seed": treasure["seed"]})
        self.assertEqual(again, treasure)
        _, _, roll = self.server.json("POST", "/api/roll", {"expr": "3d6"})
        self.assertEqual(self.server.json("POST", "/api/roll", {"expr": "3d6", "seed": roll["seed"]})[2], roll)

    def test_bad_values_are_400(self):
        for path, value in [("/api/treasure", {"codes": "aZ", "seed": 1}), ("/api/treasure", {"codes": ""}),
                            ("/api/treasure", {"codes": "a" * 101}), ("/api/treasure", {"codes": 5}),
                            ("/api/treasure", {"seed": 1}), ("/api/treasure", {"codes": "a", "seed": -1}),
                            ("/api/treasure", {"codes": "a", "seed": 4294967296}),
                            ("/api/treasure", {"codes": "a", "seed": "42"}),
                            ("/api/treasure", {"codes": "a", "seed": 1.5}), ("/api/treasure", ["a"]),
                            ("/api/roll", {"expr": "2d"}), ("/api/roll", {"expr": "d100!", "odds": True}),
                            ("/api/roll", {"expr": "1000d1000", "odds": True}),
                            ("/api/roll", {"expr": "3d6", "odds": "yes"}), ("/api/roll", {"expr": "3d6", "seed": -7}),
                            ("/api/roll", {"expr": "d6" * 200})]:
            status, headers, body = self.server.request("POST", path, json.dumps(value),
                                                        {"Content-Type": "application/json"})
            self.assertjsonerror(status, headers, body, 400)
        status, headers, body = self.server.request("POST", "/api/treasure", '{"codes": "a"}',
                                                    {"Content-Type": "text/plain"})
        self.assertjsonerror(status, headers, body, 415)
        status, headers, body = self.server.request("POST", "/api/roll", b" " * (1024 * 1024 + 1),
                                                    {"Content-Type": "application/json"})
        self.assertjsonerror(status, headers, body, 413)

    def test_check_lists_findings_without_folders(self):
        status, _, check = self.server.json("GET", "/api/check")
        self.assertEqual(status, 200)
        self.assertIn(check["status"], (0, 1))
        self.assertNotIn(self.server.folder, json.dumps(check))
        for finding in check["findings"]:
            self.assertIn(finding["severity"], ("error", "warning", "note"))


def skillcommand(*args):
    """quorlen skill --format json over the same data, run in the characters
    folder so that each file is named as the API names it."""
    run = subprocess.run([QUORLEN, "skill", "--data", os.path.abspath(DATA), "--format", "json", *args],
                         capture_output=True, timeout=30, cwd=os.path.join(DATA, "characters"))
    assert run.returncode == 0, run.stderr
    return run.stdout


class SkillTest(ServerTest):
    def skill(self, asked):
        return self.server.request("POST", "/api/skill", json.dumps(asked), {"Content-Type": "application/json"})

    def test_a_skill_roll_equals_the_command_line_byte_for_byte(self):
        party = ["brenna.char", "idris.char", "ysolde.char"]
        for asked, args in [
                ({"skill": "Trepar", "characters": ["brenna.char"], "seed": 42}, ["--seed", "42", "Trepar"]),
                ({"skill": "lengua de la COSTA", "characters": party, "difficulty": "DIFÍCIL", "modifiers": [5, -3],
                  "odds": True, "seed": 4294967295},
                 ["--difficulty", "DIFÍCIL", "--modifier", "5", "--modifier", "-3", "--odds", "--seed", "4294967295",
                  "lengua de la COSTA"]),
                ({"skill": "Trepar", "characters": ["brenna.char", "brenna.char"], "moving": True,
                  "dice": "97,20,2", "odds": True},
                 ["--moving", "--dice", "97,20,2", "--odds", "Trepar"])]:
            files = asked["characters"]
            status, _, body = self.skill(asked)
            self.assertEqual(status, 200, body)
            self.assertEqual(body, skillcommand(*args, *files), asked)

    def test_without_a_seed_one_is_drawn_and_rolls_again_alike(self):
        _, _, drawn = self.server.json("POST", "/api/skill", {"skill": "Trepar", "characters": ["brenna.char"]})
        again = self.server.json("POST", "/api/skill",
                                 {"skill": "Trepar", "characters": ["brenna.char"], "seed": drawn[0]["seed"]})[2]
        self.assertEqual(again, drawn)

    def test_the_chances_before_the_roll_are_those_of_the_roll(self):
        asked = {"skill": "Armadura", "characters": ["brenna.char", "idris.char"], "difficulty": "Ardua",
                 "moving": True, "seed": 3}
        _, _, rolled = self.server.json("POST", "/api/skill", dict(asked, odds=True))
        status, _, before = self.server.json("POST", "/api/skill", dict(asked, roll=False))
        self.assertEqual(status, 200)
        for roll, chances in zip(rolled, before):
            self.assertEqual(list(chances), ["file", "name", "skill", "bonus", "difficulty", "modifiers", "moving",
                                             "odds"])
            self.assertEqual({key: roll[key] for key in chances}, chances)
            self.assertAlmostEqual(sum(row["chance"] for row in chances["odds"]), 1)

    def test_bad_skill_requests_are_400_naming_the_nearest(self):
        one = {"skill": "Trepar", "characters": ["brenna.char"]}
        for change, said in [
                ({"skill": "Trepr"}, "the nearest: Trepar"),
                ({"characters": ["brena.char"]}, "the nearest: brenna.char"),
                ({"characters": ["../brenna.char"]}, "no character file"),
                ({"difficulty": "Imposible"}, "the difficulties: Trivial"),
                ({"dice": "97"}, "2"), ({"dice": "97,20,5"}, "2"), ({"dice": "0"}, "dice"),
                ({"dice": "50", "seed": 1}, "not both"),
                ({"skill": ""}, "skill"), ({"skill": None}, "skill"), ({"characters": []}, "characters"),
                ({"characters": "brenna.char"}, "characters"), ({"characters": [5]}, "characters"),
                ({"characters": ["brenna.char"] * 65}, "characters"),
                ({"modifiers": [1001]}, "modifiers"), ({"modifiers": [1.5]}, "modifiers"),
                ({"modifiers": "5"}, "modifiers"), ({"modifiers": [1] * 101}, "modifiers"),
                ({"moving": "yes"}, "moving"), ({"odds": 1}, "odds"), ({"roll": "no"}, "roll"),
                ({"seed": -1}, "seed"), ({"difficulty": 5}, "difficulty")]:
            status, headers, body = self.skill(dict(one, **change))
            self.assertjsonerror(status, headers, body, 400)
            self.assertIn(said, json.loads(body)["error"], change)
        status, headers, body = self.skill(["Trepar"])
        self.assertjsonerror(status, headers, body, 400)


class BothFacesTest(ServerTest):
    """The same bad request through quorlen and through the API: the same
    code's message, but for how each face spells the field."""

    extra_args = ("--log", os.path.join(os.environ.get("TMPDIR", "/tmp"), "quorlen-bothfaces-%d.log" % os.getpid()))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        if os.path.exists(cls.extra_args[1]):
            os.remove(cls.extra_args[1])

    # A field as the command line spells it, and as the API does.
    SPELLED = {"dice": "--dice", "seed": "--seed", "modifiers": "--modifier", "attacker": "--attacker", "ob": "--ob",
               "db": "--db", "parry": "--parry", "skill": "--skill", "characters": "CHARFILE", "weapon": "--weapon",
               "armor": "--armor", "difficulty": "--difficulty", "expr": "EXPR", "table": "--table",
               "column": "--column", "odds": "--odds", "codes": "CODES"}

    def cli(self, route, arguments):
        run = subprocess.run([QUORLEN, route, "--data", self.server.data, *arguments], capture_output=True,
                             timeout=30, cwd=self.server.characters, text=True)
        self.assertEqual(run.stdout, "", arguments)
        prefix = "quorlen %s: " % route
        self.assertTrue(run.stderr.startswith(prefix), run.stderr)
        # An option's value refused while the command line is parsed is followed by where the usage is.
        hint = 'Run "quorlen %s --help" for the usage.\n' % route
        told = run.stderr[len(prefix):]
        return run.returncode, (told[:-len(hint)] if told.endswith(hint) else told).rstrip("\n")

    def test_a_refusal_is_worded_alike_on_both_faces(self):
        attack = {"weapon": "Daga", "armor": "Malla"}
        skill = {"skill": "Trepar", "characters": ["brenna.char"]}
        cases = [
            ("attack", dict(attack, ob=5, dice="0"), ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--dice", "0"]),
            ("attack", dict(attack, ob=5, dice="50", seed=1),
             ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--dice", "50", "--seed", "1"]),
            ("attack", dict(attack), ["--weapon", "Daga", "--armor", "Malla"]),
            ("attack", dict(attack, ob=5, attacker="brenna.char"),
             ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--attacker", "brenna.char"]),
            ("attack", dict(attack, ob=5, skill="Daga"), ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--skill", "Daga"]),
            ("attack", dict(attack, ob=1001), ["--weapon", "Daga", "--armor", "Malla", "--ob", "1001"]),
            # A value that is no number is quoted once, a JSON text as what it says.
            ("attack", dict(attack, ob="x"), ["--weapon", "Daga", "--armor", "Malla", "--ob", "x"]),
            ("attack", dict(attack, ob=5, db="1.5"),
             ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--db", "1.5"]),
            ("attack", dict(attack, ob=5, modifiers=["x"]),
             ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--modifier", "x"]),
            ("roll", {"expr": "d100", "seed": "x"}, ["--seed", "x", "d100"]),
            ("skill", dict(skill, seed="-1"), ["--seed=-1", "Trepar", "brenna.char"]),
            ("attack", dict(attack, ob=5, parry=-1), ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--parry=-1"]),
            ("attack", dict(attack, ob=5, modifiers=[2000]),
             ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--modifier", "2000"]),
            ("attack", dict(attack, weapon="DGA", ob=5), ["--weapon", "DGA", "--armor", "Malla", "--ob", "5"]),
            ("attack", dict(attack, ob=5, dice="97"), ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--dice", "97"]),
            ("attack", dict(attack, ob=5, dice="50,50"),
             ["--weapon", "Daga", "--armor", "Malla", "--ob", "5", "--dice", "50,50"]),
            ("attack", dict(attack, weapon="x" * 201, ob=5), ["--weapon", "x" * 201, "--armor", "Malla", "--ob", "5"]),
            ("attack", dict(attack, attacker="brenna.char", skill="Trepr"),
             ["--weapon", "Daga", "--armor", "Malla", "--attacker", "brenna.char", "--skill", "Trepr"]),
            ("skill", dict(skill, dice="5", seed=1), ["--dice", "5", "--seed", "1", "Trepar", "brenna.char"]),
            ("skill", dict(skill, dice="3,40"), ["--dice", "3,40", "Trepar", "brenna.char"]),
            ("skill", dict(skill, dice="101"), ["--dice", "101", "Trepar", "brenna.char"]),
            ("skill", dict(skill, modifiers=[5, 1001]), ["--modifier", "5", "--modifier", "1001", "Trepar", "brenna.char"]),
            ("skill", dict(skill, difficulty="Imposible"), ["--difficulty", "Imposible", "Trepar", "brenna.char"]),
            ("skill", dict(skill, skill="Trepr"), ["Trepr", "brenna.char"]),
            ("skill", dict(skill, characters=["brenna.char"] * 65), ["Trepar", *["brenna.char"] * 65]),
            ("roll", {}, []),
            ("roll", {"expr": "2d"}, ["2d"]),
            ("roll", {"expr": "x" * 201}, ["x" * 201]),
            ("roll", {"expr": "d100!", "odds": True}, ["--odds", "d100!"]),
            ("roll", {"expr": "101d2", "odds": True}, ["--odds", "101d2"]),
            ("roll", {"expr": "3d6", "dice": "5"}, ["--dice", "5", "3d6"]),
            ("roll", {"expr": "d100", "dice": "5,6"}, ["--dice", "5,6", "d100"]),
            ("roll", {"expr": "d100!", "dice": "97"}, ["--dice", "97", "d100!"]),
            ("roll", {"expr": "d100", "dice": "0"}, ["--dice", "0", "d100"]),
            ("roll", {"expr": "d100", "dice": "5", "seed": 1}, ["--dice", "5", "--seed", "1", "d100"]),
            ("roll", {"expr": "2d6", "table": "tamanno"}, ["--table", "tamanno", "2d6"]),
            ("roll", {"expr": "2d6", "column": "Regio"}, ["--column", "Regio", "2d6"]),
            ("roll", {"table": "tamanno", "odds": True}, ["--odds", "--table", "tamanno"]),
            ("roll", {"table": "tipo"}, ["--table", "tipo"]),
            ("roll", {"table": "tamanno", "column": "Nada"}, ["--table", "tamanno", "--column", "Nada"]),
            ("treasure", {"codes": "az"}, ["az"]),
        ]
        for route, body, arguments in cases:
            status, headers, answer = self.server.request("POST", "/api/" + route, json.dumps(body),
                                                          {"Content-Type": "application/json"})
            self.assertjsonerror(status, headers, answer, 400)
            said = json.loads(answer)["error"]
            for field, option in self.SPELLED.items():
                said = said.replace('"%s"' % field, option)
            exit, told = self.cli(route, arguments)
            self.assertEqual(exit, 2, arguments)
            self.assertEqual(told, said, body)
        self.assertNotIn("--", json.loads(self.server.request(
            "POST", "/api/attack", json.dumps(dict(attack, ob=5, dice="0")),
            {"Content-Type": "application/json"})[2])["error"])

    def test_a_null_seed_draws_one_on_every_roll_route(self):
        for route, body in [("attack", {"weapon": "Daga", "armor": "Malla", "ob": 5}),
                            ("skill", {"skill": "Trepar", "characters": ["brenna.char"]}),
                            ("treasure", {"codes": "a"}), ("roll", {"expr": "3d6"})]:
            status, _, answer = self.server.json("POST", "/api/" + route, dict(body, seed=None))
            self.assertEqual(status, 200, (route, answer))
            seed = answer[0]["seed"] if isinstance(answer, list) else answer["seed"]
            self.assertIsInstance(seed, int, route)

    def test_the_log_holds_only_the_fields_read(self):
        body = {"weapon": "daga", "armor": "Malla", "ob": 5, "dice": "50,50", "secret": "x" * 1000, "seed": None}
        status, _, _ = self.server.json("POST", "/api/attack", dict(body, dice="50"))
        self.assertEqual(status, 200)
        with open(self.extra_args[1]) as log:
            line = json.loads(log.read().splitlines()[-1])
        self.assertEqual(json.loads(line["input"]), {"weapon": "daga", "armor": "Malla", "ob": 5, "dice": "50",
                                                     "seed": None})


class NoRulesTest(ServerTest):
    """A data folder holding the ten tables alone: no skill rolls, said so."""

    @classmethod
    def prepare(cls, server):
        shutil.rmtree(os.path.join(server.data, "maniobras"))

    def test_skill_rolls_are_refused_and_left_out_of_the_pages(self):
        status, headers, body = self.server.request(
            "POST", "/api/skill", json.dumps({"skill": "Trepar", "characters": ["brenna.char"]}),
            {"Content-Type": "application/json"})
        self.assertjsonerror(status, headers, body, 500)
        self.assertIn("maniobras/", json.loads(body)["error"])
        sheet = self.server.request("GET", "/sheet/brenna.char")[2]
        self.assertIn(b'data-total="', sheet)
        self.assertNotIn(b"rollskill", sheet)
        self.assertNotIn(b'id="skilldialog"', sheet)
        self.assertIn(b"Skill rolls cannot be made", self.server.request("GET", "/gm")[2])


class CheckTest(ServerTest):
    @classmethod
    def prepare(cls, server):
        # A word like dice in a table (a warning), and broken character files
        # where /api/characters lists none: a symlink out of the folder, a
        # dot-file and a subfolder's file.
        table = os.path.join(server.data, "tesoros", "dincomposicion.table")
        with open(table) as handle:
            text = handle.read()
        with open(table, "w") as handle:
            handle.write(text.replace("2d10_cobre", "2d10x_cobre", 1))
        broken = "Nivel=3\nStrenght=50\n"
        with open(os.path.join(server.folder, "outside.char"), "w") as outside:
            outside.write(broken)
        os.symlink(os.path.join(server.folder, "outside.char"), os.path.join(server.characters, "link.char"))
        with open(os.path.join(server.characters, ".hidden.char"), "w") as hidden:
            hidden.write(broken)
        os.mkdir(os.path.join(server.characters, "sub"))
        with open(os.path.join(server.characters, "sub", "inner.char"), "w") as inner:
            inner.write(broken)

    def test_a_warning_stays_a_warning(self):
        status, _, check = self.server.json("GET", "/api/check")
        self.assertEqual(status, 200)
        self.assertEqual(check["status"], 0)
        self.assertEqual(check["summary"], "quorlen check: no problems in the server's data folder and 3 character files, "
                                           "1 warning")
        [finding] = check["findings"]
        self.assertEqual(finding["severity"], "warning")
        self.assertEqual(finding["file"], "tesoros/dincomposicion.table")
        self.assertEqual(finding["part"], "tables")
        self.assertNotIn("line", finding)
        self.assertTrue(finding["message"].startswith('dice expression "2d10x" in "2d10x_cobre" is left as text'))
        self.assertEqual(finding["text"], "tesoros/dincomposicion.table: warning: " + finding["message"])
        self.assertEqual(check["tables"], {"problems": 0, "warnings": 1})

    def test_checks_exactly_the_listed_characters(self):
        _, _, party = self.server.json("GET", "/api/characters")
        self.assertEqual([entry["file"] for entry in party], ["brenna.char", "idris.char", "ysolde.char"])
        _, _, check = self.server.json("GET", "/api/check")
        self.assertEqual(check["characters"], {"files": 3, "checked": True, "problems": 0, "warnings": 0})
        for name in ("link.char", "outside.char", "hidden.char", "inner.char", "Strenght"):
            self.assertNotIn(name, json.dumps(check))
        # A listed file that turns broken shows with its line, under its own name.
        with open(os.path.join(self.server.characters, "idris.char"), "ab") as idris:
            idris.write(b"\n[Armas]=Fu/Ag/Fu 2/5 3 zz\n")
        _, _, check = self.server.json("GET", "/api/check")
        located = [finding for finding in check["findings"] if finding["part"] == "characters"]
        self.assertTrue(located)
        for finding in located:
            self.assertEqual(finding["file"], "idris.char")
            self.assertGreater(finding["line"], 0)
            self.assertEqual(finding["text"], "idris.char:%d:%d: %s: %s" % (
                finding["line"], finding["column"], finding["severity"], finding["message"]))

    def test_names_no_folder_and_leaves_each_message_as_found(self):
        # A key that is the server's own folder is quoted as written, and a
        # ledger that cannot be read is a problem of its own; the answer's
        # own words name files by their names and the folder as the server's.
        folder = self.server.data  # as the server was given it
        if len(folder) > 40:
            self.skipTest("the reader quotes a key of at most 40 bytes whole")
        path = os.path.join(self.server.characters, "folder.char")
        ledger = os.path.join(self.server.characters, "idris.char.log")
        with open(path, "w") as handle:
            handle.write("Nivel=3\n%s=50\n" % folder)
        os.mkdir(ledger)
        try:
            _, _, check = self.server.json("GET", "/api/check")
        finally:
            os.unlink(path)
            os.rmdir(ledger)
        quoted = [finding for finding in check["findings"] if folder in finding["message"]]
        self.assertEqual([(finding["file"], finding["line"], finding["message"]) for finding in quoted],
                         [("folder.char", 2, 'unknown key "%s": the line is ignored (a skill line belongs below a '
                                             'category line)' % folder)])
        self.assertIn({"file": "idris.char.log", "severity": "error", "part": "characters",
                       "message": "the ledger of idris.char is a folder, not a plain file",
                       "text": "idris.char.log: the ledger of idris.char is a folder, not a plain file"},
                      check["findings"])
        self.assertTrue(check["summary"].startswith("quorlen check: no problems in the tables of the server's data "
                                                    "folder, "), check["summary"])
        for finding in check["findings"]:
            if finding not in quoted:
                self.assertNotIn(self.server.folder, json.dumps(finding))


class WriteTest(ServerTest):
    def test_put_needs_a_precondition(self):
        status, headers, body = self.put("brenna.char", "Name=x\n")
        self.assertjsonerror(status, headers, body, 428)

    def test_put_with_the_current_etag_saves(self):
        etag, original = self.source("idris.char")
        changed = original.replace(b"Nivel=9", b"Nivel=10")
        status, headers, body = self.put("idris.char", changed, {"If-Match": etag})
        self.assertEqual(status, 200, body)
        self.assertNotEqual(headers["etag"], etag)
        self.assertEqual(self.server.file("idris.char"), changed)
        self.assertEqual(self.source("idris.char")[0], headers["etag"])
        # The old tag is stale now: nothing is written.
        status, headers, body = self.put("idris.char", original, {"If-Match": etag})
        self.assertjsonerror(status, headers, body, 412)
        self.assertEqual(self.server.file("idris.char"), changed)

    def test_an_edit_outside_the_server_is_never_overwritten(self):
        etag, original = self.source("ysolde.char")
        with open(os.path.join(self.server.characters, "ysolde.char"), "ab") as editor:
            editor.write(b"% added in an editor\n")
        newetag, text = self.source("ysolde.char")
        self.assertNotEqual(newetag, etag)
        self.assertTrue(text.endswith(b"% added in an editor\n"))
        status, headers, body = self.put("ysolde.char", original, {"If-Match": etag})
        self.assertjsonerror(status, headers, body, 412)
        self.assertEqual(self.server.file("ysolde.char"), text)

    def test_create_takes_if_none_match(self):
        status, headers, body = self.put("newcomer.char", "Name=Newcomer\nNivel=1\n", {"If-None-Match": "*"})
        self.assertEqual(status, 201, body)
        self.assertEqual(self.server.file("newcomer.char"), b"Name=Newcomer\nNivel=1\n")
        self.assertEqual(self.source("newcomer.char")[0], headers["etag"])
        status, headers, body = self.put("newcomer.char", "Name=Other\n", {"If-None-Match": "*"})
        self.assertjsonerror(status, headers, body, 412)
        status, headers, body = self.put("nobody.char", "Name=x\n", {"If-Match": '"00000000000000000000000000000000"'})
        self.assertjsonerror(status, headers, body, 412)
        self.assertFalse(os.path.exists(os.path.join(self.server.characters, "nobody.char")))

    def test_wrong_content_type_and_oversized_body(self):
        etag, _ = self.source("brenna.char")
        for content_type in ["application/json", "text/html", "", "application/x-www-form-urlencoded"]:
            status, headers, body = self.put("brenna.char", "Name=x\n", {"If-Match": etag}, content_type)
            self.assertjsonerror(status, headers, body, 415)
        status, headers, body = self.put("brenna.char", b"%" * (1024 * 1024 + 1), {"If-Match": etag})
        self.assertjsonerror(status, headers, body, 413)
        self.assertEqual(self.source("brenna.char")[0], etag)

    def test_concurrent_saves_of_one_file_are_serialised(self):
        etag, original = self.source("brenna.char")
        texts = [original + ("%% save %d\n" % n).encode() for n in range(16)]
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda text: self.put("brenna.char", text, {"If-Match": etag}), texts))
        statuses = sorted(answer[0] for answer in answers)
        self.assertEqual(statuses, [200] + [412] * 15)
        winner = texts[[answer[0] for answer in answers].index(200)]
        self.assertEqual(self.server.file("brenna.char"), winner)
        self.assertEqual([n for n in os.listdir(self.server.characters) if n.startswith(".")], [])


class RefusalTest(ServerTest):
    """Each refusal of the server's own, as its code, its status and its words."""

    def test_each_refusal_has_its_code_status_and_message(self):
        etag, _ = self.source("brenna.char")
        stale = '"00000000000000000000000000000000"'
        json_type = {"Content-Type": "application/json"}
        text_type = {"Content-Type": "text/plain"}
        sheet = "/api/characters/brenna.char"
        change = {"line": 1, "field": "ranks", "value": 1}
        cases = [
            ("PUT", sheet + "/source", "x", text_type, 428, "versionorcreate",
             "a change must name the version it was made against (If-Match: ETAG, or If-None-Match: * to create)"),
            ("PUT", sheet + "/source", "x", dict(text_type, **{"If-Match": etag, "If-None-Match": "*"}), 412,
             "versionsclash", "If-Match and If-None-Match: * cannot both hold: nothing was saved"),
            ("PUT", sheet + "/source", "x", dict(text_type, **{"If-Match": stale}), 412, "versionstale",
             "brenna.char changed since it was loaded: reload it, nothing was saved"),
            ("PUT", sheet + "/source", "x", dict(text_type, **{"If-None-Match": "*"}), 412, "existsalready",
             "brenna.char already exists"),
            ("PATCH", sheet, [change], json_type, 428, "versionneeded",
             "a change must name the version it was made against (If-Match: ETAG)"),
            ("PATCH", sheet, [change], dict(json_type, **{"If-Match": stale}), 412, "versionstale",
             "brenna.char changed since it was loaded: reload it, nothing was saved"),
            ("POST", sheet + "/preview", "[", json_type, 400, "notjson", "the body is not JSON"),
            ("POST", sheet + "/preview", {}, json_type, 400, "bodytype", "the body must be a list of changes"),
            ("POST", sheet + "/preview", [change] * 10001, json_type, 400, "toomanychanges",
             "at most 10000 changes at once"),
            ("POST", sheet + "/preview", [5], json_type, 400, "changeshape",
             'each change must be an object of "line", "field" and "value"'),
            ("POST", sheet + "/preview", [dict(change, line=0)], json_type, 400, "changemember",
             "a change's \"line\" must be a line number from 1"),
            ("POST", sheet + "/preview", [dict(change, value="1")], json_type, 400, "changemember",
             "a change's \"value\" must be a whole number"),
            ("GET", "/api/characters/nadie.char", None, {}, 404, "charactermissing", "no character file nadie.char"),
            ("GET", "/api/characters/.hidden.char", None, {}, 400, "notcharname",
             ".hidden.char is not a character file name (NAME.char)"),
            ("POST", "/api/characters", [], json_type, 400, "bodytype", "the body must be a JSON object"),
            ("POST", "/api/characters", {"name": 5}, json_type, 400, "badtype", '"name" must be a text'),
            ("POST", "/api/characters", {"people": "x" * 1025}, json_type, 400, "toolong",
             '"people" is longer than 1024 bytes'),
            ("POST", "/api/characters", {"dice": "5"}, json_type, 400, "notd100list",
             '"dice" must be a list of at most 64 d100s'),
            ("POST", "/api/characters", {"dice": [5, "6"]}, json_type, 400, "notd100item",
             'each die of "dice" must be a d100, 1 to 100, not "6"'),
            ("POST", "/api/characters", {"name": "Nueva", "people": "Costero", "profession": "Guardian",
                                         "dice": [50], "seed": 1}, json_type, 400, "notboth",
             'give "dice" or "seed", not both'),
            ("POST", "/api/characters", {"name": "Nueva", "people": "Costero", "profession": "Guardian",
                                         "file": "../x.char"}, json_type, 400, "notcharname",
             "../x.char is not a character file name (NAME.char)"),
            ("POST", "/api/encounters", {"nombre": "x.enc"}, json_type, 400, "missingfield", '"name" is missing'),
            ("POST", "/api/roll", {"expr": "d6"}, text_type, 415, "mediatype", "the body must be application/json"),
            ("GET", "/api/characters", "x", text_type, 415, "takesnobody", "this route takes no body"),
            ("GET", "/api/tables/nada", None, {}, 404, "notablenamed", "no table named nada"),
            ("GET", "/api/nada", None, {}, 404, "noresource", "no such page or resource"),
            ("DELETE", "/api/characters", None, {}, 405, "notallowed", "method DELETE is not allowed here"),
            ("GET", "/api/characters", None, {"Host": "elsewhere.example"}, 421, "otherhost",
             "this server does not answer for the host named in the request"),
            ("PATCH", sheet, [change], dict(json_type, Origin="http://elsewhere.example"), 403, "othersite",
             "a change must come from this server's own pages"),
        ]
        for method, path, body, headers, status, code, message in cases:
            with self.subTest(method=method, path=path, code=code):
                sent = body if body is None or isinstance(body, str) else json.dumps(body)
                got, answer, data = self.server.request(method, path, sent, headers)
                self.assertjsonerror(got, answer, data, status)
                self.assertEqual(json.loads(data), {"error": message, "code": code})
        self.assertEqual(self.source("brenna.char")[0], etag, "nothing refused was written")


def skill(sheet, name):
    return next(each for category in sheet["categories"] for each in category["skills"] if each["name"] == name)


class SheetTest(ServerTest):
    def test_sheet_is_the_commands_json_with_the_sources_etag(self):
        status, headers, body = self.server.request("GET", "/api/characters/brenna.char")
        self.assertEqual(status, 200)
        self.assertEqual(headers["etag"], self.source("brenna.char")[0])
        path = os.path.join(self.server.characters, "brenna.char")
        expected = json.loads(command("sheet", "--format", "json", path))
        self.assertEqual(json.loads(body), dict(expected, file="brenna.char"))

    def test_patch_changes_only_the_numbers_named(self):
        etag, original = self.source("idris.char")
        _, _, sheet = self.server.json("GET", "/api/characters/idris.char")
        target = sheet["categories"][1]["skills"][0]
        stat = sheet["stats"][0]
        changes = [{"line": target["line"], "field": "ranks", "value": target["ranks"] + 3},
                   {"line": stat["line"], "field": "addbonus2", "value": -7}]
        status, _, preview = self.server.json("POST", "/api/characters/idris.char/preview", changes)
        self.assertEqual(status, 200)
        self.assertEqual(self.server.file("idris.char"), original)
        status, headers, saved = self.server.json("PATCH", "/api/characters/idris.char", changes, {"If-Match": etag})
        self.assertEqual(status, 200, saved)
        self.assertEqual(saved, preview)
        self.assertEqual(headers["etag"], self.source("idris.char")[0])
        self.assertEqual(skill(saved, target["name"])["ranks"], target["ranks"] + 3)
        self.assertNotEqual(skill(saved, target["name"])["totalbonus"], target["totalbonus"])
        before, after = original.split(b"\n"), self.server.file("idris.char").split(b"\n")
        self.assertEqual(len(before), len(after))
        differing = [n + 1 for n, (old, new) in enumerate(zip(before, after)) if old != new]
        self.assertEqual(differing, sorted({target["line"], stat["line"]}))
        # The tag of before the save is stale now; a change without one is refused.
        for headers, expected in [({"If-Match": etag}, 412), ({}, 428)]:
            status, answer, body = self.server.request("PATCH", "/api/characters/idris.char", json.dumps(changes),
                                                       dict(headers, **{"Content-Type": "application/json"}))
            self.assertjsonerror(status, answer, body, expected)

    def test_patch_refuses_what_it_cannot_change(self):
        etag, original = self.source("brenna.char")
        for change in [{"line": 1, "field": "ranks", "value": 1}, {"line": 35, "field": "totalbonus", "value": 1},
                       {"line": 35, "field": "ranks", "value": 1001}, {"line": 30, "field": "ranks", "value": 2},
                       {"line": 9999, "field": "ranks", "value": 1}]:
            status, headers, body = self.server.request("PATCH", "/api/characters/brenna.char", json.dumps([change]),
                                                        {"If-Match": etag, "Content-Type": "application/json"})
            self.assertjsonerror(status, headers, body, 400)
        self.assertEqual(self.server.file("brenna.char"), original)


class TokenTest(ServerTest):
    @classmethod
    def setUpClass(cls):
        cls.tokenfolder = __import__("tempfile").mkdtemp(prefix="quorlen-token-")
        cls.tokenpath = os.path.join(cls.tokenfolder, "token")
        with open(cls.tokenpath, "w") as handle:
            handle.write("s3cret-token\n")
        cls.extra_args = ("--token-file", cls.tokenpath)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        __import__("shutil").rmtree(cls.tokenfolder)

    def test_writes_need_the_token_reads_do_not(self):
        etag, original = self.source("brenna.char")
        for authorization in [None, "Bearer wrong", "Bearer s3cret-toke", "Bearer s3cret-token2", "s3cret-token",
                              "Basic s3cret-token", "Bearer "]:
            headers = {"If-Match": etag}
            if authorization is not None:
                headers["Authorization"] = authorization
            status, answer, body = self.put("brenna.char", original + b"% x\n", headers)
            self.assertjsonerror(status, answer, body, 401)
            self.assertEqual(answer.get("www-authenticate"), "Bearer")
        self.assertEqual(self.server.file("brenna.char"), original)
        status, _, _ = self.put("brenna.char", original + b"% x\n",
                                {"If-Match": etag, "Authorization": "Bearer s3cret-token"})
        self.assertEqual(status, 200)
        self.assertNotIn("s3cret-token", self.server.stdout())


class StartTest(unittest.TestCase):
    def run_serve(self, *args, timeout=10):
        return subprocess.run([QUORLEN, "serve", "--data", DATA, *args], capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)

    def test_port_in_use_is_a_clear_error(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen(1)
            port = taken.getsockname()[1]
            run = self.run_serve("--listen", "127.0.0.1:%d" % port)
        self.assertEqual(run.returncode, 2)
        self.assertIn("127.0.0.1:%d" % port, run.stderr)
        self.assertIn("in use", run.stderr)

    def test_port_of_another_server_is_in_use(self):
        with Server(QUORLEN, DATA) as first:
            run = self.run_serve("--listen", "127.0.0.1:%d" % first.port)
        self.assertEqual(run.returncode, 2, run.stdout)
        self.assertIn("in use", run.stderr)

    def test_bad_listen_address_and_token_file(self):
        for listen in ["8080", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:-1", "::1:80", "127.0.0.1:80x"]:
            run = self.run_serve("--listen", listen)
            self.assertEqual(run.returncode, 2, listen)
            self.assertIn("--listen", run.stderr)
        run = self.run_serve("--token-file", "/nonexistent/token")
        self.assertEqual(run.returncode, 2)
        self.assertIn("token", run.stderr)

    def test_a_free_port_and_a_clean_stop(self):
        with Server(QUORLEN, DATA) as server:
            self.assertGreater(server.port, 0)
            self.assertEqual(server.request("GET", "/")[0], 200)
            self.assertEqual(server.stop(), 0)
            self.assertIn("stopped", server.stdout())

    def test_beyond_loopback_a_token_is_generated_and_printed(self):
        # Bound to every address for a moment; no request is sent to it.
        process = subprocess.Popen([QUORLEN, "serve", "--data", DATA, "--listen", "0.0.0.0:0"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   stdin=subprocess.DEVNULL)
        try:
            lines = [process.stdout.readline() for _ in range(3)]
        finally:
            process.terminate()
            process.wait(10)
        token = re.search(r"token for saving sheets \(shown only now\): ([0-9a-f]{32})", lines[0])
        self.assertTrue(token, lines)
        port = re.search(r"open http://0\.0\.0\.0:(\d+)/#token=" + token.group(1), "".join(lines))
        self.assertTrue(port, lines)


if __name__ == "__main__":
    unittest.main()
