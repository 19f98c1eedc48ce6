"""The event stream of quorlen serve over loopback: files changed on disk
and rolls of any client reach every stream, each event with its id; a
stream reconnecting with Last-Event-ID gets only what it missed, from a
bounded ring; a subscriber that does not read delays no other; --log writes
the lines of the command line's --log."""

import json
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
EVENTRING = 200


class Stream:
    """GET /api/events on a socket of its own, its events parsed as they come."""

    def __init__(self, port, lastid=None, receivebuffer=None):
        self.socket = socket.socket()
        if receivebuffer:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receivebuffer)
        self.socket.settimeout(5)
        self.socket.connect(("127.0.0.1", port))
        resume = "Last-Event-ID: %s\r\n" % lastid if lastid is not None else ""
        self.socket.sendall(("GET /api/events HTTP/1.1\r\nHost: localhost\r\n%s\r\n" % resume).encode())
        self.buffer = b""
        self.events = []
        self.opened = False
        self.until(lambda: self.opened)

    def read(self, timeout):
        self.socket.settimeout(timeout)
        try:
            got = self.socket.recv(1 << 20)
        except socket.timeout:
            return
        if not got:
            raise EOFError("the stream closed")
        self.buffer += got
        if self.buffer.startswith(b"HTTP/1.1"):
            if b"\r\n\r\n" not in self.buffer:
                return
            self.buffer = self.buffer.partition(b"\r\n\r\n")[2]
        while b"\n\n" in self.buffer:
            block, _, self.buffer = self.buffer.partition(b"\n\n")
            self.opened = True
            fields = dict(line.partition(": ")[::2] for line in block.decode().split("\n"))
            if "event" in fields:
                self.events.append({"id": int(fields["id"]), "event": fields["event"],
                                    "data": json.loads(fields["data"])})

    def until(self, condition, seconds=5):
        deadline = time.monotonic() + seconds
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("no such event within %s s (%d events came)" % (seconds, len(self.events)))
            self.read(max(0.01, deadline - time.monotonic()))

    def wait(self, event, seconds=5, after=0, **data):
        """The first event of that name whose data holds these members, within
        seconds, among those from the after-th on."""
        def found():
            return [each for each in self.events[after:] if each["event"] == event and
                    all(each["data"].get(key) == value for key, value in data.items())]
        self.until(found, seconds)
        return found()[0]

    def close(self):
        self.socket.close()


class EventTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(QUORLEN, DATA)
        self.addCleanup(self.server.close)

    def path(self, name):
        return os.path.join(self.server.characters, name)

    def etag(self, name):
        return self.server.request("GET", "/api/characters/%s/source" % name)[1]["etag"]

    def roll(self, expr="3d6", seed=7):
        status, _, body = self.server.json("POST", "/api/roll", {"expr": expr, "seed": seed})
        self.assertEqual(status, 200)
        return body

    def test_a_change_on_disk_arrives_within_two_seconds_with_its_etag(self):
        stream = Stream(self.server.port)
        brenna = self.server.file("brenna.char")

        def edit():
            with open(self.path("brenna.char"), "ab") as out:
                out.write(b"# a note\n")

        def create():
            with open(self.path("nueva.char"), "wb") as out:
                out.write(brenna)

        # Each step, and the file and version (None: removed) it is announced with.
        steps = [(edit, "brenna.char", lambda: self.etag("brenna.char")),
                 (create, "nueva.char", lambda: self.etag("nueva.char")),
                 (lambda: os.rename(self.path("nueva.char"), self.path("otra.char")), "nueva.char", lambda: None),
                 (lambda: os.remove(self.path("idris.char")), "idris.char", lambda: None)]
        for step, name, expected in steps:
            start, mark = time.monotonic(), len(stream.events)
            step()
            event = stream.wait("changed", 2, mark, file=name)
            self.assertLess(time.monotonic() - start, 2)
            self.assertEqual(event["data"]["etag"], expected(), name)
        stream.wait("changed", 2, file="otra.char", etag=self.etag("otra.char"))
        # Names the store does not list are no news; a burst of writes is one change.
        before = len(stream.events)
        for name in ["notes.txt", ".hidden.char", "sin extension"]:
            with open(self.path(name), "wb") as out:
                out.write(b"x")
        with open(self.path("brenna.char"), "wb") as out:
            for line in brenna.splitlines(keepends=True):
                out.write(line)
                out.flush()
        last = stream.wait("changed", 2, file="brenna.char", etag=self.etag("brenna.char"))
        time.sleep(0.5)
        stream.read(0.1)
        self.assertEqual([each["data"]["file"] for each in stream.events[before:]], ["brenna.char"])
        self.assertEqual(stream.events[-1], last)
        stream.close()

    def test_a_file_written_without_pause_is_still_announced(self):
        stream = Stream(self.server.port)
        start = time.monotonic()
        writing = threading.Event()
        writing.set()

        def write():
            # Writes one after another, never quiet, until the event came.
            with open(self.path("brenna.char"), "ab") as out:
                while writing.is_set() and time.monotonic() - start < 5:
                    out.write(b"#\n")
                    out.flush()

        writer = threading.Thread(target=write)
        writer.start()
        try:
            stream.wait("changed", 2, file="brenna.char")
        finally:
            writing.clear()
            writer.join()
        stream.close()

    def test_a_save_through_the_api_is_announced_once(self):
        stream = Stream(self.server.port)
        status, headers, _ = self.server.request("PUT", "/api/characters/ysolde.char/source",
                                                 self.server.file("ysolde.char") + b"# saved\n",
                                                 {"Content-Type": "text/plain", "If-Match": self.etag("ysolde.char")})
        self.assertEqual(status, 200)
        stream.wait("saved", file="ysolde.char", etag=headers["etag"])
        time.sleep(0.6)  # the folder watch has seen the save's own write by now
        stream.read(0.1)
        self.assertEqual([each["event"] for each in stream.events], ["saved"])
        stream.close()

    def test_a_roll_of_one_client_reaches_every_stream(self):
        streams = [Stream(self.server.port) for _ in range(3)]
        cases = [("/api/roll", {"expr": "2d10+5", "seed": 42}),
                 ("/api/roll", {"expr": "1d100"}),
                 ("/api/treasure", {"codes": "ay", "seed": 9}),
                 ("/api/attack", {"weapon": "Daga", "ob": 40, "armor": "Malla", "dice": "97,12,40"})]
        for route, asked in cases:
            status, _, answer = self.server.json("POST", route, asked)
            self.assertEqual(status, 200)
            for stream in streams:
                event = stream.wait("roll", route=route, answer=answer)
                self.assertEqual(event["data"]["asked"], dict({"seed": None}, **asked))
        asked = {"skill": "Trepar", "characters": ["brenna.char"], "dice": "50"}
        status, _, answer = self.server.json("POST", "/api/skill", asked)
        self.assertEqual(status, 200)
        for stream in streams:
            event = stream.wait("roll", route="/api/skill", answer=answer)
            self.assertEqual(event["data"]["asked"], dict(asked, difficulty=None, modifiers=[], moving=False,
                                                          seed=None))
        # The odds are no roll, nor the chances before a skill roll.
        self.assertEqual(self.server.json("POST", "/api/roll", {"expr": "3d6", "odds": True})[0], 200)
        self.assertEqual(self.server.json("POST", "/api/skill", dict(asked, roll=False))[0], 200)
        last = self.roll("1d4", 1)
        for stream in streams:
            stream.wait("roll", answer=last)
            named = [next(each["data"]["asked"][key] for key in ("expr", "codes", "weapon", "skill")
                          if key in each["data"]["asked"]) for each in stream.events]
            self.assertEqual(named, ["2d10+5", "1d100", "ay", "Daga", "Trepar", "1d4"])
            ids = [each["id"] for each in stream.events]
            self.assertEqual(ids, sorted(set(ids)))
            stream.close()

    def test_a_reconnect_gets_only_what_it_missed(self):
        stream = Stream(self.server.port)
        self.roll("1d6", 1)
        seen = stream.wait("roll")["id"]
        stream.close()
        missed = [self.roll("1d8", seed)["rolls"][0] for seed in range(3)]
        with open(self.path("brenna.char"), "ab") as out:
            out.write(b"# x\n")
        listener = Stream(self.server.port)
        listener.wait("changed", 2, file="brenna.char")
        listener.close()
        # Resumed: the rolls and the change after the id; new: the rolls kept.
        resumed = Stream(self.server.port, lastid=seen)
        resumed.wait("changed", file="brenna.char")
        self.assertEqual([each["data"]["answer"]["rolls"][0] for each in resumed.events if each["event"] == "roll"],
                         missed)
        self.assertEqual(resumed.events[0]["id"], seen + 1)
        fresh = Stream(self.server.port)
        fresh.until(lambda: len(fresh.events) == 4)
        fresh.read(0.3)
        self.assertEqual([each["event"] for each in fresh.events], ["roll"] * 4)
        # An id this run never gave, or none that is a number, is a new stream.
        for lastid in [str(fresh.events[-1]["id"] + 1000), "x", "-1", ""]:
            other = Stream(self.server.port, lastid=lastid)
            other.until(lambda: len(other.events) == 4)
            self.assertEqual([each["event"] for each in other.events], ["roll"] * 4)
            other.close()
        for each in (resumed, fresh):
            each.close()

    def test_the_ring_is_bounded(self):
        for seed in range(EVENTRING + 10):
            self.roll("1d4", seed)
        for lastid in [None, "0"]:
            stream = Stream(self.server.port, lastid=lastid)
            stream.until(lambda: stream.events and stream.events[-1]["data"]["asked"]["seed"] == EVENTRING + 9)
            stream.read(0.3)
            self.assertEqual([each["data"]["asked"]["seed"] for each in stream.events], list(range(10, EVENTRING + 10)))
            stream.close()

    def test_large_requests_do_not_flush_the_ring(self):
        for seed in range(20):
            self.roll("1d4", seed)
        # Attacks with a member of nearly 1 MiB: whatever their events
        # carry, the rolls before them stay for the next page.
        for _ in range(4):
            body = {"weapon": "Daga", "armor": "Malla", "ob": 5, "seed": 1, "extra": "x" * 1000000}
            self.assertEqual(self.server.json("POST", "/api/attack", body)[0], 200)
        stream = Stream(self.server.port)
        stream.until(lambda: len([each for each in stream.events if each["data"]["route"] == "/api/roll"]) == 20)
        for each in stream.events:
            self.assertLess(len(json.dumps(each["data"])), 256 * 1024)
        stream.close()

    def test_a_slow_subscriber_delays_no_other(self):
        slow = Stream(self.server.port, receivebuffer=4096)
        fast = Stream(self.server.port)
        # Each roll reaches the stream that reads within the wait's 5 s,
        # however far behind the other one is.
        for seed in range(EVENTRING):
            mark = len(fast.events)
            status, _, answer = self.server.json("POST", "/api/treasure", {"codes": "a" * 100, "seed": seed})
            self.assertEqual(status, 200)
            fast.wait("roll", after=mark, answer=answer)
        # The one that did not read fell behind and was closed.
        with self.assertRaises((EOFError, ConnectionResetError)):
            slow.until(lambda: False, 10)
        self.assertLess(len(slow.events), EVENTRING)
        slow.close()
        fast.close()


