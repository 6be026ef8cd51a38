#!/usr/bin/env python3
"""Writes the independent captures into a fresh folder, runs `tenrec-cli export-csv` and
`tenrec-cli export-cdb` on each accepted one and compares the files byte for byte with what
expected_csv.py reads from the same bytes.

usage: check_export.py TENREC_CLI WRITE_CAPTURES_PY WRITE_EXPORT_CAPTURES_PY [USBSIM]

The second writer's captures are all exported, with and without --clock and both sense options.
With USBSIM, a capture taken through usbsim is added: a mass-storage device with its workload
running, logged from its connection by the driver into a file; a copy of it whose header names
a Bulk-Only interface gives the CDB log.
"""

import glob
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expected_csv  # noqa: E402


def run(cli, args):
    return subprocess.run([cli] + args, capture_output=True)


def usbsim_capture(usbsim, folder):
    """Runs usbsim for two seconds with logging from device connection and returns the file
    the driver wrote (None when it wrote none)."""
    root = os.path.join(folder, "usbsim")
    key = os.path.join(root, "reg", "HKLM", "System", "CurrentControlSet", "Services", "TapUsbFilter")
    os.makedirs(key)
    os.makedirs(os.path.join(root, "dev"))
    logs = os.path.join(root, "drives", "c", "logs")
    os.makedirs(logs)
    with open(os.path.join(key, ".values.reg"), "w", encoding="utf-8") as f:
        f.write("; Tenrec registry key\n\n"
                "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\TapUsbFilter]\n"
                "\"DriverStartRun\"=dword:00000003\n"       # log from connection, write the file at removal
                "\"DefaultMonitorSize\"=dword:00300000\n"
                "\"LogPath\"=\"C:\\\\logs\"\n")
    env = dict(os.environ, TENREC_DRIVE_ROOT=os.path.join(root, "drives"))
    subprocess.run([usbsim, "--device-dir", os.path.join(root, "dev"), "--registry-dir", os.path.join(root, "reg"),
                    "--plug", "msc:workload=on,rate=50", "--seed", "7", "--duration", "2"],
                   env=env, capture_output=True, timeout=60)
    files = glob.glob(os.path.join(logs, "*.ZBu"))
    return files[0] if len(files) == 1 else None


def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return "at byte %d: got %r, expected %r" % (i, a[max(0, i - 40):i + 40], b[max(0, i - 40):i + 40])
    return "lengths %d and %d" % (len(a), len(b))


def main():
    cli, writer, export_writer = sys.argv[1], sys.argv[2], sys.argv[3]
    problems = []
    checked = 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, writer, folder], check=True)
        subprocess.run([sys.executable, export_writer, folder], check=True)
        if len(sys.argv) > 4:
            taken = usbsim_capture(sys.argv[4], folder)
            if taken is None:
                problems.append("usbsim wrote no capture file")
            else:
                with open(taken, "rb") as f:
                    data = bytearray(f.read())
                with open(os.path.join(folder, "export_usbsim.ZBu"), "wb") as f:
                    f.write(data)
                data[64], data[66] = 0x08, 0x50       # interface class and protocol: Bulk-Only
                with open(os.path.join(folder, "export_usbsim_bulk_only.ZBu"), "wb") as f:
                    f.write(data)
        for path in sorted(glob.glob(os.path.join(folder, "*.ZBu"))):
            name = os.path.basename(path)
            ours = name.startswith("export_")
            if not ours:
                with open(path.replace(".ZBu", ".expected.json"), encoding="utf-8") as f:
                    expect = json.load(f)
                if expect["exit"] != 0 or expect["json"]["listed_count"] == 0:
                    continue
            with open(path, "rb") as f:
                data = f.read()
            out = os.path.join(folder, "out.csv")
            jobs = [(["export-csv", path, "-o", out], expected_csv.packet_csv(data))]
            if ours or name in ("full.ZBu", "x86.ZBu"):
                jobs.append((["export-csv", path, "-o", out, "--clock"], expected_csv.packet_csv(data, clock=True)))
            for option, sense in (("--no-sense", False),) + ((("--sense", True),) if ours else ()):
                jobs.append((["export-cdb", path, "-o", out, option], expected_csv.cdb_csv(data, sense)))
            for args, wanted in jobs:
                if os.path.exists(out):
                    os.remove(out)
                result = run(cli, args)
                label = "%s %s" % (name, " ".join(a for a in args if a.startswith("-") and a != "-o"))
                if wanted is None:
                    if result.returncode != 2 or os.path.exists(out):
                        problems.append("%s: a capture that is not Bulk-Only must be refused" % label)
                    continue
                if result.returncode != 0:
                    problems.append("%s: exit %d: %s" % (label, result.returncode, result.stderr.decode()))
                    continue
                with open(out, "rb") as f:
                    got = f.read()
                if got != wanted:
                    problems.append("%s: %s" % (label, first_difference(got, wanted)))
                checked += 1
    for p in problems:
        print(p)
    print("%d exports compared, %d problems" % (checked, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
