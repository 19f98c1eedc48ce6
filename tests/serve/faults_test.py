"""Saves cut by kill -9: a burst of saves from several clients, the server
killed at a random moment, many times over one folder. After every kill each
character file must equal its text before the burst or one of the texts
sent to it, the reader must take it, and the next start must leave no
temporary file behind."""

import os
import random
import signal
import subprocess
import sys
import threading
import time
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
