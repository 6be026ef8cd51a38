#!/usr/bin/env python3
"""usbsim's usbmon device kind without USB hardware: a fake sysfs tree stands for /sys and a
saved usbmon capture is read through the tap's live reading code. The tapped device is listed
by `tenrec-cli devices` with the identity sysfs gives; a capture of it holds what import-pcap
makes of the same file; the capture's end is the device's removal (a surprise removal of its
stack). Plugs that cannot work (usbmon missing, no such device, bad keys) fail with a message
that says what to do, and usbsim goes on serving its other devices.

usage: check_usbmon.py TENREC_CLI USBSIM CAPTURE_FOLDER
"""

import glob
import json
import os
import re
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_replay  # noqa: E402
from check_replay import Usbsim, ctl, expect, problems, records_of, replay_capture, run  # noqa: E402

CAPTURE = "usbmon-tools__test1.pcap"  # a usbmon capture (link type 220) of device 1.2
BUS, ADDRESS = 1, 2
VENDOR, PRODUCT = 0x056E, 0x00FF
MANUFACTURER, PRODUCT_TEXT, SERIAL = "Elecom", "Trackball Mouse", "TB-0042"
USBD_STATUS_CANCELED = 0xC0010000


def descriptors():
    """The device descriptor and one configuration (a HID boot mouse), as sysfs's descriptors file."""
    device = struct.pack("<BBHBBBBHHHBBBB", 18, 1, 0x0200, 0, 0, 0, 8, VENDOR, PRODUCT, 0x0100, 1, 2, 3, 1)
    interface = bytes([9, 4, 0, 0, 1, 3, 1, 2, 0])
    hid = bytes([9, 0x21, 0x11, 0x01, 0, 1, 0x22, 0x44, 0])
    endpoint = bytes([7, 5, 0x81, 3, 8, 0, 10])
    body = interface + hid + endpoint
    config = struct.pack("<BBHBBBBB", 9, 2, 9 + len(body), 1, 1, 0, 0xA0, 50) + body
    return device + config


def fake_sysfs(root):
    """ROOT/bus/usb/devices/1-2 (the device) and 1-2:1.0 (its interface, which has no numbers)."""
    node = os.path.join(root, "bus", "usb", "devices", "1-2")
    os.makedirs(node)
    os.makedirs(os.path.join(root, "bus", "usb", "devices", "1-2:1.0"))
    files = {"busnum": "%d\n" % BUS, "devnum": "%d\n" % ADDRESS, "idVendor": "%04x\n" % VENDOR,
             "idProduct": "%04x\n" % PRODUCT, "bcdDevice": "0100\n", "bConfigurationValue": "1\n", "speed": "12\n",
             "manufacturer": MANUFACTURER + "\n", "product": PRODUCT_TEXT + "\n", "serial": SERIAL + "\n"}
    for name, text in files.items():
        with open(os.path.join(node, name), "w", encoding="utf-8") as f:
            f.write(text)
    with open(os.path.join(node, "descriptors"), "wb") as f:
        f.write(descriptors())
    return node


