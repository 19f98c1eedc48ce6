"""quorlen serve with keys required: what each key may open, over the
routes (no key, a revoked key, the token, the game master's key, a player's
own character and another's), the link that sets the key's cookie, a
revoke that ends a key on the running server, and the slowing of failed
keys per address."""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

QUORLEN = os.environ["QUORLEN"]
DATA = os.environ["QUORLEN_DATA"]


def keys(server, *arguments):
    run = subprocess.run([QUORLEN, "keys", "--characters", server.characters, "--format", "json", *arguments],
                         capture_output=True, text=True, check=True)
    return json.loads(run.stdout)


class KeyedStream:
    """GET /api/events with a key (and a Last-Event-ID), its bytes kept."""

    def __init__(self, port, key, resume=""):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=5)
        resume = "Last-Event-ID: %s\r\n" % resume if resume else ""
        self.socket.sendall(("GET /api/events HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer %s\r\n%s\r\n"
                             % (key, resume)).encode())
        self.got = b""
        while b": stream open" not in self.got:
            self.got += self.socket.recv(65536)

    def eventnames(self, seconds):
        """The names of the events the stream carried, waiting up to seconds for more."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.socket.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                self.got += self.socket.recv(65536)
            except socket.timeout:
                break
        return [line[7:] for line in self.got.decode().split("\n") if line.startswith("event: ")]

    def events(self, seconds):
        """The (name, data) of the events the stream carried, waiting up to seconds for more."""
        self.eventnames(seconds)
        found = []
        for block in self.got.decode().split("\n\n"):
            fields = dict(line.split(": ", 1) for line in block.split("\n") if ": " in line and line[0] != ":")
            if "event" in fields:
                found.append((fields["event"], json.loads(fields["data"])))
        return found

    def closed(self, seconds):
        """Whether the server closed the stream within seconds."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.socket.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                if self.socket.recv(65536) == b"":
                    return True
            except socket.timeout:
                return False
        return False

    def close(self):
        self.socket.close()


class KeysTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tokenfile = tempfile.NamedTemporaryFile("w", suffix=".token", delete=False)
        cls.tokenfile.write("s3cret-token\n")
        cls.tokenfile.close()
        cls.made = {}

        def prepare(server):
            cls.made["gm"] = keys(server, "gm")["key"]
            cls.made["brenna"] = keys(server, "add", "brenna.char")["key"]
            cls.made["idris"] = keys(server, "add", "idris.char")["key"]
            cls.made["revoked"] = keys(server, "add", "ysolde.char")["key"]
            keys(server, "revoke", "ysolde.char")

        cls.server = Server(QUORLEN, DATA, extra_args=("--require-keys", "--token-file", cls.tokenfile.name),
                            prepare=prepare)

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        os.unlink(cls.tokenfile.name)

    def status(self, who, method, path, body=None):
        headers = {}
        if who is not None:
            headers["Authorization"] = "Bearer " + (self.made.get(who) or who)
        if body is not None:
            headers["Content-Type"] = "application/json"
            body = json.dumps(body)
        return self.server.request(method, path, body, headers)[0]

    def test_each_key_opens_what_its_role_may(self):
        roll = {"expr": "1d10", "seed": 3}
        cases = [
            # who, method, path, body, status
            (None, "GET", "/", None, 401),
            (None, "GET", "/api/characters", None, 401),
            ("revoked", "GET", "/", None, 401),
            ("revoked", "GET", "/sheet/ysolde.char", None, 401),
            ("s3cret-token", "GET", "/gm", None, 200),
            ("gm", "GET", "/gm", None, 200),
            ("gm", "GET", "/api/encounters", None, 200),
            ("gm", "GET", "/api/characters/idris.char", None, 200),
            ("gm", "GET", "/api/check", None, 200),
            ("brenna", "GET", "/", None, 200),
            ("brenna", "GET", "/api/characters", None, 200),
            ("brenna", "GET", "/sheet/brenna.char", None, 200),
            ("brenna", "GET", "/api/characters/brenna.char", None, 200),
            ("brenna", "GET", "/api/characters/brenna.char/development", None, 200),
            ("brenna", "POST", "/api/roll", roll, 200),
            ("brenna", "GET", "/sheet/idris.char", None, 403),
            ("brenna", "GET", "/api/characters/idris.char", None, 403),
            ("brenna", "PATCH", "/api/characters/idris.char", [], 403),
            ("brenna", "POST", "/api/characters/idris.char/development", {"action": "undo"}, 403),
            ("idris", "GET", "/api/characters/brenna.char/source", None, 403),
            ("brenna", "GET", "/gm", None, 403),
            ("brenna", "GET", "/encounter/a.enc", None, 403),
            ("brenna", "GET", "/api/encounters", None, 403),
            ("brenna", "POST", "/api/encounters", {"name": "a.enc"}, 403),
            ("brenna", "POST", "/api/encounters/a.enc/simulate", {"fights": 10}, 403),
            ("brenna", "POST", "/api/treasure", {"codes": "A"}, 403),
            ("brenna", "GET", "/encounter/a.enc/view", None, 404),
            # A player's rolls name its own character alone.
            ("brenna", "POST", "/api/skill", {"skill": "Trepar", "characters": ["brenna.char"], "seed": 1}, 200),
            ("brenna", "POST", "/api/skill", {"skill": "Percepcion", "characters": ["brenna.char", "idris.char"]}, 403),
            ("idris", "POST", "/api/skill", {"skill": "Trepar", "characters": ["brenna.char"], "roll": False}, 403),
            ("brenna", "POST", "/api/attack", {"weapon": "daga", "armor": "cuero", "attacker": "idris.char"}, 403),
            ("brenna", "POST", "/api/attack", {"weapon": "daga", "armor": "cuero", "ob": 40, "seed": 2}, 200),
            ("gm", "POST", "/api/skill", {"skill": "Percepcion", "characters": ["brenna.char", "idris.char"]}, 200),
            ("brenna", "POST", "/api/roll", dict(roll, visibility="secret"), 400),
            ("brenna", "POST", "/api/roll", dict(roll, visibility=None), 200),
        ]
        for who, method, path, body, expected in cases:
            with self.subTest(who=who, method=method, path=path):
                self.assertEqual(self.status(who, method, path, body), expected)

    def test_a_page_without_a_key_says_how_to_join(self):
        status, headers, body = self.server.request("GET", "/sheet/brenna.char")
        self.assertEqual(status, 401)
        self.assertIn("text/html", headers["content-type"])
        self.assertIn(b"quorlen keys add", body)
        # Its stylesheet needs no key either.
        stylesheet = re.search(rb'href="(/static/[^"]+\.css)"', body)
        self.assertTrue(stylesheet, body)
        self.assertEqual(self.server.request("GET", stylesheet.group(1).decode())[0], 200)

    def test_the_link_sets_the_cookie_and_lands_on_the_role_s_page(self):
        for who, landing in (("brenna", "/sheet/brenna.char"), ("gm", "/gm")):
            status, headers, _ = self.server.request("GET", "/k/" + self.made[who])
            self.assertEqual(status, 303)
            self.assertEqual(headers["location"], landing)
            cookie = headers["set-cookie"]
            for part in ("HttpOnly", "SameSite=Strict", "Path=/"):
                self.assertIn(part, cookie)
            value = cookie.split(";")[0]
            self.assertEqual(self.server.request("GET", landing, headers={"Cookie": value})[0], 200)
        self.assertEqual(self.server.request("GET", "/k/" + self.made["revoked"])[0], 404)

    def test_a_player_s_stream_carries_no_encounter_state(self):
        gm = KeyedStream(self.server.port, self.made["gm"])
        player = KeyedStream(self.server.port, self.made["brenna"])
        try:
            self.assertEqual(self.status("gm", "POST", "/api/encounters", {"name": "fight.enc"}), 201)
            self.assertEqual(self.status("brenna", "POST", "/api/roll", {"expr": "1d6"}), 200)
            self.assertIn("encounter", gm.eventnames(1))
            names = player.eventnames(0.5)
            self.assertNotIn("encounter", names)
            self.assertIn("roll", names)
            # A stream that resumes is replayed the same way.
            late = KeyedStream(self.server.port, self.made["brenna"], resume="0")
            replayed = late.eventnames(0.3)
            self.assertIn("roll", replayed)
            self.assertNotIn("encounter", replayed)
            late.close()
        finally:
            gm.close()
            player.close()


    def test_a_stream_carries_a_roll_as_its_visibility_lets_it(self):
        # roller, visibility: what the game master's, Brenna's and Idris's
        # streams get of the roll ("full" the result, "rolled" only that it
        # was rolled, None nothing), and what the roller's answer holds.
        cases = [
            ("brenna", "all", "full", "full", "full"),
            ("brenna", "self", "full", "full", None),
            ("brenna", "blind", "full", "rolled", None),
            ("brenna", "gm", "full", None, None),
            ("gm", "all", "full", "full", "full"),
            ("gm", "gm", "full", None, None),
            ("gm", "blind", "full", None, None),
            ("gm", "self", "full", None, None),
        ]
        for roller, visibility, *seen in cases:
            with self.subTest(roller=roller, visibility=visibility):
                streams = [KeyedStream(self.server.port, self.made[who]) for who in ("gm", "brenna", "idris")]
                for stream in streams:  # the replay of the rolls before
                    stream.eventnames(0.2)
                    stream.got = b""
                try:
                    body = json.dumps({"expr": "1d100", "seed": 77, "visibility": visibility})
                    headers = {"Authorization": "Bearer " + self.made[roller], "Content-Type": "application/json"}
                    status, _, answer = self.server.request("POST", "/api/roll", body, headers)
                    self.assertEqual(status, 200)
                    answer = json.loads(answer)
                    self.assertEqual("rolls" in answer, seen[1 if roller == "brenna" else 0] == "full")
                    for stream, expected in zip(streams, seen):
                        rolls = [data for name, data in stream.events(0.4) if name == "roll"]
                        got = None if not rolls else "full" if "answer" in rolls[-1] else "rolled"
                        self.assertEqual(got, expected)
                        self.assertLessEqual(len(rolls), 1)
                        for data in rolls:
                            self.assertEqual(data["visibility"], visibility)
                            self.assertEqual(data["by"], None if roller == "gm" else roller + ".char")
                finally:
                    for stream in streams:
                        stream.close()
        # A new page's replay is filtered the same way: Idris's holds no
        # secret roll at all, Brenna's her blind roll without its result.
        replayed = [data for name, data in KeyedStream(self.server.port, self.made["idris"]).events(0.3)
                    if name == "roll"]
        self.assertTrue(replayed)
        self.assertTrue(all(data["visibility"] == "all" for data in replayed))
        replayed = [data for name, data in KeyedStream(self.server.port, self.made["brenna"]).events(0.3)
                    if name == "roll" and data["visibility"] == "blind"]
        self.assertTrue(replayed)
        self.assertTrue(all("answer" not in data and data["hidden"] for data in replayed))

    def test_the_game_master_makes_and_ends_players_links(self):
        def ask(who, method, path, body=None):
            headers = {"Authorization": "Bearer " + self.made[who], "Host": "localhost:8080"}
            if body is not None:
                headers["Content-Type"] = "application/json"
                body = json.dumps(body)
            status, _, answer = self.server.request(method, path, body, headers)
            return status, json.loads(answer)

        self.assertEqual(ask("brenna", "POST", "/api/keys", {"character": "ysolde.char"})[0], 403)
        self.assertEqual(ask("brenna", "GET", "/api/keys")[0], 403)
        status, made = ask("gm", "POST", "/api/keys", {"character": "ysolde.char"})
        self.assertEqual(status, 201, made)
        self.assertEqual((made["role"], made["character"]), ("player", "ysolde.char"))
        self.assertEqual(made["link"], "http://localhost:8080" + made["path"])
        svg = ElementTree.fromstring(made["qr"])
        self.assertTrue(svg.tag.endswith("svg") and svg.get("role") == "img" and svg.get("aria-label"))
        # The key is shown once: asked again it is refused, unless renewed.
        status, refused = ask("gm", "POST", "/api/keys", {"character": "ysolde.char"})
        self.assertEqual((status, refused["code"]), (409, "keyexists"))
        status, renewed = ask("gm", "POST", "/api/keys", {"character": "ysolde.char", "renew": True})
        self.assertEqual(status, 201)
        self.assertNotEqual(renewed["key"], made["key"])
        self.assertEqual(self.status(made["key"], "GET", "/sheet/ysolde.char"), 401)
        listed = ask("gm", "GET", "/api/keys")[1]
        self.assertIn({"role": "player", "character": "ysolde.char", "key": None, "path": None}, listed)
        self.assertTrue(all(each["key"] is None for each in listed))
        # Ended from the page, the key's open stream closes at once.
        stream = KeyedStream(self.server.port, renewed["key"])
        status, ended = ask("gm", "DELETE", "/api/keys/ysolde.char")
        self.assertEqual((status, ended["key"]), (200, None))
        self.assertTrue(stream.closed(2))
        stream.close()
        self.assertEqual(ask("gm", "DELETE", "/api/keys/ysolde.char")[1]["code"], "nokey")
        for body in ({}, {"character": "../keys"}, {"character": 7}):
            self.assertEqual(ask("gm", "POST", "/api/keys", body)[0], 400, body)

    def test_the_feed_names_an_encounter_s_attacker_and_target(self):
        player = KeyedStream(self.server.port, self.made["brenna"])
        try:
            self.assertEqual(self.status("gm", "POST", "/api/encounters", {"name": "feed.enc"}), 201)
            for action in ({"action": "add", "character": "brenna.char"},
                           {"action": "add", "creature": "lobo de la estepa"},
                           {"action": "attack", "attacker": "brenna", "target": "lobo-de-la-estepa-1", "seed": 4}):
                self.assertEqual(self.status("gm", "POST", "/api/encounters/feed.enc/actions", action), 200)
            feed = [data["feed"] for name, data in player.events(0.5) if name == "feed"]
            self.assertEqual([entry["action"] for entry in feed if "action" in entry], ["add", "add", "attack"])
            attack = feed[-1]
            self.assertEqual((attack["kind"], attack["encounter"], attack["by"]), ("encounter", "feed.enc", None))
            self.assertRegex(attack["line"], r"^Brenna Punta-Gris attacks Lobo de la estepa.* with ")
            # An action of the command line beside the server joins the feed too.
            subprocess.run([QUORLEN, "encounter", "damage", os.path.join(self.server.data, "encounters", "feed.enc"),
                            "--data", self.server.data, "brenna", "--hits", "3"],
                           cwd=self.server.data, capture_output=True, check=True)
            later = [data["feed"] for name, data in player.events(2) if name == "feed"]
            self.assertEqual(len(later), len(feed) + 1, later)
            self.assertEqual((later[-1]["action"], later[-1]["encounter"]), ("damage", "feed.enc"))
            self.assertRegex(later[-1]["line"], r"^Brenna Punta-Gris: .*3 hits")
        finally:
            player.close()


class RevokeAndSlowingTest(unittest.TestCase):
    def test_revoke_ends_a_key_at_once_and_wrong_keys_are_slowed(self):
        made = {}

        def prepare(server):
            made["kara"] = keys(server, "add", "brenna.char")["key"]

        with Server(QUORLEN, DATA, extra_args=("--require-keys",), prepare=prepare) as server:
            bearer = {"Authorization": "Bearer " + made["kara"]}
            self.assertEqual(server.request("GET", "/sheet/brenna.char", headers=bearer)[0], 200)
            stream = KeyedStream(server.port, made["kara"])
            keys(server, "revoke", "brenna.char")
            # Its open stream ends at once, before any request of its own.
            self.assertTrue(stream.closed(2))
            stream.close()
            self.assertEqual(server.request("GET", "/sheet/brenna.char", headers=bearer)[0], 401)

            # The revoked key counted once; nine more wrong keys, then 429.
            wrong = {"Authorization": "Bearer " + "0" * 32}
            statuses = [server.request("GET", "/", headers=wrong)[0] for _ in range(10)]
            self.assertEqual(statuses, [401] * 9 + [429])
            self.assertEqual(server.request("GET", "/k/" + "1" * 32)[0], 429)


if __name__ == "__main__":
    unittest.main()
