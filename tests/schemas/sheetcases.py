"""The character files the sheet tests render: the examples of the data
folder, and a few hostile ones written here (markup in names, bytes that
are not UTF-8, lines the reader finds faults in)."""

import os
import subprocess

HOSTILE = {
    "markup.char": (
        b"Name=<script>alert('x')</script> & \"Co\"\n"
        b"Nivel=2\n"
        b"Strength=50 50 0 0 0 0\n"
        b"[<b>Armas</b>]=Fu/Fu/Fu 1 2 0 0 0 0 0\n"
        b"<img src=x onerror=alert(1)>=3 0 0 0 0 0\n"
        b"% </td></tr></table><script>alert(2)</script>\n"
    ),
    "latin1.char": (
        b"Name=Jos\xe9 \xff\xfe\x01\n"
        b"Nivel=1\n"
        b"Strenght=50\n"
        b"[Espadas \xe9]q=Fu/Xx/-- 1/2/3/4 3x0\n"
        b"Larga \xc3=5 x2\n"
        b"[" + b"\xc3\xb1" * 20 + b"]=Fu/--/-- 1 1\n"
    ),
}


def examples(root):
    """The example character files of the data folder, by name."""
    folder = os.path.join(root, "data", "characters")
    return sorted(os.path.join(folder, name) for name in os.listdir(folder) if name.endswith(".char"))


def hostile(scratch):
    """Writes the hostile files into scratch and returns their paths."""
    paths = []
    for name, content in sorted(HOSTILE.items()):
        path = os.path.join(scratch, name)
        with open(path, "wb") as out:
            out.write(content)
        paths.append(path)
    return paths


def sheet(quorlen, root, path, fmt):
    """quorlen sheet's rendering of path, in the given format."""
    run = subprocess.run([quorlen, "sheet", "--data", os.path.join(root, "data"), "--format", fmt, path],
                         capture_output=True, timeout=60, check=False)
    if run.returncode not in (0, 1):
        raise AssertionError(f"quorlen sheet {path}: status {run.returncode}: {run.stderr!r}")
    return run.stdout.decode("utf-8")
