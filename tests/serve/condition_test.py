"""A character's condition through the command line and the API alike: a
character hurt in one encounter starts the next one hurt, an undo in the
encounter gives it back, quorlen heal and POST .../condition heal alike and
never above the maximum, dead is lifted by --all alone, skill rolls and
attacks take the penalty (not with --no-penalty), a change beside the
server is announced, and kill -9 of a condition write leaves the log and
the encounter agreeing.
Run: QUORLEN=build/bin/quorlen QUORLEN_DATA=data python3 condition_test.py"""

import json
import os
import random
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402
from events_test import Stream  # noqa: E402
from faults_test import STRACE, killtraced, traceechild, traced  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
BRENNA = "/api/characters/brenna.char/condition"
MAXHITS = 57


def fileless(condition):
    """A condition without its "file", which each face names its own way."""
    return {key: value for key, value in condition.items() if key != "file"}


class ConditionTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(QUORLEN, DATA)
        self.addCleanup(self.server.close)

    def run_quorlen(self, *arguments, status=0):
        run = subprocess.run([QUORLEN, *arguments], cwd=self.server.data, capture_output=True, text=True)
        self.assertEqual(run.returncode, status, run.stderr)
        return json.loads(run.stdout) if status == 0 and "json" in arguments else run

    def encounter(self, action, name, *arguments):
        return self.run_quorlen("encounter", action, os.path.join("encounters", name), "--format", "json",
                                *arguments)

    def condition(self, character="brenna"):
        shown = self.run_quorlen("condition", f"characters/{character}.char", "--format", "json")
        code, _, answered = self.server.json("GET", f"/api/characters/{character}.char/condition")
        self.assertEqual(code, 200, answered)
        self.assertEqual(fileless(shown[0]), fileless(answered))
        return answered

    def act(self, name, action):
        code, _, answer = self.server.json("POST", f"/api/encounters/{name}/actions", action)
        self.assertEqual(code, 200, answer)
        return answer

    def test_fights_carry_the_condition_and_undo_gives_it_back(self):
        self.assertEqual(self.server.json("POST", "/api/encounters", {"name": "a.enc"})[0], 201)
        self.act("a.enc", {"action": "add", "character": "brenna.char"})
        self.act("a.enc", {"action": "damage", "id": "brenna", "hits": 20, "bleed": 3, "penalty": -10})
        hurt = {"hits": MAXHITS - 20, "penalty": -10, "out": False, "dead": False,
                "conditions": [{"kind": "bleed", "rounds": None, "amount": 3},
                               {"kind": "penalty", "rounds": None, "amount": -10}]}
        self.assertEqual(self.condition(), {**self.condition(), **hurt})
        # The next fight, kept by the command line, starts her hurt; its round's end bleeds her.
        self.encounter("new", "b.enc")
        added = self.encounter("add", "b.enc", "--character", "characters/brenna.char")
        self.assertEqual(added["state"]["combatants"][0]["hits"], MAXHITS - 20)
        steps = [(lambda: self.encounter("next", "b.enc", "--round"), MAXHITS - 23, 2),
                 (lambda: self.encounter("undo", "b.enc"), MAXHITS - 20, 2),
                 (lambda: self.act("a.enc", {"action": "undo"}), MAXHITS, 0)]
        for step, hits, conditions in steps:
            step()
            now = self.condition()
            self.assertEqual((now["hits"], len(now["conditions"])), (hits, conditions), now)
        # A creature's wounds stay in the encounter.
        self.act("a.enc", {"action": "add", "creature": "Troll de las cuevas"})
        self.act("a.enc", {"action": "damage", "id": "troll-de-las-cuevas-1", "hits": 30})
        self.assertEqual(sorted(os.listdir(self.server.characters)),
                         sorted(os.listdir(os.path.join(DATA, "characters")) + ["brenna.char.cond"]))

    def test_heal_each_option_alike_on_both_faces(self):
        # Two copies of one character, hurt alike: one healed by the command line, one by the API.
        shutil.copy(os.path.join(self.server.characters, "brenna.char"),
                    os.path.join(self.server.characters, "gemela.char"))
        self.encounter("new", "c.enc")
        for character, id in (("brenna", "brenna"), ("gemela", "gemela")):
            self.encounter("add", "c.enc", "--character", f"characters/{character}.char")
            self.encounter("damage", "c.enc", id, "--hits", str(MAXHITS + 3), "--stun", "2", "--bleed", "2",
                           "--penalty", "-10")
        steps = [  # the heal, as options and as JSON; the HTTP status; the hits and kinds after
            (["--wake"], {"wake": True}, 409, -3, {"stun", "bleed", "penalty"}),
            (["--hits", "10", "--wake"], {"hits": 10, "wake": True}, 200, 7, {"stun", "bleed", "penalty"}),
            (["--clear", "stun", "--clear", "bleed"], {"clear": ["stun", "bleed"]}, 200, 7, {"penalty"}),
            (["--hits", "1000"], {"hits": 1000}, 200, MAXHITS, {"penalty"}),
            ([], {}, 400, MAXHITS, {"penalty"}),
            (["--all"], {"all": True}, 200, MAXHITS, set()),
        ]
        for options, body, status, hits, kinds in steps:
            with self.subTest(options=options):
                self.run_quorlen("heal", "characters/brenna.char", *options, status=0 if status == 200 else 2)
                code, _, answer = self.server.json("POST", "/api/characters/gemela.char/condition", body)
                self.assertEqual(code, status, answer)
                for character in ("brenna", "gemela"):
                    now = self.condition(character)
                    self.assertEqual((now["hits"], {each["kind"] for each in now["conditions"]}), (hits, kinds))
                self.assertEqual(fileless(self.condition("brenna")),
                                 {**fileless(self.condition("gemela")), "name": self.condition("brenna")["name"]})

    def test_dead_is_lifted_by_all_alone(self):
        self.encounter("new", "d.enc")
        self.encounter("add", "d.enc", "--character", "characters/brenna.char")
        self.encounter("damage", "d.enc", "brenna", "--hits", str(MAXHITS * 2))
        self.assertTrue(self.condition()["dead"])
        refused = self.run_quorlen("heal", "characters/brenna.char", "--hits", "100", status=2)
        self.assertIn("--all", refused.stderr)
        code, _, answer = self.server.json("POST", BRENNA, {"hits": 100})
        self.assertEqual(code, 409, answer)
        self.assertTrue(self.condition()["dead"])
        self.run_quorlen("heal", "characters/brenna.char", "--all", "--format", "json")
        self.assertEqual((self.condition()["dead"], self.condition()["hits"]), (False, MAXHITS))

    def test_rolls_take_the_penalty(self):
        self.encounter("new", "e.enc")
        self.encounter("add", "e.enc", "--character", "characters/brenna.char")
        self.encounter("damage", "e.enc", "brenna", "--penalty", "-15")
        attack = ["--weapon", "Espada larga", "--armor", "Ninguna", "--seed", "4"]
        rolls = [  # command line, API route and body
            (["skill", "Trepar", "characters/brenna.char", "--seed", "3"], "/api/skill",
             {"skill": "Trepar", "characters": ["brenna.char"], "seed": 3}),
            (["attack", "--attacker", "characters/brenna.char", *attack], "/api/attack",
             {"attacker": "brenna.char", "weapon": "Espada larga", "armor": "Ninguna", "seed": 4}),
        ]
        for arguments, route, body in rolls:
            with self.subTest(roll=arguments[0]):
                taken = self.run_quorlen(*arguments, "--format", "json")
                plain = self.run_quorlen(*arguments, "--no-penalty", "--format", "json")
                taken, plain = (taken[0], plain[0]) if isinstance(taken, list) else (taken, plain)
                self.assertEqual(taken["penalty"], -15)
                self.assertNotIn("penalty", plain)
                self.assertEqual(taken["total"], plain["total"] - 15)
                code, _, answer = self.server.json("POST", route, body)
                self.assertEqual(code, 200, answer)
                answer = answer[0] if isinstance(answer, list) else answer
                self.assertEqual(fileless(answer), fileless(taken))
                code, _, answer = self.server.json("POST", route, {**body, "nopenalty": True})
                answer = answer[0] if isinstance(answer, list) else answer
                self.assertEqual(fileless(answer), fileless(plain))
                text = self.run_quorlen(*arguments).stdout
                self.assertIn("penalty -15", text)
                self.assertIn(" - 15 = ", text)

    def test_a_heal_beside_the_server_is_announced(self):
        stream = Stream(self.server.port)
        self.addCleanup(stream.socket.close)
        self.encounter("new", "f.enc")
        self.encounter("add", "f.enc", "--character", "characters/brenna.char")
        self.encounter("damage", "f.enc", "brenna", "--hits", "9")
        self.run_quorlen("heal", "characters/brenna.char", "--hits", "4", "--format", "json")
        conditions = lambda: [each["data"] for each in stream.events if each["event"] == "condition"]  # noqa: E731
        stream.until(lambda: any(each["condition"]["hits"] == MAXHITS - 5 for each in conditions()), 5)
        self.assertEqual(conditions()[-1]["file"], "brenna.char")
        code, _, healed = self.server.json("POST", BRENNA, {"all": True})
        stream.until(lambda: conditions()[-1]["condition"] == healed, 5)
        # A heal through the API is an entry of the table's feed, by name.
        feed = lambda: [each["data"]["feed"] for each in stream.events if each["event"] == "feed"]  # noqa: E731
        stream.until(lambda: any(entry["kind"] == "condition" for entry in feed()), 5)
        entry = [entry for entry in feed() if entry["kind"] == "condition"][-1]
        self.assertEqual((entry["file"], entry["line"].split("\n")[0]), ("brenna.char", healed["name"] + " is healed"))


