"""Bad requests: malformed request lines and headers, oversized and lying
bodies, malformed JSON and values, and 10,000 random byte strings sent as
requests. The server must answer each with an error or close the
connection, and still answer a plain request afterwards."""

import concurrent.futures
import json
import os
import random
import re
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import SharedServerTest  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
RANDOMREQUESTS = 10000


def raw(port, data, timeout=5.0):
    """Sends bytes on a fresh connection, closes the sending side, returns
    what came back until the server closed (or the time ran out)."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        try:
            connection.sendall(data)
            connection.shutdown(socket.SHUT_WR)
        except OSError:
            pass  # the server may close first
        answer = b""
        try:
            while True:
                part = connection.recv(65536)
                if not part:
                    break
                answer += part
        except (socket.timeout, ConnectionResetError):
            pass
        return answer


def answer_to(port, data, timeout=5.0):
    """Sends bytes on a fresh connection and returns the one answer that
    comes back, read to the end of its body (b"" when the server closed
    without one). The sending side stays open: a half-closed connection
    gets no answer from the HTTP library."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        try:
            connection.sendall(data)
        except OSError:
            pass  # the server may close first
        answer = b""
        try:
            while b"\r\n\r\n" not in answer:
                part = connection.recv(65536)
                if not part:
                    return answer
                answer += part
            head, body = answer.split(b"\r\n\r\n", 1)
            length = re.search(rb"\r\nContent-Length: (\d+)", head)
            while length and len(body) < int(length.group(1)):
                part = connection.recv(65536)
                if not part:
                    break
                body += part
            return head + b"\r\n\r\n" + body
        except (socket.timeout, ConnectionResetError):
            return answer


def status_of(answer):
    if not answer.startswith(b"HTTP/1.1 "):
        return None
    return int(answer[9:12])


