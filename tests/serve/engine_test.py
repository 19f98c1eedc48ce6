"""The engine of quorlen serve over loopback: only its own pages talk to it
(Host and Origin), the limits on headers, deadlines and connections, the
answers for methods and bodies a route does not take, event streams,
compression, pages answered while handlers wait on files, and stopping with
slow clients and with handlers stuck on files."""

import fcntl
import gzip
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server, SharedServerTest  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
HEADERSECONDS = 10  # the engine's deadline for a request's header
GRACESECONDS, ABANDONSECONDS = 5, 2  # the stop's grace, then the wait for handlers stuck on files
ADDRESSCONNECTIONS = 128
LARGEBODIESBYTES = 64 * 1024 * 1024  # the engine's bound on large bodies under way together


def answer(port, data, timeout=5.0, source="127.0.0.1"):
    """Sends bytes on a fresh connection; returns (status, head, body) of
    the answer, status None when the server closed without one."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout, source_address=(source, 0)) as connection:
        connection.sendall(data)
        received = b""
        try:
            while True:
                part = connection.recv(65536)
                if not part:
                    break
                received += part
                if b"\r\n\r\n" in received:
                    head, body = received.split(b"\r\n\r\n", 1)
                    length = [int(line.split(b":")[1]) for line in head.split(b"\r\n")
                              if line.lower().startswith(b"content-length:")]
                    if length and len(body) >= length[0]:
                        break
        except (socket.timeout, ConnectionResetError):
            pass
    if not received.startswith(b"HTTP/1.1 "):
        return None, b"", b""
    head, _, body = received.partition(b"\r\n\r\n")
    return int(received[9:12]), head, body


def eventually(attempt, expected, seconds=10):
    """attempt() tried again until its first value is expected, for at most
    seconds: the server gives back what closed connections held once it has
    seen them close, which a loaded machine may delay. Returns the last
    answer."""
    deadline = time.monotonic() + seconds
    while True:
        got = attempt()
        if got[0] == expected or time.monotonic() > deadline:
            return got
        time.sleep(0.1)


def taken(server):
    """Returns once the server has accepted every connection made before
    this call: it accepts them one at a time in order, so one answered on a
    fresh connection comes after them all."""
    assert server.request("GET", "/api/nothing")[0] == 404


class OwnPagesTest(SharedServerTest):
    QUORLEN, DATA = QUORLEN, DATA
    ARGS = ["--allow-host", "Table.LAN"]

    def etag(self):
        return self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"]

    def put(self, headers):
        headers = dict({"Content-Type": "text/plain", "If-Match": self.etag()}, **headers)
        return self.server.request("PUT", "/api/characters/brenna.char/source", self.server.file("brenna.char"),
                                   headers)

    def test_host_must_name_this_server(self):
        port = self.server.port
        for host, expected in [("evil.example:%d" % port, 421), ("evil.example", 421), ("127.0.0.1.evil:%d" % port, 421),
                               ("[::2]:%d" % port, 421), ("bad host", 421), ("127.0.0.1:%d" % port, 200),
                               ("localhost:%d" % port, 200), ("127.0.0.7", 200), ("[::1]:%d" % port, 200),
                               ("table.lan:%d" % port, 200), ("TABLE.lan", 200)]:
            for method, path in [("GET", "/api/characters/brenna.char"), ("GET", "/"), ("GET", "/api/nothing")]:
                status, headers, body = self.server.request(method, path, headers={"Host": host})
                self.assertEqual(status, expected if path != "/api/nothing" or expected == 421 else 404, (host, path))
                if status == 421:
                    self.assertIn(b'"error"', body)
        # A rebinding page's save is refused and writes nothing.
        before = self.server.file("brenna.char")
        status, _, _ = self.put({"Host": "evil.example:%d" % port})
        self.assertEqual(status, 421)
        self.assertEqual(self.server.file("brenna.char"), before)

    def test_writes_from_another_sites_page_are_refused(self):
        own = "http://127.0.0.1:%d" % self.server.port
        before = self.server.file("brenna.char")
        for headers, expected in [({"Origin": "http://evil.example"}, 403), ({"Origin": "null"}, 403),
                                  ({"Origin": own + ".evil.example"}, 403),
                                  ({"Referer": "http://evil.example/page"}, 403),
                                  ({"Origin": "https://127.0.0.1:%d" % self.server.port}, 403), ({"Origin": own}, 200),
                                  ({"Referer": own + "/sheet/brenna.char"}, 200), ({}, 200),
                                  ({"Host": "table.lan:1", "Origin": "http://table.lan:1"}, 200)]:
            status, _, body = self.put(headers)
            self.assertEqual(status, expected, (headers, body))
        self.assertEqual(self.server.file("brenna.char"), before)
        # Reads carry no such rule: a page may link here.
        status, _, _ = self.server.request("GET", "/api/characters", headers={"Origin": "http://evil.example"})
        self.assertEqual(status, 200)


    def test_a_write_needs_a_host(self):
        before = self.server.file("brenna.char")
        for host in ["", " "]:
            status, _, body = self.put({"Host": host})
            self.assertEqual(status, 421, (host, body))
        # HTTP/1.0 may leave Host out, but not for a change.
        put = (b"PUT /api/characters/brenna.char/source HTTP/1.0\r\nContent-Type: text/plain\r\n"
               b"If-Match: *\r\nContent-Length: 2\r\n\r\nx\n")
        self.assertEqual(answer(self.server.port, put)[0], 421)
        self.assertEqual(self.server.file("brenna.char"), before)
        # A read may come without one.
        self.assertEqual(self.server.request("GET", "/api/characters", headers={"Host": ""})[0], 200)
        self.assertEqual(answer(self.server.port, b"GET /api/characters HTTP/1.0\r\n\r\n")[0], 200)


class LimitsTest(SharedServerTest):
    QUORLEN, DATA = QUORLEN, DATA

    def request(self, lines):
        return answer(self.server.port, b"GET /api/characters HTTP/1.1\r\nHost: localhost\r\n" + lines + b"\r\n")

    def test_header_limits_are_431_with_json(self):
        for lines, expected in [(b"".join(b"X-%d: y\r\n" % n for n in range(99)), 200),
                                (b"".join(b"X-%d: y\r\n" % n for n in range(101)), 431),
                                (b"X: " + b"y" * 60000 + b"\r\n", 200),
                                (b"X: " + b"y" * 70000 + b"\r\n", 431),
                                (b"".join(b"X-%d: %s\r\n" % (n, b"y" * 1000) for n in range(80)), 431)]:
            status, head, body = self.request(lines)
            self.assertEqual(status, expected, len(lines))
            if expected == 431:
                self.assertIn(b'"error"', body)
                self.assertIn(b"Content-Type: application/json", head)

    def test_a_dripping_client_is_closed_while_others_are_answered(self):
        drip = socket.create_connection(("127.0.0.1", self.server.port), timeout=HEADERSECONDS + 10)
        start = time.monotonic()
        drip.sendall(b"GET /api/characters HTTP/1.1\r\n")
        closed = None
        for n in range(HEADERSECONDS + 5):
            try:
                drip.sendall(b"X-%d: y\r\n" % n)
            except OSError:
                closed = time.monotonic() - start
                break
            fresh = time.monotonic()
            self.assertEqual(self.server.request("GET", "/api/characters")[0], 200)
            self.assertLess(time.monotonic() - fresh, 2.5)
            drip.settimeout(1.0)
            try:
                got = drip.recv(65536)
                if not got or got.startswith(b"HTTP/1.1"):
                    closed = time.monotonic() - start
                    break
            except socket.timeout:
                pass
            except OSError:
                closed = time.monotonic() - start
                break
        drip.close()
        self.assertIsNotNone(closed)
        self.assertGreaterEqual(closed, HEADERSECONDS - 1)
        self.assertLess(closed, HEADERSECONDS + 3)

    def test_connections_per_address_are_bounded(self):
        held = [socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
                for _ in range(ADDRESSCONNECTIONS)]
        try:
            # One more from this address is refused at once; another address still gets in.
            start = time.monotonic()
            status, _, body = answer(self.server.port, b"GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")
            self.assertIn(status, (503, None))
            self.assertLess(time.monotonic() - start, 2)
            status, _, _ = answer(self.server.port, b"GET /api/characters HTTP/1.1\r\nHost: localhost\r\n\r\n",
                                  source="127.0.0.2")
            self.assertEqual(status, 200)
        finally:
            for each in held:
                each.close()
        self.assertEqual(eventually(lambda: self.server.request("GET", "/api/characters"), 200)[0], 200)

    def test_large_bodies_under_way_are_bounded_together(self):
        # Each holds a body of nearly 1 MiB under way; 64 MiB of them in all.
        length = 1000 * 1000
        head = ("POST /api/roll HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                "Content-Length: %d\r\n\r\n{" % length).encode()
        # The server says "100 Continue" once it holds a body's room.
        asking = head.replace(b"\r\n\r\n", b"\r\nExpect: 100-continue\r\n\r\n")[:-1]
        held = []
        try:
            for _ in range(LARGEBODIESBYTES // length):
                held.append(socket.create_connection(("127.0.0.1", self.server.port), timeout=30))
                held[-1].sendall(asking)
            for each in held:
                received = b""
                while b"\r\n\r\n" not in received:
                    part = each.recv(1024)
                    self.assertTrue(part, received)
                    received += part
                self.assertTrue(received.startswith(b"HTTP/1.1 100 "), received)
            start = time.monotonic()
            status, _, body = answer(self.server.port, head)
            self.assertEqual(status, 503, body)
            self.assertLess(time.monotonic() - start, 2)
            # A small request is answered all the same.
            self.assertEqual(self.server.json("POST", "/api/roll", {"expr": "2d6", "seed": 1})[0], 200)
        finally:
            for each in held:
                each.close()
        # Their room given back, a large body is read and answered again.
        status, _, body = eventually(lambda: answer(self.server.port, head + b" " * (length - 2) + b"}"), 400)
        self.assertEqual(status, 400, body)

    def test_methods_and_bodies_a_route_does_not_take(self):
        for method in ["TRACE", "PROPFIND", "BREW", "CONNECT", "OPTIONS"]:
            start = time.monotonic()
            status, headers, body = self.server.request(method, "/api/characters")
            self.assertEqual(status, 405, method)
            self.assertTrue(headers["allow"].startswith("GET"), method)
            self.assertIn(b'"error"', body)
            self.assertLess(time.monotonic() - start, 1, method)
        etag = self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"]
        for path, method, content_type in [("/api/characters/brenna.char/source", "PUT", "multipart/form-data; b=x"),
                                           ("/api/roll", "POST", "multipart/form-data; boundary=x"),
                                           ("/api/characters", "GET", "text/plain")]:
            status, _, body = self.server.request(method, path, b"--x\r\n\r\n--x--\r\n",
                                                  {"Content-Type": content_type, "If-Match": etag})
            self.assertEqual(status, 415, (path, body))

    def test_if_match_with_if_none_match_star_is_412(self):
        before = self.server.file("brenna.char")
        etag = self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"]
        for match in [etag, "*"]:
            status, _, _ = self.server.request("PUT", "/api/characters/brenna.char/source", "Name=x\n",
                                               {"Content-Type": "text/plain", "If-Match": match,
                                                "If-None-Match": "*"})
            self.assertEqual(status, 412, match)
        self.assertEqual(self.server.file("brenna.char"), before)

    def test_gzip_only_when_accepted(self):
        path = "/api/characters/brenna.char"
        plain = self.server.request("GET", path)
        self.assertNotIn("content-encoding", plain[1])
        for accept in ["gzip", "br, gzip;q=0.5", "GZIP"]:
            status, headers, body = self.server.request("GET", path, headers={"Accept-Encoding": accept})
            self.assertEqual(headers.get("content-encoding"), "gzip", accept)
            self.assertEqual(gzip.decompress(body), plain[2])
        for accept in ["gzip;q=0", "br", "identity"]:
            self.assertNotIn("content-encoding", self.server.request("GET", path, headers={"Accept-Encoding": accept})[1])
        # A short answer is not worth it.
        self.assertNotIn("content-encoding", self.server.request("GET", "/api/nothing",
                                                                 headers={"Accept-Encoding": "gzip"})[1])

    def test_an_event_stream_hears_every_save(self):
        stream = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
        stream.sendall(b"GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n")
        got = b""
        while b": stream open\n\n" not in got:
            got += stream.recv(65536)
        self.assertTrue(got.startswith(b"HTTP/1.1 200 "))
        self.assertIn(b"Content-Type: text/event-stream", got)
        etag = self.server.request("GET", "/api/characters/brenna.char/source")[1]["etag"]
        status, headers, _ = self.server.request("PUT", "/api/characters/brenna.char/source",
                                                 self.server.file("brenna.char"),
                                                 {"Content-Type": "text/plain", "If-Match": etag})
        self.assertEqual(status, 200)
        while b"event: saved\n" not in got:
            got += stream.recv(65536)
        while not got.endswith(b"\n\n"):
            got += stream.recv(65536)
        data = json.dumps({"etag": headers["etag"], "file": "brenna.char"}, separators=(",", ":"))
        self.assertIn(b"data: " + data.encode() + b"\n", got)
        stream.close()


def blockonfiles(server, count):
    """count requests left waiting on files: on an encounter whose lock this
    process holds and on a FIFO where an encounter should be. Returns the
    locked log and the waiting connections."""
    status, _, _ = server.json("POST", "/api/encounters", {"name": "held.enc"})
    assert status == 201, status
    folder = os.path.join(server.data, "encounters")
    held = open(os.path.join(folder, "held.enc"), "rb")
    fcntl.flock(held, fcntl.LOCK_EX)
    os.mkfifo(os.path.join(folder, "fifo.enc"))
    waiting = []
    for n in range(count):
        path = ["/api/encounters/held.enc", "/api/encounters/fifo.enc", "/encounter/fifo.enc"][n % 3]
        connection = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        connection.sendall(b"GET %s HTTP/1.1\r\nHost: localhost\r\n\r\n" % path.encode())
        waiting.append(connection)
    taken(server)
    time.sleep(0.3)  # their handlers have begun to wait
    return held, waiting


class FileWorkTest(unittest.TestCase):
    def test_pages_are_answered_while_handlers_wait_on_files(self):
        threads = 2
        with Server(QUORLEN, DATA, extra_args=["--threads", str(threads)]) as server:
            _, _, party = server.request("GET", "/")
            assets = re.findall(r'/static/[\w.-]+\.(?:js|css)', party.decode())
            assert any(a.endswith(".js") for a in assets) and any(a.endswith(".css") for a in assets), assets
            held, waiting = blockonfiles(server, 6 * threads)
            for path in ["/", *assets, "/api/characters/brenna.char", "/sheet/brenna.char"]:
                start = time.monotonic()
                status, _, _ = server.request("GET", path, timeout=2)
                self.assertEqual(status, 200, path)
                self.assertLess(time.monotonic() - start, 1, path)
            held.close()
            for connection in waiting:
                connection.close()


class StopTest(unittest.TestCase):
    def dripping(self, server):
        """A client in the middle of a request's header."""
        drip = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        drip.sendall(b"GET /api/characters HTTP/1.1\r\nHost: localhost\r\n")
        taken(server)  # the request is under way
        return drip

    def test_a_slow_client_does_not_hold_the_stop(self):
        with Server(QUORLEN, DATA) as server:
            drip = self.dripping(server)
            stream = socket.create_connection(("127.0.0.1", server.port), timeout=30)
            stream.sendall(b"GET /api/events HTTP/1.1\r\nHost: localhost\r\n\r\n")
            taken(server)
            start = time.monotonic()
            self.assertEqual(server.stop(signal.SIGTERM), 0)
            # The grace period, 5 seconds, then the dripping client is closed.
            self.assertGreater(time.monotonic() - start, 4)
            self.assertLess(time.monotonic() - start, 8)
            self.assertIn("stopped", server.stdout())
            drip.close()
            stream.close()

    def test_a_second_signal_stops_at_once(self):
        with Server(QUORLEN, DATA) as server:
            drip = self.dripping(server)
            start = time.monotonic()
            server.process.send_signal(signal.SIGTERM)
            time.sleep(0.3)
            self.assertIsNone(server.process.poll())  # in its grace period
            server.process.send_signal(signal.SIGINT)
            server.process.wait(5)
            self.assertLess(time.monotonic() - start, 2)
            drip.close()

    def test_handlers_stuck_on_files_do_not_hold_the_stop(self):
        with Server(QUORLEN, DATA, extra_args=["--threads", "2"]) as server:
            held, waiting = blockonfiles(server, 12)
            start = time.monotonic()
            self.assertEqual(server.stop(signal.SIGTERM), 0)
            self.assertLess(time.monotonic() - start, GRACESECONDS + ABANDONSECONDS + 2)
            self.assertIn("stopped", server.stdout())
            held.close()
            for connection in waiting:
                connection.close()

    def test_an_address_that_cannot_be_bound_prints_no_token(self):
        # 192.0.2.1 is a documentation address: no machine has it, so
        # binding fails, and beyond loopback a token would be generated.
        run = subprocess.run([QUORLEN, "serve", "--data", DATA, "--listen", "192.0.2.1:0"], capture_output=True,
                             text=True, timeout=10, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 2)
        self.assertIn("192.0.2.1:0", run.stderr)
        self.assertNotIn("token", run.stdout)


if __name__ == "__main__":
    unittest.main()
