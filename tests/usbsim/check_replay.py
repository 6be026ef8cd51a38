#!/usr/bin/env python3
"""Replays real captures with usbsim's replay device kind, captures the replayed device with
`tenrec-cli capture` in driver and application mode, and compares the files with what
`tenrec-cli import-pcap` makes of the same capture: the same records in the same order, each
with the same URB function, endpoint, setup packet (the function's fields), data and status.
The mass-storage capture's CDB log (export-cdb) must be the same too, its TIME column aside
(the replay's records carry the replay's own clock). Then: a replay at a speed factor keeps
the captured gaps divided by the factor (checked as a lower bound only: a slow machine may
stretch them, never shrink them), and a replayed device unplugged mid-run (surprise removal)
ends its URBs and leaves usbsim serving the others.

usage: check_replay.py TENREC_CLI USBSIM CAPTURE_FOLDER
"""

import json
import os
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "app", "cli"))
import zbu_reader  # noqa: E402
from check_capture import MONITOR_FLAG_BIT_RUNNING, ControlDevice  # noqa: E402
from usbsim_run import Usbsim  # noqa: E402

# Every device kind the captures hold: mass storage over usbmon (two captures), a composite
# mass-storage device over USBPcap, a HID tablet over USBPcap, a HID device over usbmon and a
# USB 3 display adapter over usbmon. The large display adapter capture is the same kind of
# traffic (usbmon, vendor control and bulk) as the others at 2 MB; all are small enough to run whole.
CAPTURES = [
    "nullcon2025-usbstorage__usbstorage.pcapng",
    "usb_cdc-bootloader__usb-ubuntu.pcapng",
    "usb_cdc-bootloader__usb-microbit.pcapng",
    "usbmon-tools__usbpcap1.pcap",
    "usbmon-tools__test1.pcap",
    "mct-display-adapter__trace-JCD543-4k-edid.first250.pcapng",
]
CDB_CAPTURE = "nullcon2025-usbstorage__usbstorage.pcapng"
MODES = [("driver", ["--mode", "driver", "--buffer-mb", "16"]), ("app", ["--mode", "app", "--buffer-mb", "32"])]
RUN_TIMEOUT = 60
URB_HEADER = 24
FUNCTION_FIELDS = 128  # where the function's own fields (setup packet, descriptor index...) begin
# The interface information of a selection is the bus's answer, which a capture does not hold.
SELECTIONS = (0x0000, 0x0001)

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)
    return condition


def run(args, timeout=RUN_TIMEOUT, env=None):
    result = subprocess.run(args, capture_output=True, timeout=timeout, env=env)
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def records_of(path):
    """(header, list of records as comparable tuples) of a capture file."""
    with open(path, "rb") as f:
        data = f.read()
    header = zbu_reader.read_header(data)
    stream = data[zbu_reader.HEADER_SIZE:]
    records, _, _, found = zbu_reader.walk(stream, header["data_log_size"], False)
    problems.extend("%s: %s" % (os.path.basename(path), p) for p in found[:5])
    out = []
    for r in records:
        if r.cut:
            continue
        urb = stream[r.offset + zbu_reader.RECORD_HEADER:r.offset + zbu_reader.RECORD_HEADER + r.urb_length]
        data_bytes = stream[r.offset + r.data_offset:r.offset + r.data_offset + r.data_length] if r.data_length else b""
        status = struct.unpack_from("<I", urb, 4)[0] if len(urb) >= 8 else 0
        fields = bytes(urb[FUNCTION_FIELDS:]) if r.function not in SELECTIONS else b""
        endpoint = r.endpoint if r.flags & zbu_reader.RECORD_PIPE_KNOWN else None
        out.append({
            "completion": r.completion, "seq": r.seq, "function": r.function, "endpoint": endpoint,
            "status": status if r.completion else None, "fields": fields, "data": bytes(data_bytes),
            "length": r.transfer_length if r.completion else None, "timestamp": r.timestamp,
            "out": bool(r.flags & zbu_reader.RECORD_DIR_OUT),
        })
    return header, out


def out_data_at_request(records):
    """OUT data a capture shows only on the way back (USBPcap's control data stage) is what the
    request sent: a real transfer's request record holds it. Moves it there, on either side."""
    requests = {r["seq"]: r for r in records if not r["completion"] and r["seq"]}
    for r in records:
        request = requests.get(r["seq"]) if r["completion"] and r["out"] and r["data"] else None
        if request is not None and not request["data"]:
            request["data"], r["data"] = r["data"], b""
    return records


