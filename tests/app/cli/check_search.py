#!/usr/bin/env python3
"""Runs `tenrec-cli search` over the independently written captures and compares every run
with a search done here, from the record bytes and the listed rows the writer expects: the
record kinds from the first and the last row in both directions with repeats to the end, and
the data search with a pattern taken from the capture's own data.

usage: check_search.py TENREC_CLI WRITE_CAPTURES_PY
"""

import glob
import json
import os
import struct
import subprocess
import sys
import tempfile

HEADER_SIZE = 4096
VALID, COMPLETION, REQUEST, PIPE_KNOWN, MARKED = 0x0001, 0x0002, 0x0004, 0x0010, 0x1000
DIR_IN, DIR_OUT = 0x0100, 0x0200


class Rec:
    def __init__(self, raw):
        self.raw = raw
        self.size, self.seq, self.flags, self.endpoint = struct.unpack_from("<IIHB", raw, 4)
        self.transfer, self.data_offset, self.data_length = struct.unpack_from("<III", raw, 28)
        self.usable = (self.flags & VALID) != 0 and self.size >= 68 and len(raw) >= 68
        self.function = struct.unpack_from("<H", raw, 46)[0] if len(raw) >= 48 else 0
        self.status = struct.unpack_from("<I", raw, 48)[0] if len(raw) >= 52 else 0

    def data(self):
        if self.data_offset == 0 or self.data_length == 0 or self.data_offset > len(self.raw):
            return b""
        return self.raw[self.data_offset:min(len(self.raw), self.data_offset + self.data_length)]

    def wrapper(self):
        """1 for a CBW, 2 for a CSW of a bulk transfer, else 0."""
        if not self.usable or self.function != 9 or self.data_offset == 0:
            return 0
        data = self.data()
        if self.data_length == 31 and self.transfer == 31 and len(data) == 31 and data[:4] == b"USBC":
            return 1
        if self.data_length == 13 and self.transfer == 13 and len(data) == 13 and data[:4] in (b"USBS", b"USBC"):
            return 2
        return 0


def side_ok(rec, side):
    return side == 3 or (side == 1 and rec.flags & REQUEST) or (side == 2 and rec.flags & COMPLETION)


# kind name -> (extra arguments, test of one usable record)
KINDS = {
    "status": ([], lambda r: r.flags & COMPLETION and r.status & 0x80000000),
    "function": (["--function", "9", "--side", "2"], lambda r: side_ok(r, 2) and r.function == 9),
    "mark": ([], lambda r: r.flags & MARKED),
    "endpoint": (["--endpoint", "0x81"], lambda r: r.flags & PIPE_KNOWN and r.endpoint == 0x81),
    "length": (["--value", "any", "--data-dir", "1"], lambda r: r.flags & DIR_IN),
    "cbw": ([], lambda r: r.wrapper() == 1),
    "csw": ([], lambda r: r.wrapper() == 2),
    "cbw-csw": ([], lambda r: r.wrapper() != 0),
    "csw-error": ([], lambda r: r.wrapper() == 2 and r.data()[12] != 0),
}


def record_walk(recs, test, start, up):
    """Every row a search and its repeats select, from row `start` (-1: none)."""
    out, sel = [], start
    while True:
        row = sel - 1 if up else sel + 1
        found = None
        while 0 <= row < len(recs):
            if recs[row].usable and test(recs[row]):
                found = row
                break
            row += -1 if up else 1
        if found is None:
            return out
        out.append(found)
        sel = found


def data_walk(recs, pattern, start, up):
    """The rows of a data search and its repeats (the walk of the window, offset kept)."""
    out, sel, offset, length = [], start, -1, len(pattern)
    while True:
        row, n, from_end = sel, offset, up and offset == -1
        found = None
        if row < 0:
            if up:
                return out
            row, n = 0, -1
        while 0 <= row < len(recs) and found is None:
            rec = recs[row]
            if not rec.usable:
                return out
            data = rec.data()
            if data and (not up or not from_end or len(data) >= length):
                if up and from_end:
                    n = len(data) - length + 1
                while True:
                    if up:
                        if n <= 0 or len(data) < length:
                            break
                        n -= 1
                    else:
                        n += 1
                        if n + length > len(data):
                            break
                    if data[n:n + length] == pattern:
                        found = (row, n)
                        break
            if found is None:
                row, n, from_end = (row - 1, n, True) if up else (row + 1, -1, False)
        if found is None:
            return out
        out.append(found[0])
        sel, offset = found


def run_cli(cli, path, args):
    run = subprocess.run([cli, "search", path] + args, capture_output=True)
    if run.returncode != 0:
        return None, run.stderr.decode("utf-8", "replace")
    return [int(x) for x in run.stdout.decode().split() if x != "none"], ""


def check(cli, path, expect):
    with open(path, "rb") as f:
        stream = f.read()[HEADER_SIZE:]
    recs = []
    for line in expect["dump"]:
        _, _, offset, size = line.split()
        recs.append(Rec(stream[int(offset):int(offset) + int(size)]))
    if not recs:
        return []
    problems = []
    cases = []
    for name, (extra, test) in KINDS.items():
        for start, up in ((-1, False), (len(recs) - 1, True)):
            cases.append((["--kind", name] + extra, record_walk(recs, test, start, up), start, up))
    for rec in recs:
        data = rec.data() if rec.usable else b""
        if len(data) >= 3:
            pattern = data[1:3]
            for start, up in ((-1, False), (len(recs) - 1, True)):
                hexed = " ".join("%02X" % b for b in pattern)
                cases.append((["--kind", "data", "--pattern", hexed, "--length", "2"],
                              data_walk(recs, pattern, start, up), start, up))
            break
    count = len(recs) + 1
    for args, wanted, start, up in cases:
        wanted = wanted[:count]
        full = args + ["--from", str(start), "--count", str(count)] + (["--up"] if up else [])
        got, err = run_cli(cli, path, full)
        if got != wanted:
            problems.append("%s: got %s, expected %s %s" % (" ".join(full), got, wanted, err))
    return problems


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cli, writer = sys.argv[1], sys.argv[2]
    failed = 0
    with tempfile.TemporaryDirectory(prefix="tenrec-cli-search-") as outdir:
        subprocess.run([sys.executable, writer, outdir], check=True)
        expectations = sorted(glob.glob(os.path.join(outdir, "*.expected.json")))
        if not expectations:
            sys.exit("the writer produced no captures")
        for expected_path in expectations:
            path = expected_path[: -len(".expected.json")] + ".ZBu"
            with open(expected_path, encoding="utf-8") as f:
                expect = json.load(f)
            if expect["exit"] != 0:
                continue
            problems = check(cli, path, expect["index"])
            print("%-24s %s" % (os.path.basename(path), "ok" if not problems else "FAILED"))
            for p in problems[:8]:
                print("    " + p)
            failed += bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
