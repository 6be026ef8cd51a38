#!/usr/bin/env python3
"""Takes captures with `tenrec-cli capture` from every usbsim device kind, in driver and
application monitor mode, one-shot and free-run, and checks each saved file with an
independent reader (zbu_reader.py): no malformed record, every completion's SequenceNo 0 or
paired with an earlier request, no request lost, and a header that carries the identity of the
device captured. A mouse stepped by hand in every mode: a read it keeps pending, numbered in
one capture, completes in the next without that number. Then the exit codes and messages of a
device number with no device, a trigger file of the wrong size, a run that captures nothing, an output that cannot be created (refused
before the device is touched) and an output folder removed during the run (the capture kept
in a rescue file that the message names).

usage: check_capture.py TENREC_CLI USBSIM
"""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zbu_reader  # noqa: E402
from usbsim_run import Usbsim  # noqa: E402

# usbsim's device models: kind -> (plug, vendor, product, class, subclass, protocol, description, manufacturer)
DEVICES = [
    ("msc", "msc", 0x1209, 0xA0D4, 0x08, 0x06, 0x50, "USB Mass Storage Device", "Tenrec"),
    ("hid", "hid", 0x1209, 0xA0D1, 0x03, 0x01, 0x02, "USB Input Device", "Tenrec"),
    ("iso", "iso", 0x1209, 0xA0D2, 0x01, 0x01, 0x00, "USB Audio Device", "Tenrec"),
    ("vendor", "vendor:rate=20", 0x1209, 0xA0D0, 0xFF, 0x00, 0x00, "Tenrec Vendor Test Device", "Tenrec Test Labs"),
    # The load runs only while it is captured: at full speed it would take the CPU from the others.
    ("load", "load:workload=off", 0x1209, 0xA0D3, 0xFF, 0x00, 0x00, "Tenrec Bulk Loopback", "Tenrec Test Labs"),
    ("idle", "vendor:workload=off", None, None, None, None, None, None, None),
    # A mouse nobody moves: the test moves it, one report at a time (usbsim ctl workload ID step=N).
    ("stepped hid", "hid:workload=off", 0x1209, 0xA0D1, 0x03, 0x01, 0x02, "USB Input Device", "Tenrec"),
]
LOAD_ID = "5"  # usbsim numbers devices from 1 in plug order
IDLE_NUMBER = 5
STEPPED_ID, STEPPED_NUMBER = "7", 6
MODES = [  # label, arguments, free-run
    ("driver one-shot", ["--mode", "driver", "--buffer-mb", "8"], False),
    ("driver free-run", ["--mode", "driver", "--free-run", "--buffer-mb", "8"], True),
    ("app one-shot", ["--mode", "app", "--buffer-mb", "16"], False),
    ("app free-run", ["--mode", "app", "--free-run", "--buffer-mb", "16"], True),
]
MSG_DEVICE_OPEN = " デバイスオープンエラー  "
MSG_911 = "取り外されたか、何らかのエラーにより処理を実行できませんでした。"
MSG_EMPTY = "モニタデータは空です\n(Empty data.)"
RUN_TIMEOUT = 30  # seconds for one capture command, far above its 1-second duration
IOCTL_ZEB_MONITOR_STATUS = 0x220098
MONITOR_FLAG_BIT_RUNNING = 0x0001

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)
    return condition


def capture(cli, device_dir, args):
    env = dict(os.environ, TENREC_DEVICE_DIR=device_dir)
    try:
        result = subprocess.run([cli, "capture"] + args, capture_output=True, timeout=RUN_TIMEOUT, env=env)
    except subprocess.TimeoutExpired:
        return None, "", ""
    return result.returncode, result.stdout.decode(errors="replace"), result.stderr.decode(errors="replace")


