#!/usr/bin/env python3
"""kill -9 during bursts of encounter actions, many times: several command
lines append to one encounter at once and are all killed at a moment drawn
at random. Every time, the encounter replays without a problem but perhaps
its last line, every acknowledged action is in it, the state is the one its
lines give, and it validates against docs/encounter.schema.json."""
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time

import jsonschema

QUORLEN, DATA, SCHEMA = sys.argv[1:4]
TRIALS, WRITERS = 25, 4
TROLL, TROLLHITS = "troll-de-las-cuevas-1", 110


def quorlen(*arguments, folder):
    return subprocess.run([QUORLEN, "encounter", *arguments], cwd=folder, capture_output=True, text=True)


def trial(folder, number, validator, rng):
    name = f"pelea{number}.enc"
    assert quorlen("new", name, folder=folder).returncode == 0
    assert quorlen("add", name, "--data", DATA, "--creature", "Troll de las cuevas", folder=folder).returncode == 0
    writers = []
    for writer in range(WRITERS):
        acks = os.path.join(folder, f"acks{number}-{writer}")
        # Each acknowledged action (exit 0) is counted once it has been answered.
        loop = f'while :; do "{QUORLEN}" encounter damage {name} {TROLL} --hits 1 >/dev/null 2>&1 && echo >>{acks}; done'
        writers.append((subprocess.Popen(["sh", "-c", loop], cwd=folder, start_new_session=True), acks))
    time.sleep(rng.uniform(0.05, 0.4))
    for process, _ in writers:
        os.killpg(process.pid, signal.SIGKILL)
    for process, _ in writers:
        process.wait()
    acked = sum(open(acks).read().count("\n") for _, acks in writers if os.path.exists(acks))

    with open(os.path.join(folder, name), "rb") as file:
        lines = file.read().split(b"\n")
    whole = lines[:-1]  # the part after the last newline is a line cut short, or nothing
    damages = 0
    for line in whole:
        action = json.loads(line)
        damages += action["action"] == "damage"
    assert damages >= acked, f"{acked} actions acknowledged, {damages} in the log"
    shown = quorlen("show", name, "--format", "json", folder=folder)
    assert shown.returncode == 0, shown.stderr
    assert shown.stderr == "" or lines[-1] != b"", shown.stderr
    state = json.loads(shown.stdout)
    validator.validate(state)
    assert state["combatants"][0]["hits"] == TROLLHITS - damages, (state, damages)
    # And the encounter goes on after it.
    assert quorlen("undo", name, folder=folder).returncode == 0
    return acked


def main():
    with open(SCHEMA, encoding="utf-8") as file:
        validator = jsonschema.Draft202012Validator(json.load(file))
    rng = random.Random(int(os.environ.get("SEED", "23")))
    total = 0
    with tempfile.TemporaryDirectory() as folder:
        for number in range(TRIALS):
            total += trial(folder, number, validator, rng)
    print(f"{TRIALS} kills of {WRITERS} writers, {total} acknowledged actions, all replayed")
    print(f"{TRIALS} passed, 0 failed")


main()
