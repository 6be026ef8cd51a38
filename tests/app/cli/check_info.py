#!/usr/bin/env python3
"""Writes the independent captures into a fresh folder, runs `tenrec-cli info --json` and
`tenrec-cli index --dump` on each and compares every key and every listed row with what the
writer expects.

usage: check_info.py TENREC_CLI WRITE_CAPTURES_PY
"""

import glob
import json
import os
import subprocess
import sys
import tempfile


def check(cli, path, expect):
    run = subprocess.run([cli, "info", "--json", path], capture_output=True)
    stderr = run.stderr.decode("utf-8", "replace")
    problems = []
    if run.returncode != expect["exit"]:
        problems.append("exit status %d, expected %d (stderr: %s)" % (run.returncode, expect["exit"], stderr))
    if expect["exit"] != 0:
        if expect["stderr"] not in stderr:
            problems.append("stderr %r lacks %r" % (stderr, expect["stderr"]))
        if run.stdout:
            problems.append("unexpected output on stdout")
        return problems
    if run.returncode != 0:
        return problems
    actual = json.loads(run.stdout.decode("utf-8"))
    wanted = expect["json"]
    for key in sorted(set(actual) | set(wanted)):
        if key not in actual:
            problems.append("missing key %s" % key)
        elif key not in wanted:
            problems.append("unexpected key %s" % key)
        elif actual[key] != wanted[key] or type(actual[key]) is not type(wanted[key]):
            problems.append("%s: got %r, expected %r" % (key, actual[key], wanted[key]))
    return problems


def check_index(cli, path, expect):
    run = subprocess.run([cli, "index", "--dump", path], capture_output=True)
    stderr = run.stderr.decode("utf-8", "replace")
    if run.returncode != expect["exit"]:
        return ["index: exit status %d, expected %d (stderr: %s)" % (run.returncode, expect["exit"], stderr)]
    if expect["exit"] != 0:
        return [] if expect["stderr"] in stderr else ["index: stderr %r lacks %r" % (stderr, expect["stderr"])]
    rows = run.stdout.decode("utf-8").splitlines()
    wanted = expect["dump"]
    problems = []
    for i in range(max(len(rows), len(wanted))):
        got = rows[i] if i < len(rows) else "(nothing)"
        want = wanted[i] if i < len(wanted) else "(nothing)"
        if got != want:
            problems.append("index row %d: got %r, expected %r" % (i, got, want))
            if len(problems) == 5:
                problems.append("index: %d rows, expected %d" % (len(rows), len(wanted)))
                break
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cli, writer = sys.argv[1], sys.argv[2]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="tenrec-cli-info-") as outdir:
        subprocess.run([sys.executable, writer, outdir], check=True)
        expectations = sorted(glob.glob(os.path.join(outdir, "*.expected.json")))
        if not expectations:
            sys.exit("the writer produced no captures")
        for expected_path in expectations:
            path = expected_path[: -len(".expected.json")] + ".ZBu"
            with open(expected_path, encoding="utf-8") as f:
                expect = json.load(f)
            problems = check(cli, path, expect) + check_index(cli, path, expect["index"])
            print("%-24s %s" % (os.path.basename(path), "ok" if not problems else "FAILED"))
            for p in problems:
                print("    " + p)
            failed += bool(problems)
        missing = os.path.join(outdir, "does-not-exist.ZBu")
        problems = check(cli, missing, {"exit": 2, "stderr": "cannot open"})
        print("%-24s %s" % ("does-not-exist.ZBu", "ok" if not problems else "FAILED"))
        for p in problems:
            print("    " + p)
        failed += bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