@unittest.skipUnless(STRACE, "strace is not installed")
class ConditionKillTest(unittest.TestCase):
    """Damage of a character in an encounter, its writes widened by strace
    and killed at a random instant: the condition and the encounter agree
    on her hits every time, and both read without a fault."""

    def test_kill_during_a_condition_write(self):
        server = Server(QUORLEN, DATA)
        self.addCleanup(server.close)
        enc = os.path.join("encounters", "k.enc")

        def quorlen(*arguments):
            return subprocess.run([QUORLEN, *arguments], cwd=server.data, capture_output=True, text=True)

        self.assertEqual(quorlen("encounter", "new", enc).returncode, 0)
        self.assertEqual(quorlen("encounter", "add", enc, "--character", "characters/brenna.char").returncode, 0)
        rng = random.Random(int(os.environ.get("SEED", "29")))
        for round in range(6):
            syscall = ["write", "fsync"][round % 2]
            tracer = subprocess.Popen(traced(syscall, [QUORLEN, "encounter", "damage", enc, "brenna", "--hits", "1"]),
                                      cwd=server.data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            child = traceechild(tracer)
            time.sleep(rng.uniform(0.05, 2.5))
            killtraced(tracer, child)
            shown = quorlen("encounter", "show", enc, "--format", "json")
            self.assertEqual(shown.returncode, 0, shown.stderr)
            fighting = json.loads(shown.stdout)["combatants"][0]["hits"]
            kept = quorlen("condition", "characters/brenna.char", "--format", "json")
            self.assertEqual(kept.returncode, 0, kept.stderr)
            self.assertEqual(json.loads(kept.stdout)[0]["hits"], fighting, f"round {round}")
            # The next change settles what the kill left and goes on.
            self.assertEqual(quorlen("encounter", "damage", enc, "brenna", "--hits", "1").returncode, 0)
            self.assertEqual(json.loads(quorlen("condition", "characters/brenna.char", "--format",
                                                "json").stdout)[0]["hits"], fighting - 1)


if __name__ == "__main__":
    unittest.main()
