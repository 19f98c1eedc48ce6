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


class RevokeAndSlowingTest(unittest.TestCase):
    def test_revoke_ends_a_key_at_once_and_wrong_keys_are_slowed(self):
        made = {}

        def prepare(server):
            made["kara"] = keys(server, "add", "brenna.char")["key"]

        with Server(QUORLEN, DATA, extra_args=("--require-keys",), prepare=prepare) as server:
            bearer = {"Authorization": "Bearer " + made["kara"]}
            self.assertEqual(server.request("GET", "/sheet/brenna.char", headers=bearer)[0], 200)
            keys(server, "revoke", "brenna.char")
            self.assertEqual(server.request("GET", "/sheet/brenna.char", headers=bearer)[0], 401)

            # The revoked key counted once; nine more wrong keys, then 429.
            wrong = {"Authorization": "Bearer " + "0" * 32}
            statuses = [server.request("GET", "/", headers=wrong)[0] for _ in range(10)]
            self.assertEqual(statuses, [401] * 9 + [429])
            self.assertEqual(server.request("GET", "/k/" + "1" * 32)[0], 429)


if __name__ == "__main__":
    unittest.main()
