#!/usr/bin/env python3
"""Validates the JSON of quorlen develop against the schema in
docs/development.md: the budget, a level gained with ranks bought, a dry
run and an undo, on a copy of the data folder; and a schema that refuses
a cost without its next."""
import json
import re
import shutil
import subprocess
import sys
import tempfile

import jsonschema

QUORLEN, DATA, DOC = sys.argv[1:4]


def main():
    with open(DOC, encoding="utf-8") as file:
        schema = json.loads(re.search(r"```json\n(.*?)\n```", file.read(), re.S).group(1))
    validator = jsonschema.Draft202012Validator(schema)
    validator.check_schema(schema)
    failed = 0
    with tempfile.TemporaryDirectory() as scratch:
        data = shutil.copytree(DATA, scratch + "/data")
        runs = [[], ["--level-up", "--seed", "3", "--buy", "Trepar", "--buy", "Armas de filo"],
                ["--buy", "Nadar", "--dry-run"], ["--undo"], ["--budget"]]
        documents = []
        for arguments in runs:
            run = subprocess.run([QUORLEN, "develop", "--data", data, data + "/characters/brenna.char",
                                  "--format", "json", *arguments], capture_output=True, check=True)
            documents.append(json.loads(run.stdout))
    for document in documents:
        for error in list(validator.iter_errors(document))[:1]:
            failed += 1
            print("invalid document:", error.message, "at", list(error.absolute_path))
    actions = [change["action"] for document in documents for change in document["changes"]]
    if actions != ["level-up", "buy", "buy", "buy", "undo"]:
        failed += 1
        print("unexpected changes:", actions)
    broken = json.loads(json.dumps(documents[0]))
    del broken["costs"][0]["next"]
    if validator.is_valid(broken):
        failed += 1
        print("the schema accepts a cost without its next")
    print(f"{len(documents) + 1 - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
