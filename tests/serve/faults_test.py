"""Saves cut by kill -9: a burst of saves from several clients, the server
killed at a random moment, many times over one folder. After every kill each
character file must equal its text before the burst or one of the texts
sent to it, the reader must take it, and the next start must leave no
temporary file behind. Then development cut by kill -9, the server's and
quorlen develop's, with the windows between the ledger's append and the
file's replacement widened by strace's delayed system calls: after every
round the file and its ledger agree, the check is clean and no point is
spent twice."""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import threading
import time
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")
KILLS = int(os.environ.get("QUORLEN_KILLS", "25"))
CLIENTS = 6
PADDING = 20000  # lines of comment, so a save takes long enough to be cut


def saver(server, name, sent, stop):
    """Saves new texts of one file until the server dies or stop is set."""
    number = 0
    while not stop.is_set():
        try:
            status, headers, text = server.request("GET", "/api/characters/%s/source" % name, timeout=5)
            if status != 200:
                continue
            number += 1
            body = b"% burst " + str(number).encode() + b"\n" + text.split(b"% burst ")[0][:200000]
            body += b"%\n" * random.randrange(PADDING)
            sent.append(body)
            server.request("PUT", "/api/characters/%s/source" % name, body,
                           {"If-Match": headers["etag"], "Content-Type": "text/plain"}, timeout=5)
        except OSError:
            return


class KillTest(unittest.TestCase):
    def test_every_file_is_old_or_new_after_kill_9(self):
        random.seed(int(os.environ.get("QUORLEN_SEED", "14")))
        server = Server(QUORLEN, DATA)
        data, characters, folder = server.data, server.characters, server.folder
        names = sorted(n for n in os.listdir(characters) if n.endswith(".char"))
        known = {name: {server.file(name)} for name in names}
        leftovers = []
        try:
            for kill in range(KILLS):
                stop = threading.Event()
                sent = {name: [] for name in names}
                threads = [threading.Thread(target=saver, args=(server, names[n % len(names)],
                                                                 sent[names[n % len(names)]], stop))
                           for n in range(CLIENTS)]
                for thread in threads:
                    thread.start()
                time.sleep(random.uniform(0.05, 0.4))
                server.process.send_signal(signal.SIGKILL)
                server.process.wait(10)
                stop.set()
                for thread in threads:
                    thread.join(20)
                for name in names:
                    known[name].update(sent[name])
                    with open(os.path.join(characters, name), "rb") as handle:
                        text = handle.read()
                    self.assertIn(text, known[name], "%s after kill %d is neither old nor new" % (name, kill))
                    sheetcalc = os.path.join(os.path.dirname(QUORLEN), "sheetcalc")
                    sheet = subprocess.run([sheetcalc, os.path.join(characters, name)],
                                           cwd=data, capture_output=True, timeout=30)
                    self.assertEqual(sheet.returncode, 0, name)
                    known[name] = {text}
                server.output.close()
                server.errors.close()
                leftovers.append(len([n for n in os.listdir(characters) if n.startswith(".")]))
                # The next start removes what the killed saves left.
                server = Server.__new__(Server)
                restart(server, folder)
                self.assertEqual([n for n in os.listdir(characters) if n.startswith(".")], [])
                status, _, _ = server.request("GET", "/api/characters")
                self.assertEqual(status, 200)
        finally:
            server.close()
        # The kills must have cut saves in the middle, else the test shows nothing.
        self.assertGreater(sum(1 for count in leftovers if count), 0, leftovers)
        print("kills that cut a save: %d of %d" % (sum(1 for count in leftovers if count), len(leftovers)),
              file=sys.stderr)


STRACE = shutil.which("strace")
ROUNDS = int(os.environ.get("QUORLEN_DEVELOP_KILLS", "8"))
# The system calls whose start is delayed, one per round in turn: the
# file's exchange, the syncs of the ledger and the temporary file, the
# ledger's append (the command's only: a server's every answer is written).
DELAYS = ["renameat2", "fsync", "write"]
SERVERDELAYS = DELAYS[:2]
DELAYMICROS = 1000000


