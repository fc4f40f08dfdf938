#!/usr/bin/env python3
"""Fails when a test of the build carries none of the labels that say what it needs.

Usage: check_test_labels.py <ctest> <build folder> <label>...

The labels pick the tests a run takes (scripts/test --quick runs `unit` alone, --sanitize
`unit` and `desktop`), so a test without one would be skipped there without a word. The
programs of vellumark_module get theirs from their includes; a test added with add_test
names its own. A program that is not built yet stands in CTest's list as <program>_NOT_BUILT
and is left out here: it has no cases to label.
"""
import json
import subprocess
import sys


def main() -> int:
    ctest, build, labels = sys.argv[1], sys.argv[2], set(sys.argv[3:])
    listing = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                             capture_output=True, text=True).stdout
    unlabelled = []
    for test in json.loads(listing)["tests"]:
        if test["name"].endswith("_NOT_BUILT"):
            continue
        given = set()
        for prop in test.get("properties", []):
            if prop["name"] == "LABELS":
                given.update(prop["value"])
        if not given & labels:
            unlabelled.append(test["name"])
    for name in unlabelled:
        print(f"{name}: none of the labels {' '.join(sorted(labels))}")
    return 1 if unlabelled else 0


if __name__ == "__main__":
    sys.exit(main())
