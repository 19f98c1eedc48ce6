"""The pages' assets as a browser fetches them: every script, the stylesheet,
the icons and the manifest under a name holding the hash of its bytes,
cached for good; pages revalidated by their ETag; each page's scripts only
what it runs, the players' view light; a manifest a phone can install."""

import json
import os
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from servefixture import SharedServerTest  # noqa: E402

IMMUTABLE = "public, max-age=31536000, immutable"
ASSET = re.compile(r'(?:href|src)="(/static/[^"]+)"')
HASHED = re.compile(r"^/static/[a-z0-9-]+\.[0-9a-f]{12}\.[a-z]+$")
IMPORT = re.compile(r'(?:from|import) "\./([^"]+)"')
# The players' view is opened on phones at the table: its scripts stay small.
VIEWSCRIPTBYTES = 15 * 1024


class PagesTest(SharedServerTest):
    QUORLEN = os.path.abspath(os.environ.get("QUORLEN", "build/bin/quorlen"))
    DATA = os.environ.get("QUORLEN_DATA", "data")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        status, _, _ = cls.server.json("POST", "/api/encounters", {"name": "pelea.enc"})
        assert status == 201, status

    def page(self, path):
        status, headers, body = self.server.request("GET", path)
        self.assertEqual(status, 200, path)
        return headers, body.decode()

    def scripts(self, path):
        """The scripts a page loads (its module and every module it preloads) and their bytes."""
        _, html = self.page(path)
        loaded = re.findall(r'<(?:script(?: type="module")? src|link rel="modulepreload" href)="([^"]+)"', html)
        sizes = {}
        for script in loaded:
            status, headers, body = self.server.request("GET", script)
            self.assertEqual((status, headers["content-type"]), (200, "text/javascript; charset=utf-8"), script)
            sizes[script.split("/")[-1].split(".")[0]] = len(body)
        return sizes

    def test_assets_have_hashed_names_and_are_cached_for_good(self):
        seen = set()
        for path in ["/", "/new", "/gm", "/sheet/brenna.char", "/encounter/pelea.enc", "/encounter/pelea.enc/view"]:
            _, html = self.page(path)
            assets = set(ASSET.findall(html))
            self.assertTrue(any(asset.endswith(".css") for asset in assets), path)
            seen |= assets
        for asset in sorted(seen):
            self.assertRegex(asset, HASHED)
            status, headers, body = self.server.request("GET", asset)
            self.assertEqual((status, headers.get("cache-control")), (200, IMMUTABLE), asset)
            # The common answer's no-store is replaced, not sent beside.
            self.assertNotIn("no-store", headers["cache-control"])
            # A module names the modules it imports by their hashed names, each one served.
            for imported in IMPORT.findall(body.decode()) if asset.endswith(".js") else []:
                self.assertRegex("/static/" + imported, HASHED)
                self.assertEqual(self.server.request("GET", "/static/" + imported)[0], 200, imported)
        for missing in ["/static/sheet.js", "/static/page.html", "/static/sheet.000000000000.js", "/static/"]:
            status, headers, _ = self.server.request("GET", missing)
            self.assertEqual((status, headers["cache-control"]), (404, "no-store"), missing)

    def test_pages_are_revalidated_by_their_etag(self):
        headers, body = self.page("/")
        self.assertEqual(headers["cache-control"], "no-cache")
        self.assertRegex(headers["etag"], r'^"[0-9a-f]{32}"$')
        status, again, data = self.server.request("GET", "/", headers={"If-None-Match": headers["etag"]})
        self.assertEqual((status, data, again["etag"]), (304, b"", headers["etag"]))
        status, _, data = self.server.request("GET", "/", headers={"If-None-Match": '"0000"'})
        self.assertEqual(status, 200)
        # A page drawn from a file that changed is a new version.
        path = os.path.join(self.server.characters, "brenna.char")
        original = self.server.file("brenna.char")
        try:
            with open(path, "wb") as out:
                out.write(original.replace(b"Nivel=6", b"Nivel=7"))
            status, changed, _ = self.server.request("GET", "/", headers={"If-None-Match": headers["etag"]})
            self.assertEqual(status, 200)
            self.assertNotEqual(changed["etag"], headers["etag"])
        finally:
            with open(path, "wb") as out:
                out.write(original)
        # A missing sheet is not cached as a page.
        status, headers, _ = self.server.request("GET", "/sheet/nobody.char")
        self.assertEqual(status, 404)

    def test_each_page_loads_only_its_own_scripts(self):
        # page: its module, modules it must load, modules it must not.
        cases = [
            ("/", "party", {"events", "theme", "condition"}, {"sheet", "gm", "render", "tracker", "development"}),
            ("/sheet/brenna.char", "sheet", {"development", "skilldialog", "attack", "render", "condition"},
             {"gm", "hoard", "tracker", "party", "order"}),
            ("/gm", "gm", {"hoard", "attack", "roller", "render"}, {"sheet", "development", "skilldialog", "order"}),
            ("/encounter/pelea.enc", "tracker", {"order"}, {"sheet", "gm", "hoard", "attack"}),
            ("/encounter/pelea.enc/view", "view", {"order", "events"},
             {"api", "render", "sheet", "gm", "tracker", "hoard"}),
            ("/new", "new", {"api"}, {"events", "sheet", "render", "gm"}),
        ]
        for path, entry, needed, unneeded in cases:
            with self.subTest(path):
                loaded = self.scripts(path)
                self.assertIn(entry, loaded)
                self.assertLessEqual(needed, set(loaded))
                self.assertEqual(unneeded & set(loaded), set())
        self.assertLess(sum(self.scripts("/encounter/pelea.enc/view").values()), VIEWSCRIPTBYTES)

    def test_the_manifest_installs_with_its_icons(self):
        _, html = self.page("/gm")
        path = re.search(r'<link rel="manifest" href="([^"]+)"', html).group(1)
        status, headers, body = self.server.request("GET", path)
        self.assertEqual((status, headers["content-type"]), (200, "application/manifest+json"))
        manifest = json.loads(body)
        self.assertEqual((manifest["start_url"], manifest["display"]), ("/", "standalone"))
        self.assertTrue(manifest["name"] and manifest["short_name"])
        sizes = set()
        for icon in manifest["icons"]:
            status, headers, data = self.server.request("GET", icon["src"])
            self.assertEqual((status, headers["content-type"]), (200, icon["type"]), icon["src"])
            if icon["type"] == "image/png":
                # The PNG's own header says the size the manifest claims.
                self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
                width, height = struct.unpack(">II", data[16:24])
                self.assertEqual("%dx%d" % (width, height), icon["sizes"])
                sizes.add(icon["sizes"])
        self.assertLessEqual({"192x192", "512x512"}, sizes)

    def test_a_sheet_installs_as_itself(self):
        # A phone's home screen opens the sheet it was put there from, under the character's name.
        _, html = self.page("/sheet/brenna.char")
        path = re.search(r'<link rel="manifest" href="([^"]+)"', html).group(1)
        self.assertEqual(path, "/sheet/brenna.char/manifest.webmanifest")
        status, headers, body = self.server.request("GET", path)
        self.assertEqual((status, headers["content-type"]), (200, "application/manifest+json"))
        manifest = json.loads(body)
        self.assertEqual((manifest["name"], manifest["start_url"]), ("Brenna Punta-Gris", "/sheet/brenna.char"))
        self.assertEqual(self.server.request("GET", path, headers={"If-None-Match": headers["etag"]})[0], 304)
        _, _, party = self.server.request("GET", re.search(r'rel="manifest" href="([^"]+)"', self.page("/")[1]).group(1))
        self.assertEqual([icon["src"] for icon in json.loads(party)["icons"]],
                         [icon["src"] for icon in manifest["icons"]])
        for missing in ["/sheet/nobody.char/manifest.webmanifest", "/sheet/..%2Fx.char/manifest.webmanifest"]:
            self.assertEqual(self.server.request("GET", missing)[0], 404, missing)

    def test_no_placeholder_is_left_in_a_page(self):
        for path in ["/", "/new", "/gm", "/sheet/brenna.char", "/sheet/nobody.char", "/encounter/pelea.enc",
                     "/encounter/pelea.enc/view", "/encounter/nothing.enc"]:
            _, _, body = self.server.request("GET", path)
            self.assertNotIn(b"{{", body, path)
            self.assertNotIn(b"}}", body, path)


if __name__ == "__main__":
    unittest.main()