def fileversion(data):
    """The version a ledger line records of a file: FNV-1a over 128 bits."""
    prime = (1 << 88) + 0x13B
    value = 0x6C62272E07BB014262B821756295C58D
    for byte in data:
        value = ((value ^ byte) * prime) & ((1 << 128) - 1)
    return "%032x" % value


def traced(syscall, command):
    """command run under strace with syscall's start delayed."""
    return [STRACE, "-f", "-q", "-o", "/dev/null", "-e", "trace=" + syscall,
            "-e", "inject=%s:delay_enter=%d" % (syscall, DELAYMICROS), *command]


def waitforkill(round, ledger):
    """Waits for the moment of a round's kill: at a random instant, or, every
    other round, a little after the ledger grew, inside the widened window."""
    if round % 2:
        time.sleep(random.uniform(0.02, DELAYMICROS / 1e6 * 2.5))
        return
    def lines():
        try:
            with open(ledger, "rb") as handle:
                return set(handle.read().splitlines())
        except OSError:
            return set()
    before = lines()
    end = time.monotonic() + 10
    while time.monotonic() < end and lines() <= before:
        time.sleep(0.005)
    time.sleep(random.uniform(0, DELAYMICROS / 1e6 / 2))


def killtraced(tracer, child):
    """kill -9 of the traced program; then of strace's whole session, should
    strace not end with it."""
    try:
        os.kill(child, signal.SIGKILL)
    except ProcessLookupError:
        pass
    try:
        tracer.wait(10)
    except subprocess.TimeoutExpired:
        os.killpg(tracer.pid, signal.SIGKILL)
        tracer.wait(10)


