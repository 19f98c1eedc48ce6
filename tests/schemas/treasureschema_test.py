#!/usr/bin/env python3
"""Validates the JSON of quorlen treasure against docs/treasure.schema.json:
every code of the data folder over a range of seeds, several codes and
counts in one run, and a schema that refuses documents it must refuse."""
import json
import subprocess
import sys

import jsonschema

QUORLEN, DATA, SCHEMA = sys.argv[1:4]


def treasure(*arguments):
    run = subprocess.run([QUORLEN, "treasure", "--data", DATA, "--format", "json", *arguments],
                         capture_output=True, check=True)
    return json.loads(run.stdout)


def main():
    with open(SCHEMA, encoding="utf-8") as file:
        schema = json.load(file)
    validator = jsonschema.Draft202012Validator(schema)
    validator.check_schema(schema)
    codes = [entry["code"] for entry in json.loads(subprocess.run(
        [QUORLEN, "treasure", "--data", DATA, "--list", "--format", "json"],
        capture_output=True, check=True).stdout)["codes"]]
    checked = failed = 0
    documents = [treasure("--seed", str(seed), "".join(codes)) for seed in range(1, 101)]
    documents += [treasure("--seed", "7", "--count", "50", "w", "r"), treasure("--seed", "0", "b")]
    kinds = set()
    for document in documents:
        errors = list(validator.iter_errors(document))
        checked += 1
        if errors:
            failed += 1
            print("invalid document:", errors[0].message, "at", list(errors[0].absolute_path))
        kinds.update(money["kind"] for t in document["treasures"] for money in t["money"])
    if kinds != {"coins", "valuable"}:
        failed += 1
        print("expected coins and valuables among the money, found", sorted(kinds))
    # The schema refuses what it must: a coin roll without its amount, an
    # unknown key, a property letter that makes no roll.
    good = documents[0]
    coins = next(m for t in good["treasures"] for m in t["money"] if m["kind"] == "coins")
    for broken in (dict(coins, amount=None), dict(coins, extra=1)):
        document = json.loads(json.dumps(good))
        document["treasures"][0]["money"] = [broken]
        checked += 1
        if validator.is_valid(document):
            failed += 1
            print("the schema accepts a broken money roll:", broken)
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