class LogTest(unittest.TestCase):
    def test_the_log_of_the_server_is_the_command_lines(self):
        folder = os.path.join(os.environ.get("TMPDIR", "/tmp"), "quorlen-events-%d" % os.getpid())
        os.makedirs(folder, exist_ok=True)
        served, command = os.path.join(folder, "served.log"), os.path.join(folder, "command.log")
        with Server(QUORLEN, DATA, extra_args=["--log", served]) as server:
            party = ["brenna.char", "idris.char"]
            for route, asked in [("/api/roll", {"expr": "3d6", "seed": 7}),
                                 ("/api/treasure", {"codes": "ay", "seed": 42}),
                                 ("/api/skill", {"skill": "armadura", "characters": party, "difficulty": "Dificil",
                                                 "modifiers": [5], "moving": True, "seed": 9}),
                                 ("/api/skill", {"skill": "Trepar", "characters": ["brenna.char"], "dice": "97,4"})]:
                self.assertEqual(server.json("POST", route, asked)[0], 200)
            self.assertEqual(server.json("POST", "/api/roll", {"expr": "3d6", "odds": True})[0], 200)
            self.assertEqual(server.json("POST", "/api/skill", {"skill": "Trepar", "characters": party[:1],
                                                                "roll": False})[0], 200)
            data = server.data
            for run in [["roll", "--seed", "7", "3d6"], ["treasure", "--seed", "42", "ay"],
                        ["skill", "--difficulty", "Dificil", "--modifier", "5", "--moving", "--seed", "9",
                         "armadura", *party],
                        ["skill", "--dice", "97,4", "Trepar", "brenna.char"]]:
                subprocess.run([QUORLEN, run[0], "--data", data, "--log", command, *run[1:]], check=True,
                               capture_output=True, timeout=30, cwd=server.characters)

            def lines(path):
                with open(path) as log:
                    return [dict(json.loads(line), time=None) for line in log]
            got, expected = lines(served), lines(command)
            # The server's lines say besides who rolled and who saw it.
            self.assertEqual([(line.pop("visibility"), line.pop("by")) for line in got], [("all", None)] * len(got))
            # Each run numbers its own rolls from 1; the server's run goes on counting.
            for place, line in enumerate(expected):
                self.assertLessEqual(line["index"], place + 1)
                line["index"] = place + 1
            self.assertEqual(got, expected)
            self.assertEqual([line["input"] for line in got],
                             ["3d6", "a", "y"] + ["armadura --difficulty Dificil --modifier 5 --moving"] * 2 +
                             ["Trepar --dice 97,4"])
            self.assertEqual([line["seed"] for line in got[3:]], [9, 9, None])
            # A log that is a file the run reads is refused, and the file left as it was.
            table = os.path.join(server.characters, "brenna.char")
            with open(table, "rb") as original:
                before = original.read()
            refused = subprocess.run([QUORLEN, "serve", "--data", data, "--listen", "127.0.0.1:0", "--log", table], capture_output=True,
                                     text=True, timeout=10, stdin=subprocess.DEVNULL)
            self.assertEqual(refused.returncode, 2, refused.stderr)
            with open(table, "rb") as now:
                self.assertEqual(now.read(), before)
        for path in (served, command):
            os.remove(path)
        os.rmdir(folder)


if __name__ == "__main__":
    unittest.main()