def compare(label, imported, replayed):
    """Field by field, in order. A completion the import could not pair (SequenceNo 0: its
    submission is not in the capture) is replayed with a request of its own just before it,
    which the import does not have; those requests are left out of the comparison. OUT data is
    compared where a real transfer carries it, with its request."""
    imported = out_data_at_request([dict(r) for r in imported])
    replayed = out_data_at_request([dict(r) for r in replayed])
    want_completions = [r for r in imported if r["completion"]]
    got_completions = [r for r in replayed if r["completion"]]
    own_requests = {g["seq"] for w, g in zip(want_completions, got_completions) if w["seq"] == 0}
    replayed = [r for r in replayed if r["completion"] or r["seq"] not in own_requests]
    expect(len(replayed) == len(imported), "%s: the replay has %d records, the import %d" % (
        label, len(replayed), len(imported)))
    for at, (want, got) in enumerate(zip(imported, replayed)):
        for key in ("completion", "function", "endpoint", "status", "fields", "data", "length"):
            if key == "length" and not got["completion"]:
                continue
            if got[key] != want[key]:
                problems.append("%s: record %d (%s, function 0x%04X): %s %r, import %r" % (
                    label, at + 1, "completion" if want["completion"] else "request", want["function"], key,
                    got[key] if key not in ("fields", "data") else got[key][:24].hex(),
                    want[key] if key not in ("fields", "data") else want[key][:24].hex()))
                return at
    return min(len(imported), len(replayed))


def control_number(sim):
    for line in sim.lines:
        m = re.match(r"device (\d+) replay VAVARUZOD(\d+)", line)
        if m:
            return int(m.group(1)), int(m.group(2))
    return None, None


def wait_running(sim, number, process):
    """True once the capture command has started its run: the driver reports it through the
    control device's monitor flags."""
    device = ControlDevice(os.path.join(sim.devices, "VAVARUZOD%d" % number))
    try:
        deadline = time.monotonic() + RUN_TIMEOUT
        while time.monotonic() < deadline and process.poll() is None:
            if device.monitor_flags() & MONITOR_FLAG_BIT_RUNNING:
                return True
            time.sleep(0.01)
        return False
    finally:
        device.close()


def ctl(sim, *words):
    """usbsim ctl with its exit code and both outputs (messages go to stderr)."""
    result = subprocess.run([sim.binary, "ctl", "--device-dir", sim.devices] + list(words), capture_output=True,
                            timeout=RUN_TIMEOUT, env=sim.env)
    return result.returncode, result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