class BadRequestTest(SharedServerTest):
    QUORLEN, DATA = QUORLEN, DATA

    def assertstillanswers(self):
        status, _, _ = self.server.request("GET", "/api/characters")
        self.assertEqual(status, 200)

    def test_malformed_requests(self):
        # Expected: the status, or for 400 also a closed connection without an answer.
        cases = [
            (b"GARBAGE\r\n\r\n", 400),
            (b"GET\r\n\r\n", 400),
            (b"GET /api/characters HTTP/9.9\r\n\r\n", 400),
            (b"BREW /api/characters HTTP/1.1\r\nHost: localhost\r\n\r\n", 405),
            (b"GET /" + b"a" * 20000 + b" HTTP/1.1\r\nHost: localhost\r\n\r\n", 414),
            (b"GET / HTTP/1.1\r\nHost: localhost\r\nX: " + b"b" * 70000 + b"\r\n\r\n", 431),
            (b"PUT /api/characters/brenna.char/source HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
             b"If-Match: *\r\nContent-Length: 99999999999\r\n\r\n", 413),
            (b"PUT /api/characters/brenna.char/source HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
             b"If-Match: *\r\nContent-Length: -5\r\n\r\n", 400),
            (b"PUT /api/characters/brenna.char/source HTTP/1.1\r\nHost: localhost\r\nContent-Type: text/plain\r\n"
             b"If-Match: *\r\nTransfer-Encoding: chunked\r\n\r\n" + b"100000\r\n" + b"x" * 0x100000 + b"\r\n" +
             b"100000\r\n" + b"x" * 0x100000 + b"\r\n0\r\n\r\n", 413),
            (b"GET /api/characters/%zz.char HTTP/1.1\r\nHost: localhost\r\n\r\n", 400),
        ]
        before = self.server.file("brenna.char")
        for request, expected in cases:
            answer = answer_to(self.server.port, request)
            status = status_of(answer)
            self.assertIn(status, (expected, None) if expected == 400 else (expected,), request[:80])
            if status is not None and status >= 400:
                self.assertIn(b"Content-Security-Policy: default-src 'self'", answer)
        self.assertEqual(self.server.file("brenna.char"), before)
        self.assertstillanswers()

    def test_malformed_json_and_values(self):
        etag = self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"]
        bodies = [b"", b"{", b"[1,", b"\xff\xfe", b"null", b"{}", b"[{}]", b'[{"line": "x"}]',
                  b'[{"line": 1e99, "field": "ranks", "value": 1}]', b'[{"line": -1, "field": "ranks", "value": 1}]',
                  b'[{"line": 40, "field": "ranks", "value": 99999999999}]',
                  b'[{"line": 40, "field": 5, "value": 1}]', b'[{"line": 40, "field": "ranks", "value": 1.5}]',
                  b"[" + b"[" * 100000 + b"]" * 100000 + b"]"]
        for body in bodies:
            for path, headers in [("/api/characters/brenna.char", {"If-Match": etag}), ("/api/treasure", {}),
                                  ("/api/roll", {}), ("/api/attack", {})]:
                headers = dict(headers, **{"Content-Type": "application/json"})
                method = "PATCH" if "characters" in path else "POST"
                status, answer, data = self.server.request(method, path, body, headers)
                self.assertEqual(status, 400, (path, body[:60], data))
                self.assertIn(b'"error"', data)
        # Values an attack refuses, each a 400 or, for a file outside the folder, a 404.
        for value in [{"ob": 1e99}, {"ob": -1001}, {"ob": True}, {"modifiers": [1] * 101}, {"modifiers": [None]},
                      {"dice": ""}, {"dice": "1," * 2000}, {"dice": "97" + ",97" * 70}, {"seed": -1},
                      {"weapon": "x" * 201}, {"weapon": ["Daga"]}, {"armor": None}]:
            body = dict({"weapon": "Daga", "armor": "Malla", "ob": 5}, **value)
            status, _, data = self.server.request("POST", "/api/attack", json.dumps(body).encode(),
                                                  {"Content-Type": "application/json"})
            self.assertEqual(status, 400, (value, data))
        for attacker in ["../brenna.char", "brenna", "/etc/passwd", "..", "brenna.char/x"]:
            body = {"weapon": "Daga", "armor": "Malla", "attacker": attacker}
            status, _, data = self.server.request("POST", "/api/attack", json.dumps(body).encode(),
                                                  {"Content-Type": "application/json"})
            self.assertIn(status, (400, 404), (attacker, data))
        self.assertEqual(self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"], etag)
        self.assertstillanswers()

    def test_json_nested_too_deep_on_every_route(self):
        # Every route that takes JSON, the nesting in an extra member, in a
        # known one and as the whole body: beyond 64 levels (the outer object counts) a 400 with the
        # code "toodeep" before the handler sees it, at 64 the handler's own
        # answer; brackets inside a string are no nesting.
        etag = self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"]
        before = self.server.file("brenna.char")
        self.server.json("POST", "/api/encounters", {"name": "nested.enc"})
        routes = [("PATCH", "/api/characters/brenna.char", {"If-Match": etag}),
                  ("POST", "/api/characters/brenna.char/preview", {}),
                  ("POST", "/api/characters/brenna.char/development", {"If-Match": etag}),
                  ("POST", "/api/treasure", {}), ("POST", "/api/roll", {}), ("POST", "/api/attack", {}),
                  ("POST", "/api/skill", {}), ("POST", "/api/encounters", {}),
                  ("POST", "/api/encounters/nested.enc/actions", {})]

        def nested(depth):
            return b"[" * depth + b"]" * depth

        bodies = [(b'{"weapon": "Daga", "extra": ' + nested(80000) + b"}", "toodeep"),
                  (b'{"modifiers": ' + nested(80000) + b"}", "toodeep"), (nested(80000), "toodeep"),
                  (b'{"x": ' + nested(64) + b"}", "toodeep"), (b'{"x": ' + nested(63) + b"}", None),
                  (b'{"weapon": "' + b"[" * 1000 + b'"}', None)]
        for method, path, headers in routes:
            for body, code in bodies:
                headers = dict(headers, **{"Content-Type": "application/json"})
                status, _, data = self.server.request(method, path, body, headers)
                self.assertLess(status, 500, (path, body[:40], data))
                self.assertNotEqual(status, 200, (path, body[:40], data))
                if code:
                    self.assertEqual((status, json.loads(data)["code"]), (400, code), (path, body[:40]))
                else:
                    self.assertNotEqual(json.loads(data).get("code"), "toodeep", (path, body[:40]))
        self.assertEqual(self.server.file("brenna.char"), before)
        self.assertstillanswers()

    def test_the_character_bytes_one_request_reads_are_bounded(self):
        # Copies of a character of nearly 1 MiB: seven fit a request's 8 MiB
        # of reads, nine do not, whatever the handler would make of them.
        with open(os.path.join(self.server.characters, "brenna.char"), "rb") as source:
            text = source.read()
        comment = b"% " + b"-" * 100 + b"\n"
        text += comment * ((1024 * 1024 - 4096 - len(text)) // len(comment))
        names = []
        for n in range(9):
            names.append("fat%d.char" % n)
            with open(os.path.join(self.server.characters, names[-1]), "wb") as fat:
                fat.write(text)
        for count, expected in [(7, 200), (9, 413)]:
            status, _, data = self.server.request("POST", "/api/skill", json.dumps(
                {"skill": "Trepar", "characters": names[:count]}).encode(), {"Content-Type": "application/json"})
            self.assertEqual(status, expected, data[:200])
            if expected == 413:
                self.assertEqual(json.loads(data)["code"], "filetoolarge")
        for name in names:
            os.remove(os.path.join(self.server.characters, name))
        self.assertstillanswers()

    def test_random_byte_strings(self):
        generator = random.Random(int(os.environ.get("QUORLEN_SEED", "14")))
        starts = [b"", b"GET ", b"PUT /api/characters/", b"POST /api/treasure HTTP/1.1\r\n",
                  b"GET / HTTP/1.1\r\nHost: x\r\n", b"PATCH /api/characters/brenna.char HTTP/1.1\r\n"]
        requests = []
        for _ in range(RANDOMREQUESTS):
            length = generator.choice([1, 8, 64, 512, 4096])
            noise = bytes(generator.getrandbits(8) for _ in range(generator.randrange(length)))
            requests.append(generator.choice(starts) + noise)
        before = {name: self.server.file(name) for name in os.listdir(self.server.characters)}
        with concurrent.futures.ThreadPoolExecutor(16) as pool:
            answers = list(pool.map(lambda data: raw(self.server.port, data, timeout=10), requests))
        for answer in answers:
            status = status_of(answer)
            self.assertTrue(status is None or status >= 200, answer[:100])
        self.assertstillanswers()
        self.assertEqual({name: self.server.file(name) for name in os.listdir(self.server.characters)}, before)
        self.assertIsNone(self.server.process.poll())


if __name__ == "__main__":
    unittest.main()
