"""quorlen serve over tables larger than the default pool, which it loads
into a larger one, and over a folder whose tables do not load, where it
refuses to start."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import Server  # noqa: E402

QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
DATA = os.environ.get("QUORLEN_DATA", "data")


def overfilltipo(server):
    """1200 more rows of distinct texts: more than the default pool's slots."""
    with open(os.path.join(server.data, "tesoros", "tipo.table"), "a") as tipo:
        for i in range(1, 1201):
            tipo.write("Comp%05d  Tipo%05d\n" % (i, i))


class Tables(unittest.TestCase):
    def test_tables_larger_than_the_default_pool_are_served(self):
        with Server(QUORLEN, DATA, prepare=overfilltipo) as server:
            status, _, tipo = server.json("GET", "/api/tables/tipo")
            self.assertEqual(status, 200)
            self.assertIn(["Comp01200", "Tipo01200"], [row[:2] for row in tipo["rows"]])
            status, _, page = server.request("GET", "/gm")
            self.assertEqual(status, 200)
            self.assertNotIn(b"Overflow!", page)
            self.assertNotIn("Overflow!", server.stdout() + server.stderr())

    def test_tables_that_do_not_load_stop_the_start(self):
        folder = tempfile.mkdtemp(prefix="quorlen-serve-")
        try:
            data = os.path.join(folder, "data")
            shutil.copytree(DATA, data)
            os.remove(os.path.join(data, "tesoros", "tipo.table"))
            run = subprocess.run([QUORLEN, "serve", "--data", data, "--listen", "127.0.0.1:0"],
                                 capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
            self.assertEqual(run.returncode, 1)
            self.assertEqual(run.stdout, "")
            self.assertEqual(run.stderr,
                             "quorlen serve: the tables of %s did not load: tesoros/tipo.table does not load, the "
                             "loader says \"no se pudo abrir tesoros/tipo.table\"\n" % data)
        finally:
            shutil.rmtree(folder)


if __name__ == "__main__":
    unittest.main()
