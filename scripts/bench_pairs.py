"""Timing of Tenrec against tshark for scripts/bench and scripts/bench-exports.

Each comparison runs in alternating pairs (ours, then tshark, then ours again ...) so that a
change of the machine's load falls on both sides alike, and gives the medians of wall and CPU
time (user + system of the child). On a shared machine the CPU times are the steadier figures.
"""

import os
import statistics
import subprocess
import time

PAIRS = 3

# Ten usb fields of every packet: tshark's counterpart of the packet CSV.
USB_FIELDS = ["frame.number", "frame.time_relative", "usb.irp_id", "usb.function", "usb.usbd_status",
              "usb.endpoint_address", "usb.transfer_type", "usb.data_len", "usb.bmRequestType",
              "usb.setup.bRequest"]


def tshark_env(work):
    """An environment that keeps tshark away from the user's profile and locale."""
    home = os.path.join(work, "tshark-home")
    os.makedirs(home, exist_ok=True)
    return {"HOME": home, "PATH": "/usr/bin:/bin", "LC_ALL": "C"}


def tshark_fields(pcap, names, display_filter=None):
    args = ["tshark", "-n", "-r", pcap]
    if display_filter:
        args += ["-Y", display_filter]
    args += ["-T", "fields"]
    for name in names:
        args += ["-e", name]
    return args


def load():
    """The one-minute load average."""
    return os.getloadavg()[0]


def run(args, env=None, stdout_path=None):
    """Wall and CPU seconds of one run; a failure ends the script with its command line."""
    out = open(stdout_path, "wb") if stdout_path else open(os.devnull, "wb")
    with out, open(os.devnull, "wb") as null:
        start = time.perf_counter()
        child = subprocess.Popen(args, stdout=out, stderr=null, env=env)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
    if status != 0:
        raise SystemExit(f"failed ({status}): {' '.join(args)}")
    return wall, usage.ru_utime + usage.ru_stime


def _remove_output(args):
    # tshark's output is opened (and emptied) before its clock starts; ours is removed before
    # its clock, so that neither side's time includes dropping an old file.
    if "-o" in args:
        target = args[args.index("-o") + 1]
        if os.path.exists(target):
            os.remove(target)


def medians(runs):
    """(wall, cpu) medians of a list of (wall, cpu) runs."""
    return statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs)


def pair_runs(ours, theirs, env, theirs_out=None, pairs=PAIRS):
    """Alternating pairs; the (wall, cpu) medians of each side."""
    a, b = [], []
    for _ in range(pairs):
        _remove_output(ours)
        a.append(run(ours))
        b.append(run(theirs, env=env, stdout_path=theirs_out))
    return medians(a), medians(b)


def repeated(args, runs=PAIRS):
    """The (wall, cpu) medians of `runs` runs of one command."""
    results = []
    for _ in range(runs):
        _remove_output(args)
        results.append(run(args))
    return medians(results)