def check_header(header, device, mode_args, free_run, label):
    _, _, vendor, product, cls, sub, proto, desc, mfg = device
    expect(header["settings_offset"] == 1404 and header["header_length"] == 4096 and header["format_marker"] == 1,
           "%s: header fields %d/%d/%d" % (label, header["settings_offset"], header["header_length"],
                                           header["format_marker"]))
    identity = (header["vendor_id"], header["product_id"], header["interface_class"], header["interface_subclass"],
                header["interface_protocol"])
    expect(identity == (vendor, product, cls, sub, proto),
           "%s: header identity %s, expected %s" % (label, [hex(v) for v in identity],
                                                    [hex(v) for v in (vendor, product, cls, sub, proto)]))
    expect(all(v == 1 for v in header["valid"].values()), "%s: validity fields %r" % (label, header["valid"]))
    expect(header["device_id"] == "USB\\VID_%04X&PID_%04X" % (vendor, product),
           "%s: DeviceId %r" % (label, header["device_id"]))
    expect(header["compatible_id"].upper().startswith("USB\\CLASS_%02X" % cls),
           "%s: CompatibleId %r" % (label, header["compatible_id"]))
    expect(header["device_desc"] == desc and header["mfg"] == mfg and header["device_text"] == desc,
           "%s: texts %r %r %r" % (label, header["device_text"], header["device_desc"], header["mfg"]))
    expect(header["flags"] & (zbu_reader.HDR_OS_INFO | zbu_reader.HDR_COMPUTER_NAME) ==
           zbu_reader.HDR_OS_INFO | zbu_reader.HDR_COMPUTER_NAME, "%s: header flags 0x%04X" % (label, header["flags"]))
    expect(header["comment_tag"] == b"ZEB!" and header["comment_end_tag"] == b"Qiwa", "%s: comment tags" % label)
    start, end = header["start_time"], header["end_time"]
    expect(1 <= start[1] <= 12 and start[0] >= 2000 and (start[3], start[4:]) <= (end[3], end[4:]) or end[3] != start[3],
           "%s: times %r .. %r" % (label, start, end))
    app = "app" in mode_args
    expect(header["monitor_mode"] == (0 if app else 1) and header["app_monitor"] == (1 if app else 0) and
           header["free_run"] == (1 if free_run else 0),
           "%s: settings mode %d, app %d, free-run %d" % (label, header["monitor_mode"], header["app_monitor"],
                                                         header["free_run"]))


def check_file(path, device, mode_args, free_run, ended_full, label):
    with open(path, "rb") as f:
        data = f.read()
    try:
        header = zbu_reader.read_header(data)
    except ValueError as e:
        problems.append("%s: %s" % (label, e))
        return 0
    stream = data[zbu_reader.HEADER_SIZE:]
    expect(header["stream_length"] == len(stream) and header["total_length"] == len(data),
           "%s: StreamLength %d / TotalLength %d for %d bytes" % (label, header["stream_length"],
                                                                 header["total_length"], len(data)))
    check_header(header, device, mode_args, free_run, label)
    records, lead, lead_zero, found = zbu_reader.walk(stream, header["data_log_size"], may_skip_lead=free_run)
    problems.extend("%s: %s" % (label, p) for p in found)
    whole = [r for r in records if not r.cut]
    expect(len(whole) > 0, "%s: no whole record" % label)
    if records and records[-1].cut and not (ended_full or free_run):
        problems.append("%s: the last record is cut although the buffer did not fill" % label)
    request_numbers = [r.seq for r in whole if not r.completion]
    from_start = lead_zero and (not request_numbers or min(request_numbers) == 1)
    found, requests = zbu_reader.pairing_problems(records, from_start)
    problems.extend("%s: %s" % (label, p) for p in found[:10])
    if from_start:
        gaps = zbu_reader.sequence_gaps(requests, 64 if ended_full or (records and records[-1].cut) else 0)
        expect(not gaps, "%s: requests lost: %r%s" % (label, gaps[:10], "..." if len(gaps) > 10 else ""))
    elif not free_run:
        problems.append("%s: a one-shot capture that does not reach back to the start of monitoring" % label)
    return len(whole)


def capture_matrix(cli, sim, folder):
    checked = 0
    for device in DEVICES[:5]:
        kind = device[0]
        number = [d[0] for d in DEVICES].index(kind)
        if kind == "load":
            expect(sim.ctl("workload", LOAD_ID, "start")[0] == 0, "the load workload did not start")
        for label, mode_args, free_run in MODES:
            name = "%s %s" % (kind, label)
            out = os.path.join(folder, "capture.ZBu")
            if os.path.exists(out):
                os.remove(out)
            started = time.monotonic()
            code, _, err = capture(cli, sim.devices, ["--device", str(number), "--duration", "1", "-o", out]
                                   + mode_args)
            if not expect(code == 0, "%s: exit %r after %.1f s: %s" % (name, code, time.monotonic() - started,
                                                                       err[-400:])):
                continue
            expect("Saved " + out in err, "%s: no saved line in %r" % (name, err[-300:]))
            ended_full = "full" in err or "overrun" in err.lower()
            records = check_file(out, device, mode_args, free_run, ended_full, name)
            checked += 1
            print("%-22s %7d records%s" % (name, records, "  (buffer full)" if ended_full else ""))
        if kind == "load":
            sim.ctl("workload", LOAD_ID, "stop")
    return checked