def check_tap(cli, usbsim, folder, captures):
    source = os.path.join(captures, CAPTURE)
    sysfs = os.path.join(folder, "sys")
    fake_sysfs(sysfs)
    imported = os.path.join(folder, "import.ZBu")
    code, _, err = run([cli, "import-pcap", source, "-o", imported])
    if not expect(code == 0, "import-pcap exit %d: %s" % (code, err[-300:])):
        return
    header, want = records_of(imported)
    plug = "usbmon:bus=%d,device=%d,sysfs=%s,capture=%s,workload=off" % (BUS, ADDRESS, sysfs, source)
    with Usbsim(usbsim, os.path.join(folder, "sim-tap"), [plug, "vendor:workload=off"]) as sim:
        if not expect(sim.wait_ready(), "usbsim did not get ready with a usbmon device"):
            return
        found = [re.match(r"device (\d+) usbmon VAVARUZOD(\d+)", line) for line in sim.lines]
        found = [m for m in found if m]
        if not expect(found, "no usbmon device line in %r" % sim.lines):
            return
        device_id, number = int(found[0].group(1)), int(found[0].group(2))

        code, out, err = run([cli, "devices", "--json"], env=dict(os.environ, TENREC_DEVICE_DIR=sim.devices))
        listed = [d for d in json.loads(out)["devices"] if d["number"] == number] if code == 0 else []
        if expect(len(listed) == 1, "devices does not list the tapped device: %s %s" % (out[:300], err[-300:])):
            d = listed[0]
            got = (d["vendor_id"], d["product_id"], d["interface_class"], d["interface_subclass"],
                   d["interface_protocol"], d["description"])
            expect(got == (VENDOR, PRODUCT, 3, 1, 2, PRODUCT_TEXT),
                   "devices lists the tapped device as %r, sysfs says %r" % (got, (VENDOR, PRODUCT, 3, 1, 2,
                                                                                  PRODUCT_TEXT)))

        out = os.path.join(folder, "tap.ZBu")
        code, err = replay_capture(cli, sim, device_id, number, out,
                                   ["--mode", "driver", "--data-log-size", str(header["data_log_size"])])
        if expect(code is not None, "capture of the tapped device did not run: %s" % err[-300:]):
            _, got = records_of(out)
            # The device's removal ends the URB the capture never completes: its cancellation
            # closes the tap's capture, which the import does not have.
            cancelled = [r for r in got if r["completion"] and r["status"] == USBD_STATUS_CANCELED]
            pending = [r for r in want if not r["completion"] and r["seq"] not in
                       {c["seq"] for c in want if c["completion"]}]
            expect(len(cancelled) == len(pending) and got[-len(cancelled):] == cancelled,
                   "usbmon tap: %d cancelled at the end, %d URBs the capture leaves pending"
                   % (len(cancelled), len(pending)))
            check_replay.compare("usbmon tap", want, [r for r in got if r not in cancelled])
        # The saved capture has ended: for a tap that is the device's removal.
        expect(sim.wait_gone(number), "the tapped device stayed after its capture ended")
        code, text = sim.ctl("list")
        expect(code == 0 and "vendor" in text and "usbmon" not in text, "list after the tap ended: %r" % text)


def check_refusals(usbsim, folder, captures):
    sysfs = os.path.join(folder, "sys-refuse")
    fake_sysfs(sysfs)
    with Usbsim(usbsim, os.path.join(folder, "sim-refuse"), ["vendor:workload=off"]) as sim:
        if not expect(sim.wait_ready(), "refusals: usbsim did not get ready"):
            return
        cases = [
            ("usbmon", "bus=N,device=ADDR"),
            ("usbmon:bus=1", "bus=N,device=ADDR"),
            ("usbmon:bus=1,device=200", "bus=N,device=ADDR"),
            ("usbmon:bus=1,device=9,sysfs=%s" % sysfs, "no USB device 1.9"),
            ("usbmon:bus=1,device=2,sysfs=%s" % os.path.join(folder, "nothing"), "cannot list the USB devices"),
            ("usbmon:bus=1,device=2,sysfs=%s,capture=%s" % (sysfs, os.path.join(captures, "usbmon-tools__usbpcap1.pcap")),
             "is not usbmon's"),
        ]
        if not glob.glob("/dev/usbmon*"):
            # This machine has no usbmon: the live path must say how to get it.
            cases.append(("usbmon:bus=1,device=2,sysfs=%s" % sysfs, "modprobe usbmon"))
        for plug, message in cases:
            code, text = ctl(sim, "plug", plug)
            expect(code != 0 and message in text, "plug %s: exit %d, %r (expected a message with %r)"
                   % (plug, code, text, message))
        code, text = sim.ctl("list")
        expect(code == 0 and "vendor" in text and "usbmon" not in text,
               "refusals: usbsim's devices changed: %r" % text)


def main():
    cli, usbsim, captures = sys.argv[1:4]
    if not os.path.exists(os.path.join(captures, CAPTURE)):
        print("no %s in %s: skipped" % (CAPTURE, captures))
        return 0
    with tempfile.TemporaryDirectory(prefix="tenrec-usbmon-") as folder:
        check_tap(cli, usbsim, folder, captures)
        check_refusals(usbsim, folder, captures)
    for p in problems:
        print("FAIL: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