def traceechild(tracer, deadline=10):
    """The pid of the program strace started."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        try:
            with open("/proc/%d/task/%d/children" % (tracer.pid, tracer.pid)) as children:
                found = children.read().split()
            if found:
                return int(found[0])
        except OSError:
            pass
        time.sleep(0.01)
    raise RuntimeError("strace started nothing")


class DevelopmentKillTest(unittest.TestCase):
    """Buys and undos of Trepar, alternately, each cut by kill -9 at a random
    instant of its widened window."""

    def setUp(self):
        if STRACE is None:
            self.skipTest("strace is not installed")
        self.folder = tempfile.mkdtemp(prefix="quorlen-develop-kill-")
        self.data = os.path.join(self.folder, "data")
        shutil.copytree(DATA, self.data)
        self.file = os.path.join(self.data, "characters", "brenna.char")
        self.ledger = self.file + ".log"
        self.first = self.budget()["Trepar"]["ranks"]
        self.windows = 0

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def quorlen(self, *arguments):
        return subprocess.run([QUORLEN, *arguments], cwd=self.data, capture_output=True, timeout=60)

    def budget(self):
        run = self.quorlen("develop", "characters/brenna.char", "--budget", "--format", "json")
        self.assertEqual(run.returncode, 0, run.stderr)
        answer = json.loads(run.stdout)
        costs = {cost["name"]: cost for cost in answer["costs"]}
        costs["spent"] = answer["spent"]
        return costs

    def action(self):
        """The next change: buy Trepar when no rank stands bought, else undo."""
        return "undo" if self.budget()["Trepar"]["bought"] else "buy"

    @staticmethod
    def uncommitted(data):
        """1 when the ledger's last line is not the file's version, else 0."""
        with open(os.path.join(data, "characters", "brenna.char"), "rb") as handle:
            version = fileversion(handle.read())
        ledger = os.path.join(data, "characters", "brenna.char.log")
        if not os.path.exists(ledger):
            return 0
        with open(ledger, encoding="utf-8") as handle:
            lines = [json.loads(line) for line in handle if line.strip()]
        return int(bool(lines) and lines[-1]["version"][1] != version)

    def agree(self, round):
        """The file and its ledger agree after a kill: the check is clean,
        the ranks bought are those the file gained, each paid once."""
        self.windows += self.uncommitted(self.data)
        check = self.quorlen("check", "characters/brenna.char")
        self.assertEqual(check.returncode, 0, "round %d: %s" % (round, check.stdout.decode()))
        costs = self.budget()
        trepar = costs["Trepar"]
        self.assertEqual(trepar["ranks"] - self.first, trepar["bought"], "round %d" % round)
        self.assertEqual(costs["spent"], [0, 1, 4][trepar["bought"]], "round %d" % round)

    def test_a_killed_server_leaves_each_change_whole_or_absent(self):
        random.seed(int(os.environ.get("QUORLEN_SEED", "14")))
        for round in range(ROUNDS):
            action = self.action()
            output = open(os.path.join(self.folder, "server.out"), "w+")
            tracer = subprocess.Popen(traced(SERVERDELAYS[round % len(SERVERDELAYS)],
                                             [QUORLEN, "serve", "--data", self.data, "--listen", "127.0.0.1:0"]),
                                      stdout=output, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                      start_new_session=True)
            server = Server.__new__(Server)
            server.process, server.output = tracer, output
            try:
                server.port = server._waitforport()
                etag = server.request("GET", "/api/characters/brenna.char/development", timeout=30)[1]["etag"]
                body = {"action": action, "name": "Trepar"} if action == "buy" else {"action": "undo"}
                poster = threading.Thread(target=lambda: self.post(server, body, etag), daemon=True)
                poster.start()
                waitforkill(round, self.ledger)
                killtraced(tracer, traceechild(tracer))
                poster.join(20)
            finally:
                if tracer.poll() is None:
                    tracer.kill()
                    tracer.wait(20)
                output.close()
            self.agree(round)
        print("server kills inside a change's window: %d of %d" % (self.windows, ROUNDS), file=sys.stderr)
        # A start settles what a kill left: the ledger's last line is the file's.
        with Server(QUORLEN, self.data) as server:
            self.assertEqual(server.json("GET", "/api/check")[0], 200)
            self.assertEqual(self.uncommitted(server.data), 0)
        self.assertGreater(self.windows, 0)

    def post(self, server, body, etag):
        try:
            server.json("POST", "/api/characters/brenna.char/development", body, {"If-Match": etag})
        except OSError:
            pass

    def test_a_killed_command_leaves_each_change_whole_or_absent(self):
        random.seed(int(os.environ.get("QUORLEN_SEED", "14")) + 1)
        for round in range(ROUNDS):
            action = ["--buy", "Trepar"] if self.action() == "buy" else ["--undo"]
            tracer = subprocess.Popen(traced(DELAYS[round % len(DELAYS)],
                                             [QUORLEN, "develop", "characters/brenna.char", *action]),
                                      cwd=self.data, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                      start_new_session=True)
            child = traceechild(tracer)
            waitforkill(round, self.ledger)
            killtraced(tracer, child)
            self.agree(round)
        print("command kills inside a change's window: %d of %d" % (self.windows, ROUNDS), file=sys.stderr)
        self.assertGreater(self.windows, 0)


def restart(server, folder):
    """Starts a server again over the folder of an earlier one."""
    server.folder = folder
    server.data = os.path.join(folder, "data")
    server.characters = os.path.join(server.data, "characters")
    server.output = open(os.path.join(folder, "server.out"), "w+")
    server.errors = open(os.path.join(folder, "server.err"), "w+")
    server.process = subprocess.Popen([QUORLEN, "serve", "--data", server.data, "--listen", "127.0.0.1:0"],
                                      stdout=server.output, stderr=server.errors, stdin=subprocess.DEVNULL)
    server.port = server._waitforport()


if __name__ == "__main__":
    unittest.main()