class ControlDevice:
    """One handle on a control device, spoken to in the devio framing (platform/devio/framing.md)."""

    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(RUN_TIMEOUT)
        self.sock.connect(path)
        magic, status = struct.unpack("<4sI", self._read(16)[:8])
        if magic != b"ZDIR" or status & 0x80000000:
            raise OSError("the control device refused the handle (0x%08X)" % status)

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise OSError("the control device closed the handle")
            data += chunk
        return data

    def monitor_flags(self):
        self.sock.sendall(struct.pack("<4sIII", b"ZDIO", IOCTL_ZEB_MONITOR_STATUS, 20, 20) + bytes(20))
        _, _, _, length = struct.unpack("<4sIII", self._read(16))
        output = self._read(length)
        return struct.unpack_from("<H", output, 2)[0] if length >= 4 else 0

    def close(self):
        self.sock.close()


def wait_running(device, process):
    """True once the driver reports the capture command's run as started (the command's own
    start request, not a guess at how long it takes)."""
    deadline = time.monotonic() + RUN_TIMEOUT
    while time.monotonic() < deadline and process.poll() is None:
        if device.monitor_flags() & MONITOR_FLAG_BIT_RUNNING:
            return True
        time.sleep(0.01)
    return False


def run_stepped(cli, sim, out, mode_args, steps, env=None, before_end=None):
    """Captures the stepped mouse: starts the command, moves the mouse `steps` times once the
    driver reports the run as started, runs `before_end`, ends the run with Ctrl+C. Returns
    (started and moved, exit code or None when it did not end, stderr text)."""
    env = dict(env or os.environ, TENREC_DEVICE_DIR=sim.devices)
    process = subprocess.Popen([cli, "capture", "--device", str(STEPPED_NUMBER), "-o", out] + mode_args,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    device = ControlDevice(os.path.join(sim.devices, "VAVARUZOD%d" % STEPPED_NUMBER))
    try:
        running = wait_running(device, process)
    finally:
        device.close()
    moved = running and sim.ctl("workload", STEPPED_ID, "step=%d" % steps)[0] == 0
    if before_end:
        before_end()
    process.send_signal(signal.SIGINT)
    try:
        err = process.communicate(timeout=RUN_TIMEOUT)[1].decode(errors="replace")
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        return moved, None, ""
    return moved, process.returncode, err


def stepped_capture(cli, sim, out, mode_args, steps, label):
    """One capture of the stepped mouse, checked; the records of its file, or None."""
    if os.path.exists(out):
        os.remove(out)
    moved, code, err = run_stepped(cli, sim, out, mode_args, steps)
    if not (expect(code is not None, "%s: the capture did not end on Ctrl+C" % label) and
            expect(moved, "%s: the run never started or the mouse did not move: %s" % (label, err[-300:])) and
            expect(code == 0, "%s: exit %r: %s" % (label, code, err[-300:]))):
        return None
    check_file(out, DEVICES[STEPPED_NUMBER], mode_args, "--free-run" in mode_args, False, label)
    with open(out, "rb") as f:
        data = f.read()
    header = zbu_reader.read_header(data)
    records, _, _, _ = zbu_reader.walk(data[zbu_reader.HEADER_SIZE:], header["data_log_size"], False)
    return records


def check_reads_pending_across_captures(cli, sim, folder):
    """The mouse keeps two interrupt reads pending. The first capture moves it twice: the two
    reads sent before it complete and are sent again, numbered 1 and 2. The second capture moves
    it once: one of those completes there, where number 1 is its own first read's. The
    completion must carry 0 and no data, not the number of the capture before."""
    out = os.path.join(folder, "stepped.ZBu")
    for label, mode_args, _ in MODES:
        first = stepped_capture(cli, sim, out, mode_args, 2, "stepped mouse, %s, first" % label)
        if first is not None:
            expect([(r.completion, r.seq) for r in first] == [(True, 0), (False, 1), (True, 0), (False, 2)],
                   "stepped mouse, %s, first: records %r" % (label, [(r.completion, r.seq) for r in first]))
        second = stepped_capture(cli, sim, out, mode_args, 1, "stepped mouse, %s, second" % label)
        if second is not None:
            shape = [(r.completion, r.seq, r.data_length) for r in second]
            expect(shape == [(True, 0, 0), (False, 1, 0)],
                   "stepped mouse, %s, second: records (completion, SequenceNo, data) %r, expected the read "
                   "of the capture before unpaired, then this capture's request 1" % (label, shape))
            print("%-22s %7d records" % ("stepped " + label, len(second)))
        # Completes the other read of the first capture outside any run, for the next mode.
        expect(sim.ctl("workload", STEPPED_ID, "step=1")[0] == 0, "stepped mouse, %s: last step" % label)


def check_failures(cli, sim, folder):
    out = os.path.join(folder, "refused.ZBu")

    code, _, err = capture(cli, sim.devices, ["--device", "9", "--duration", "1", "-o", out])
    expect(code == 2, "no device: exit %r" % code)
    expect(MSG_DEVICE_OPEN in err and "Win32 ErrorCode : 2" in err and MSG_911 in err,
           "no device: messages %r" % err)
    expect(not os.path.exists(out), "no device: a file was written")

    for size in (71, 73, 0):
        trigger = os.path.join(folder, "trigger%d.bin" % size)
        with open(trigger, "wb") as f:
            f.write(bytes(size))
        code, _, err = capture(cli, sim.devices, ["--device", "0", "--trigger", trigger, "--duration", "1",
                                                  "-o", out])
        expect(code == 2, "trigger of %d bytes: exit %r" % (size, code))
        expect("must hold exactly 72 bytes" in err, "trigger of %d bytes: message %r" % (size, err))
        expect(not os.path.exists(out), "trigger of %d bytes: a file was written" % size)

    for label, mode_args, _ in MODES[:1] + MODES[2:3]:
        code, _, err = capture(cli, sim.devices, ["--device", str(IDLE_NUMBER), "--duration", "1", "-o", out]
                               + mode_args)
        expect(code == 1, "idle device, %s: exit %r (%s)" % (label, code, err[-200:]))
        expect(MSG_EMPTY in err, "idle device, %s: message %r" % (label, err[-200:]))
        expect(not os.path.exists(out), "idle device, %s: a file was written" % label)


def check_output_losses(cli, sim, folder):
    missing = os.path.join(folder, "no", "such", "folder", "x.ZBu")
    for label, mode_args, _ in MODES[:1] + MODES[2:3]:
        code, _, err = capture(cli, sim.devices, ["--device", "0", "--duration", "1", "-o", missing] + mode_args)
        expect(code == 2, "missing folder, %s: exit %r" % (label, code))
        expect("cannot create " + missing in err and "Monitoring ended" not in err,
               "missing folder, %s: refused only after the run: %r" % (label, err[-300:]))

    # The folder goes while the run records (the driver reports it started and the mouse has
    # moved), and only then does Ctrl+C end the run: its save meets the missing folder however
    # fast or slow the machine is.
    for label, mode_args, free_run in MODES[:1] + MODES[2:3]:
        out_dir = os.path.join(folder, "vanishing")
        os.makedirs(out_dir)
        temp = os.path.join(folder, "tmp " + label)
        os.makedirs(temp)
        env = dict(os.environ, TMPDIR=temp)
        moved, code, text = run_stepped(cli, sim, os.path.join(out_dir, "x.ZBu"), mode_args, 2, env,
                                        lambda: shutil.rmtree(out_dir))
        if not expect(code is not None, "folder removed, %s: the command did not end" % label):
            continue
        expect(moved, "folder removed, %s: the run never started or the mouse did not move" % label)
        expect(code == 2, "folder removed, %s: exit %r" % (label, code))
        kept = re.search(r"It is kept in (.+\.ZBu) \((\d+) of (\d+) stream bytes\)", text)
        if not expect(kept, "folder removed, %s: no rescue file named in %r" % (label, text[-400:])):
            continue
        path, stored, total = kept.group(1), int(kept.group(2)), int(kept.group(3))
        expect(stored == total and stored > 0, "folder removed, %s: %d of %d bytes kept" % (label, stored, total))
        expect(path.startswith(os.path.join(temp, "tenrec-")), "folder removed, %s: rescue file %s" % (label, path))
        if expect(os.path.exists(path), "folder removed, %s: %s does not exist" % (label, path)):
            records = check_file(path, DEVICES[STEPPED_NUMBER], mode_args, free_run, "full" in text,
                                 "rescued " + label)
            expect(records == 4, "folder removed, %s: %d records kept, the mouse made 4" % (label, records))
            print("%-22s %7d records kept in a rescue file" % ("rescued " + label, records))


def main():
    cli, usbsim_binary = sys.argv[1], sys.argv[2]
    started = time.monotonic()
    with tempfile.TemporaryDirectory() as folder:
        with Usbsim(usbsim_binary, os.path.join(folder, "usbsim"), [d[1] for d in DEVICES]) as sim:
            if not sim.wait_ready():
                print("usbsim did not get ready")
                sys.exit(1)
            checked = capture_matrix(cli, sim, folder)
            check_reads_pending_across_captures(cli, sim, folder)
            check_failures(cli, sim, folder)
            check_output_losses(cli, sim, folder)
    for p in problems[:60]:
        print(p)
    print("%d captures checked in %.0f s, %d problems" % (checked, time.monotonic() - started, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
