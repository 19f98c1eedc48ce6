"""Starts quorlen serve for a test: a copy of data/ in a temporary folder,
a free loopback port, the server's printed address read back, and a stop by
SIGTERM (SIGKILL after a time limit) with the folder removed afterwards. A
server that does not start is stopped at once; one started for a class is
stopped whatever happens in the rest of the class's set-up."""

import http.client
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

STARTSECONDS = 15
STOPSECONDS = 10


class Server:
    """A running quorlen serve over its own copy of the data folder."""

    def __init__(self, quorlen, source_data, extra_args=(), prepare=None, listen="127.0.0.1:0", preexec=None):
        self.folder = tempfile.mkdtemp(prefix="quorlen-serve-")
        self.data = os.path.join(self.folder, "data")
        shutil.copytree(source_data, self.data)
        self.characters = os.path.join(self.data, "characters")
        if prepare:
            prepare(self)
        self.output = open(os.path.join(self.folder, "server.out"), "w+")
        self.errors = open(os.path.join(self.folder, "server.err"), "w+")
        self.process = subprocess.Popen(
            [quorlen, "serve", "--data", self.data, "--listen", listen, *extra_args],
            stdout=self.output, stderr=self.errors, stdin=subprocess.DEVNULL, preexec_fn=preexec)
        try:
            self.port = self._waitforport()
        except BaseException:
            self.close()
            raise

    def _waitforport(self):
        deadline = time.monotonic() + STARTSECONDS
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("quorlen serve ended at start: " + self.stderr())
            match = re.search(r"open http://127\.0\.0\.1:(\d+)/", self.stdout())
            if match:
                return int(match.group(1))
            time.sleep(0.02)
        raise RuntimeError("quorlen serve printed no address in time")

    def stdout(self):
        self.output.seek(0)
        return self.output.read()

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read()

    def stop(self, sig=signal.SIGTERM):
        """Stops the server; returns its exit status."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(STOPSECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(STOPSECONDS)
        return self.process.returncode

    def close(self):
        """Stops the server at once and removes its folder; closing again does nothing."""
        self.stop(signal.SIGKILL)
        self.output.close()
        self.errors.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.close()

    def request(self, method, path, body=None, headers=None, timeout=10):
        """One request on a fresh connection: (status, headers, body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            if isinstance(body, str):
                body = body.encode()
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, response.read()
        finally:
            connection.close()

    def json(self, method, path, value=None, headers=None):
        """A request with a JSON body (when value is given): (status, headers, parsed body)."""
        headers = dict(headers or {})
        body = None
        if value is not None:
            body = json.dumps(value)
            headers.setdefault("Content-Type", "application/json")
        status, answer, data = self.request(method, path, body, headers)
        return status, answer, json.loads(data) if data else None

    def file(self, name):
        with open(os.path.join(self.characters, name), "rb") as handle:
            return handle.read()


def classserver(cls, *args, **kwargs):
    """A Server for the test class cls, stopped when the class is done, even
    when its set-up fails after this (tearDownClass is not run then)."""
    server = Server(*args, **kwargs)
    cls.addClassCleanup(server.close)
    return server


class SharedServerTest(unittest.TestCase):
    """Tests that share one server, started for the class: QUORLEN and DATA
    name the program and the data folder, ARGS the options it gets."""
    QUORLEN = None
    DATA = None
    ARGS = ()

    @classmethod
    def setUpClass(cls):
        cls.server = classserver(cls, cls.QUORLEN, cls.DATA, extra_args=cls.ARGS)
