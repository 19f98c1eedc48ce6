"""The development API of quorlen serve: each action answers what quorlen
develop prints for the same action and seed (the ledger lines' times
aside), the ledger it appends is the command line's, a change needs the
version it was made against, a refused one writes nothing, and a change is
announced on the event stream.
Run: QUORLEN=build/bin/quorlen QUORLEN_DATA=data python3 development_test.py"""

import fcntl
import json
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402
from events_test import Stream  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
PATH = "/api/characters/brenna.char/development"


def timeless(document):
    """The document with the ledger lines' times taken out."""
    document = json.loads(json.dumps(document))
    for change in document.get("changes", document.get("entries", [])):
        change.pop("time")
    return document


class DevelopmentTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(QUORLEN, DATA)
        self.addCleanup(self.server.close)
        self.folder = tempfile.mkdtemp(prefix="quorlen-develop-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)
        self.data = shutil.copytree(DATA, os.path.join(self.folder, "data"))

    def command(self, *arguments):
        """quorlen develop on the command line's own copy, named as the API names it."""
        run = subprocess.run([QUORLEN, "develop", "--data", self.data, "brenna.char", "--format", "json", *arguments],
                             cwd=os.path.join(self.data, "characters"), capture_output=True, text=True, timeout=30)
        return run.returncode, run.stdout, run.stderr

    def etag(self):
        status, headers, _ = self.server.request("GET", PATH)
        self.assertEqual(status, 200)
        return headers["etag"]

    def post(self, action, etag=None):
        headers = {"If-Match": etag if etag is not None else self.etag()}
        return self.server.json("POST", PATH, action, headers)

    def test_each_action_answers_what_the_command_line_prints(self):
        steps = [({"action": "level-up", "seed": 11}, ["--level-up", "--seed", "11"]),
                 ({"action": "buy", "name": "Trepar"}, ["--buy", "Trepar"]),
                 ({"action": "buy", "name": "armas de filo"}, ["--buy", "armas de filo"]),
                 ({"action": "level-up", "dice": [100] * 10}, ["--level-up", "--dice", ",".join(["100"] * 10)]),
                 ({"action": "undo"}, ["--undo"]),
                 ({"action": "buy", "name": "Nadar", "dryrun": True}, ["--buy", "Nadar", "--dry-run"])]
        for action, arguments in steps:
            with self.subTest(action=action):
                status, headers, answer = self.post(action)
                self.assertEqual(status, 200, answer)
                code, out, err = self.command(*arguments)
                self.assertEqual(code, 0, err)
                self.assertEqual(timeless(answer), timeless(json.loads(out)))
        status, _, budget = self.server.json("GET", PATH)
        self.assertEqual(status, 200)
        self.assertEqual(budget, json.loads(self.command()[1]))
        self.assertEqual(budget["level"], 7)
        # The file and the ledger are the command line's, times aside.
        self.assertEqual(self.server.file("brenna.char"),
                         open(os.path.join(self.data, "characters", "brenna.char"), "rb").read())
        with open(os.path.join(self.data, "characters", "brenna.char.log"), encoding="utf-8") as ledger:
            written = [json.loads(line) for line in ledger]
        status, _, served = self.server.json("GET", "/api/characters/brenna.char/ledger")
        self.assertEqual(status, 200)
        self.assertEqual(served["problems"], [])
        self.assertEqual([entry.pop("number") for entry in served["entries"]], [1, 2, 3, 4, 5])
        self.assertEqual(timeless(served)["entries"], timeless({"entries": written})["entries"])
        self.assertEqual([entry["action"] for entry in written], ["level-up", "buy", "buy", "level-up", "undo"])

    def test_a_change_needs_its_version_and_a_refused_one_writes_nothing(self):
        before = self.server.file("brenna.char")
        status, _, answer = self.server.json("POST", PATH, {"action": "buy", "name": "Trepar"})
        self.assertEqual(status, 428, answer)
        status, _, answer = self.post({"action": "buy", "name": "Trepar"}, etag='"0"')
        self.assertEqual(status, 412, answer)
        self.assertEqual(self.post({"action": "buy", "name": "Trepar"})[0], 200)
        status, _, answer = self.post({"action": "buy", "name": "Trepar"})
        self.assertEqual(status, 200, answer)
        after = self.server.file("brenna.char")
        status, _, answer = self.post({"action": "buy", "name": "Trepar"})
        self.assertEqual(status, 409, answer)
        self.assertIn("2 ranks a level at most (1/3), all bought", answer["error"])
        self.assertEqual(self.server.file("brenna.char"), after)
        with open(os.path.join(self.server.characters, "brenna.char.log"), encoding="utf-8") as ledger:
            self.assertEqual(len(ledger.readlines()), 2)
        tendice = [50] * 10
        for action, message in [({"action": "sell"}, "\"action\" must be buy, level-up, award or undo"),
                                ({"action": "buy"}, "a buy needs \"name\", a category or skill"),
                                ({"action": "buy", "name": "Trepr"}, "the nearest: Trepar"),
                                ({"action": "level-up", "dice": [5, 5]},
                                 "a level gained rolls 10 d100s, one per stat, and \"dice\" gives 2"),
                                ({"action": "level-up", "dice": [0]},
                                 "each die of \"dice\" must be a d100, 1 to 100"),
                                ({"action": "level-up", "dice": tendice, "seed": 3},
                                 "give \"dice\" or \"seed\", not both"),
                                ({"action": "buy", "name": "Trepar", "dice": tendice},
                                 "\"dice\" gives the d100s of a level gained"),
                                ({"action": "level-up", "seed": -1}, "\"seed\" takes a whole number from 0 to 4294967295, not \"-1\"")]:
            status, _, answer = self.post(action)
            self.assertEqual(status, 400, answer)
            self.assertIn(message, answer["error"])
        self.assertNotEqual(before, after)
        self.assertEqual(self.server.file("brenna.char"), after)

    def test_a_file_that_cannot_be_replaced_takes_its_ledger_lines_back(self):
        # The server may write no file past 4 KiB and the character file is larger: its
        # replacement fails after the ledger's line was written.
        def pad(server):
            with open(os.path.join(server.characters, "brenna.char"), "ab") as out:
                out.write(b"".join(b"% " + b"x" * 70 + b"\n" for _ in range(80)))

        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        server = Server(QUORLEN, DATA, prepare=pad, preexec=limited)
        try:
            before = server.file("brenna.char")
            etag = server.request("GET", PATH)[1]["etag"]
            status, _, answer = server.json("POST", PATH, {"action": "buy", "name": "Trepar"}, {"If-Match": etag})
            self.assertEqual(status, 500, answer)
            self.assertEqual(answer["error"], "cannot save brenna.char: file too large")
            self.assertEqual(server.file("brenna.char"), before)
            with open(os.path.join(server.characters, "brenna.char.log"), "rb") as ledger:
                self.assertEqual(ledger.read(), b"")
            self.assertEqual(server.json("GET", "/api/check")[0], 200)
        finally:
            server.close()

    def test_the_check_reads_a_character_against_its_ledger(self):
        path = os.path.join(self.server.characters, "brenna.char")
        with open(path, "rb") as handle:
            original = handle.read()
        # A hand edit after a buy, and after a buy that was undone.
        cases = [([{"action": "buy", "name": "Trepar"}], b"\nTrepar=9 ",
                  "brenna.char:45:1: error: Trepar has 9 ranks, where ledger line 1 left 6: changed by hand since"),
                 ([{"action": "buy", "name": "Trepar"}, {"action": "undo"}], b"\nTrepar=25 ",
                  "brenna.char:45:1: error: Trepar has 25 ranks, where ledger line 2 left 5: changed by hand since")]
        for actions, edit, finding in cases:
            with self.subTest(edit=edit):
                with open(path, "wb") as handle:
                    handle.write(original)
                if os.path.exists(path + ".log"):
                    os.unlink(path + ".log")
                for action in actions:
                    self.assertEqual(self.post(action)[0], 200)
                with open(path, "rb") as handle:
                    text = handle.read()
                with open(path, "wb") as handle:
                    handle.write(text.replace(b"\nTrepar=5 ", edit).replace(b"\nTrepar=6 ", edit))
                status, _, report = self.server.json("GET", "/api/check")
                self.assertEqual(status, 200)
                self.assertIn(finding, [finding["text"] for finding in report["findings"]])

    def test_a_ledger_that_is_no_plain_file_or_a_held_lock_refuses_with_why(self):
        ledger = os.path.join(self.server.characters, "brenna.char.log")
        makers = [("a FIFO", lambda: os.mkfifo(ledger)),
                  ("a folder", lambda: os.mkdir(ledger)),
                  ("a symbolic link", lambda: os.symlink("brenna.char", ledger))]
        for kind, make in makers:
            with self.subTest(kind=kind):
                make()
                for method, body in [("GET", None), ("POST", {"action": "buy", "name": "Trepar"})]:
                    status, _, answer = self.server.json(method, PATH, body, {"If-Match": "*"})
                    self.assertEqual(status, 409, answer)
                    self.assertEqual(answer["error"], "the ledger of brenna.char is %s, not a plain file" % kind)
                (os.rmdir if kind == "a folder" else os.unlink)(ledger)
        # Another writer holding the folder's lock (taken here, so that it is
        # held before the request, however loaded the machine): busy, and the
        # rest is served meanwhile.
        holder = os.open(self.server.characters, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(holder, fcntl.LOCK_EX)
            started = time.monotonic()
            status, _, answer = self.post({"action": "buy", "name": "Trepar"})
            self.assertEqual(status, 503, answer)
            self.assertEqual(answer["error"], "brenna.char is busy, try again")
            self.assertLess(time.monotonic() - started, 3.5)
            self.assertEqual(self.server.request("GET", "/", timeout=2)[0], 200)
        finally:
            os.close(holder)

    def test_an_editor_saving_meanwhile_loses_no_save(self):
        """Clients buy and undo ranks while an editor adds a line to the file
        at every save, in place and by rename: every line the editor saved
        must be in the file at the end."""
        path = os.path.join(self.server.characters, "brenna.char")
        stop, calm = threading.Event(), threading.Event()
        saved, answered = [], {200: 0, 409: 0, 412: 0}

        def editor():
            number = 0
            while not stop.is_set():
                number += 1
                with open(path, "rb") as handle:
                    text = handle.read()
                text += b"%% edit %d\n" % number
                if number % 2:
                    with open(path, "r+b") as handle:
                        handle.truncate(0)
                        handle.write(text)
                else:
                    with open(path + ".new", "wb") as handle:
                        handle.write(text)
                    os.rename(path + ".new", path)
                saved.append(number)
                time.sleep(0.05 if calm.is_set() else 0.002)

        def client():
            while not stop.is_set():
                status, headers, answer = self.server.json("GET", PATH)
                if status != 200:
                    continue
                action = {"action": "undo"} if any(cost["bought"] for cost in answer["costs"]) else \
                    {"action": "buy", "name": "Trepar"}
                status = self.post(action, headers["etag"])[0]
                answered[status] = answered.get(status, 0) + 1

        threads = [threading.Thread(target=editor)] + [threading.Thread(target=client) for _ in range(6)]
        for thread in threads:
            thread.start()
        time.sleep(float(os.environ.get("QUORLEN_RACE_SECONDS", "6")))
        # On a loaded machine (or a sanitizer build) every change may have
        # met a save in its way: the race goes on, the editor saving less
        # often, up to a minute, until one was made.
        calm.set()
        deadline = time.monotonic() + 60
        while answered[200] == 0 and time.monotonic() < deadline:
            time.sleep(0.1)
        stop.set()
        for thread in threads:
            thread.join(30)
        with open(path, "rb") as handle:
            final = handle.read()
        lost = [number for number in saved if b"%% edit %d\n" % number not in final]
        if lost:
            print("strays:", [n for n in os.listdir(self.server.characters) if n.startswith(".")], lost,
                  final.count(b"% edit "), file=sys.stderr)
        print("editor saves %d (in place %d, renamed %d), lost %d; answers %s" %
              (len(saved), (len(saved) + 1) // 2, len(saved) // 2, len(lost), answered), file=sys.stderr)
        self.assertEqual(lost, [])
        self.assertGreater(answered[200], 0)
        self.assertGreater(len(saved), 0)

    def test_a_change_is_announced_on_the_event_stream(self):
        stream = Stream(self.server.port)
        status, headers, answer = self.post({"action": "buy", "name": "Trepar"})
        self.assertEqual(status, 200, answer)
        event = stream.wait("development", file="brenna.char", etag=headers["etag"])
        self.assertEqual(event["data"]["changes"], answer["changes"])
        stream.wait("saved", file="brenna.char", etag=headers["etag"])
        stream.close()


if __name__ == "__main__":
    unittest.main()