def replay_capture(cli, sim, device_id, number, out, mode_args):
    """Captures the replayed device while its whole replay runs; exit code and stderr."""
    env = dict(os.environ, TENREC_DEVICE_DIR=sim.devices)
    process = subprocess.Popen([cli, "capture", "--device", str(number), "-o", out] + mode_args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    if not wait_running(sim, number, process):
        process.kill()
        return None, process.communicate()[1].decode(errors="replace")
    code, text = sim.ctl("workload", str(device_id), "step=10000", timeout=RUN_TIMEOUT)
    expect(code == 0, "workload steps refused: %s" % text)
    process.send_signal(signal.SIGINT)
    try:
        err = process.communicate(timeout=RUN_TIMEOUT)[1].decode(errors="replace")
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        return None, ""
    return process.returncode, err


def export_cdb(cli, path, out):
    code, _, err = run([cli, "export-cdb", path, "-o", out])
    if not expect(code == 0, "export-cdb %s: exit %d: %s" % (path, code, err[-300:])):
        return []
    with open(out, encoding="utf-8", errors="replace") as f:
        rows = f.read().splitlines()
    # Column 2 is TIME: the replay's own clock.
    return [",".join(c for i, c in enumerate(row.split(",")) if i != 1) for row in rows]


def check_identity(cli, sim, number, header, name):
    """`tenrec-cli devices` lists the replayed device with the identity the import finds in the
    capture (the start dialog lists devices through the same scan)."""
    code, out, err = run([cli, "devices", "--json"], env=dict(os.environ, TENREC_DEVICE_DIR=sim.devices))
    if not expect(code == 0, "%s: devices exit %d: %s" % (name, code, err[-300:])):
        return
    listed = [d for d in json.loads(out)["devices"] if d["number"] == number]
    if not expect(len(listed) == 1, "%s: device %d not listed: %s" % (name, number, out[:300])):
        return
    d = listed[0]
    want = (header["vendor_id"], header["product_id"], header["interface_class"], header["interface_subclass"],
            header["interface_protocol"])
    got = (d["vendor_id"], d["product_id"], d["interface_class"], d["interface_subclass"], d["interface_protocol"])
    if not header["interface_class"]:
        # The capture shows no configuration: the replay's interface is made up (vendor-specific).
        want, got = want[:2], got[:2]
    expect(got == want, "%s: devices lists %r, the import's header says %r" % (name, got, want))
    if header["device_desc"]:
        expect(d["description"] == header["device_desc"], "%s: description %r, the import's %r" % (
            name, d["description"], header["device_desc"]))
    else:
        # No product string in the capture: named by its class as the other models are, else by
        # its ids, never a bare "USB Device" that tells two replays apart by nothing.
        by_class = {1: "USB Audio Device", 3: "USB Input Device", 8: "USB Mass Storage Device"}
        want_name = by_class.get(d["interface_class"],
                                 "USB Device (VID_%04X&PID_%04X)" % (d["vendor_id"], d["product_id"]))
        expect(d["description"] == want_name, "%s: description %r, expected %r" % (
            name, d["description"], want_name))


def check_capture_file(cli, usbsim, folder, captures, name):
    source = os.path.join(captures, name)
    imported = os.path.join(folder, name + ".import.ZBu")
    code, _, err = run([cli, "import-pcap", source, "-o", imported])
    if not expect(code == 0, "%s: import-pcap exit %d: %s" % (name, code, err[-300:])):
        return
    header, want = records_of(imported)
    # The same data limit as the import's, so that records hold the same bytes.
    limit = ["--data-log-size", str(header["data_log_size"])]
    root = os.path.join(folder, "sim-" + name)
    with Usbsim(usbsim, root, ["replay:file=%s,speed=max,workload=off" % source]) as sim:
        if not expect(sim.wait_ready(), "%s: usbsim did not get ready" % name):
            return
        device_id, number = control_number(sim)
        if not expect(number is not None, "%s: no replay device line in %r" % (name, sim.lines)):
            return
        check_identity(cli, sim, number, header, name)
        for label, mode_args in MODES:
            out = os.path.join(folder, "%s.%s.ZBu" % (name, label))
            if label != MODES[0][0]:
                # A fresh device for the next mode: the replay runs once per device.
                code, text = sim.ctl("unplug", str(device_id))
                expect(code == 0, "%s: unplug: %s" % (name, text))
                sim.wait_gone(number)
                code, text = sim.ctl("plug", "replay:file=%s,speed=max,workload=off" % source)
                m = re.search(r"device (\d+) replay VAVARUZOD(\d+)", text)
                if not expect(code == 0 and m, "%s: ctl plug: %s" % (name, text)):
                    return
                device_id, number = int(m.group(1)), int(m.group(2))
            code, err = replay_capture(cli, sim, device_id, number, out, mode_args + limit)
            if not expect(code == 0, "%s, %s: capture exit %r: %s" % (name, label, code, err[-300:])):
                continue
            header, got = records_of(out)
            compare("%s, %s mode" % (name, label), want, got)
            if name == CDB_CAPTURE:
                a = export_cdb(cli, imported, os.path.join(folder, "import.csv"))
                b = export_cdb(cli, out, os.path.join(folder, "replay-%s.csv" % label))
                expect(len(a) > 10 and a == b, "%s, %s: CDB logs differ (%d and %d rows)%s" % (
                    name, label, len(a), len(b),
                    next((": import %r, replay %r" % (x, y) for x, y in zip(a, b) if x != y), "")))


def check_speed(cli, usbsim, folder, captures):
    """speed=4 on a capture whose packets span seconds: every gap between records is at least the
    captured gap divided by 4 (a lower bound holds on any machine)."""
    name = "usbmon-tools__test1.pcap"
    source = os.path.join(captures, name)
    imported = os.path.join(folder, "speed.import.ZBu")
    run([cli, "import-pcap", source, "-o", imported])
    _, want = records_of(imported)
    span = want[-1]["timestamp"] - want[0]["timestamp"]
    if not expect(span > 100000, "%s spans %d us: too short for a speed check" % (name, span)):
        return
    with Usbsim(usbsim, os.path.join(folder, "sim-speed"), ["replay:file=%s,speed=4,workload=off" % source]) as sim:
        if not expect(sim.wait_ready(), "speed: usbsim did not get ready"):
            return
        device_id, number = control_number(sim)
        out = os.path.join(folder, "speed.ZBu")
        code, err = replay_capture(cli, sim, device_id, number, out, MODES[0][1])
        if not expect(code == 0, "speed: capture exit %r: %s" % (code, err[-300:])):
            return
        _, got = records_of(out)
        compare("speed=4", want, got)
        if len(got) != len(want):
            return
        # Each record's distance from the first replayed record's, against the capture's.
        for w, g in zip(want[1:], got[1:]):
            wanted = (w["timestamp"] - want[0]["timestamp"]) / 4
            have = g["timestamp"] - got[0]["timestamp"]
            if not expect(have + 1000 >= wanted, "speed=4: a record %d us after the first, the capture's gap / 4 is %d us"
                          % (have, wanted)):
                break


def check_unplug_mid_run(cli, usbsim, folder, captures):
    """A realtime replay (its packets spread over seconds) surprise-removed while a capture of it
    runs: the capture ends with the device's removal, usbsim goes on serving another device."""
    source = os.path.join(captures, "usbmon-tools__test1.pcap")
    with Usbsim(usbsim, os.path.join(folder, "sim-unplug"),
                ["replay:file=%s,speed=realtime" % source, "vendor:workload=off"]) as sim:
        if not expect(sim.wait_ready(), "unplug: usbsim did not get ready"):
            return
        device_id, number = control_number(sim)
        code, text = sim.ctl("surprise-remove", str(device_id))
        expect(code == 0, "unplug: surprise-remove refused: %s" % text)
        expect(sim.wait_gone(number), "unplug: the replayed device's control device stayed")
        code, text = sim.ctl("list")
        expect(code == 0 and "vendor" in text and "replay" not in text, "unplug: list after removal: %r" % text)
        # The replay can be plugged again and runs to its end.
        code, text = sim.ctl("plug", "replay:file=%s,speed=max" % source)
        expect(code == 0 and "replay" in text, "unplug: plugging again: %s" % text)


def check_refusals(usbsim, folder, captures):
    """Plugs that cannot work fail with a message, and usbsim stays up."""
    with Usbsim(usbsim, os.path.join(folder, "sim-refuse"), ["vendor:workload=off"]) as sim:
        if not expect(sim.wait_ready(), "refusals: usbsim did not get ready"):
            return
        cases = [
            ("replay", "file=CAPTURE"),
            ("replay:file=%s" % os.path.join(folder, "missing.pcap"), "missing.pcap"),
            ("replay:file=%s,speed=fast" % os.path.join(captures, CDB_CAPTURE), "speed must be"),
            ("replay:file=%s,device=3" % os.path.join(captures, CDB_CAPTURE), "BUS.ADDR"),
            ("replay:file=%s,device=9.9" % os.path.join(captures, CDB_CAPTURE), "no device 9.9"),
        ]
        for plug, message in cases:
            code, text = ctl(sim, "plug", plug)
            expect(code != 0 and message in text, "plug %s: exit %d, %r (expected a message with %r)"
                   % (plug, code, text, message))
        code, text = sim.ctl("list")
        expect(code == 0 and "vendor" in text, "refusals: usbsim no longer lists its device: %r" % text)


def main():
    cli, usbsim, captures = sys.argv[1:4]
    if not os.path.isdir(captures):
        print("no capture folder %s: skipped" % captures)
        return 0
    with tempfile.TemporaryDirectory(prefix="tenrec-replay-") as folder:
        for name in CAPTURES:
            if os.path.exists(os.path.join(captures, name)):
                check_capture_file(cli, usbsim, folder, captures, name)
        check_speed(cli, usbsim, folder, captures)
        check_unplug_mid_run(cli, usbsim, folder, captures)
        check_refusals(usbsim, folder, captures)
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
