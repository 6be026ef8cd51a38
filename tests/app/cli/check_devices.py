#!/usr/bin/env python3
"""Runs `tenrec-cli devices` against usbsim: the numbers of the plugged devices after an
unplug, the identity and texts of a flash drive and a mouse, the monitor state flags of devices
logging from their connection, no device at all, and a bad argument.

usage: check_devices.py TENREC_CLI USBSIM
"""

import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from usbsim_run import Usbsim  # noqa: E402

problems = []


def expect(condition, what):
    if not condition:
        problems.append(what)


def devices(cli, device_dir, *args):
    env = dict(os.environ, TENREC_DEVICE_DIR=device_dir)
    result = subprocess.run([cli, "devices"] + list(args), capture_output=True, timeout=60, env=env)
    return result.returncode, result.stdout.decode(), result.stderr.decode()


FLASH_DRIVE = {
    "vendor_id": 0x1209, "product_id": 0xA0D4, "ids_from_driver": True,
    "interface_class": 8, "interface_subclass": 6, "interface_protocol": 0x50,
    "device_id": "USB\\VID_1209&PID_A0D4", "instance_id": "4C530001230101112233",
    "compatible_id": "USB\\Class_08&SubClass_06&Prot_50", "hardware_id": "USB\\VID_1209&PID_A0D4&REV_0100",
    "device_text": "USB Mass Storage Device", "description": "USB Mass Storage Device", "manufacturer": "Tenrec",
}
MOUSE = {
    "vendor_id": 0x1209, "product_id": 0xA0D1, "interface_class": 3, "interface_subclass": 1,
    "interface_protocol": 2, "compatible_id": "USB\\Class_03&SubClass_01&Prot_02",
    "description": "USB Input Device", "manufacturer": "Tenrec",
}
KEYS = {"number", "path", "vendor_id", "product_id", "ids_from_driver", "interface_class", "interface_subclass",
        "interface_protocol", "device_id", "instance_id", "compatible_id", "hardware_id", "device_text",
        "location_info", "description", "manufacturer", "monitor_flags", "monitor_flag_names", "buffer_size",
        "stored_bytes", "transfer_data_limit"}


def check_device(device, wanted, label):
    for key, value in wanted.items():
        expect(device.get(key) == value, "%s: %s is %r, expected %r" % (label, key, device.get(key), value))


def plain_devices(cli, usbsim_binary, folder):
    with Usbsim(usbsim_binary, os.path.join(folder, "plain"),
                ["msc:workload=off", "hid:workload=off", "vendor:workload=off"]) as sim:
        if not sim.wait_ready():
            problems.append("usbsim did not get ready")
            return
        code, out, err = devices(cli, sim.devices, "--json")
        expect(code == 0, "devices --json: exit %d (%s)" % (code, err))
        listed = json.loads(out)["devices"] if code == 0 else []
        expect([d["number"] for d in listed] == [0, 1, 2], "devices --json lists %r" % [d["number"] for d in listed])
        for d in listed:
            expect(set(d) == KEYS, "device %d: keys %r" % (d["number"], sorted(set(d) ^ KEYS)))
            expect(d["path"] == "\\\\.\\VAVARUZOD%d" % d["number"], "device %d: path %r" % (d["number"], d["path"]))
            expect(d["monitor_flags"] == 0 and d["monitor_flag_names"] == [],
                   "device %d: idle flags %r" % (d["number"], d["monitor_flags"]))
            expect(d["buffer_size"] > 0, "device %d: no buffer" % d["number"])
        if len(listed) == 3:
            check_device(listed[0], FLASH_DRIVE, "flash drive")
            check_device(listed[1], MOUSE, "mouse")

        code, out, err = devices(cli, sim.devices)
        expect(code == 0 and out.startswith("3 devices\n"), "devices: exit %d, output %r" % (code, out[:40]))
        for text in ("device 0  \\\\.\\VAVARUZOD0\n", "  vendor id: 0x1209\n", "  product id: 0xA0D4\n",
                     "  interface class: 0x08\n", "  interface protocol: 0x50\n",
                     "  compatible id: USB\\Class_08&SubClass_06&Prot_50\n", "  manufacturer: Tenrec\n",
                     "  monitor flags: 0x0000 (none)\n", "device 2  \\\\.\\VAVARUZOD2\n"):
            expect(text in out, "devices: %r missing" % text)

        rc, _ = sim.ctl("unplug", "2")
        expect(rc == 0 and sim.wait_gone(1), "the mouse could not be unplugged")
        code, out, _ = devices(cli, sim.devices, "--json")
        numbers = [d["number"] for d in json.loads(out)["devices"]] if code == 0 else None
        expect(numbers == [0, 2], "after the unplug devices --json lists %r" % numbers)


def logging_devices(cli, usbsim_binary, folder):
    # Logging from connection in ring mode, no file: the driver runs and reports the state bits.
    with Usbsim(usbsim_binary, os.path.join(folder, "logging"), ["msc:workload=off", "hid:workload=off"],
                {"DriverStartRun": 0x9, "DefaultMonitorSize": 4 << 20}) as sim:
        if not sim.wait_ready():
            problems.append("usbsim did not get ready with logging from connection")
            return
        code, out, err = devices(cli, sim.devices, "--json")
        listed = json.loads(out)["devices"] if code == 0 else []
        expect(len(listed) == 2, "logging: %d devices listed (%s)" % (len(listed), err))
        for d in listed:
            expect(d["monitor_flags"] == 0x0019, "logging: flags 0x%04X" % d["monitor_flags"])
            expect(d["monitor_flag_names"] == ["RUNNING", "BOOT_LOG", "RING_MODE"], "logging: names %r" % d["monitor_flag_names"])
            expect(d["buffer_size"] == 4 << 20, "logging: buffer %d" % d["buffer_size"])
        code, out, _ = devices(cli, sim.devices)
        expect("  monitor flags: 0x0019 (RUNNING, BOOT_LOG, RING_MODE)\n" in out, "logging: text flags missing")
        # Listing twice must not disturb the state it reports.
        code, again, _ = devices(cli, sim.devices, "--json")
        expect(json.loads(again)["devices"] == listed if code == 0 else False, "a second listing differs")


def no_device(cli, folder):
    empty = os.path.join(folder, "empty")
    os.makedirs(empty, mode=0o700)
    code, out, err = devices(cli, empty)
    expect(code == 0 and out.startswith("no control devices") and err == "", "no device: %d %r %r" % (code, out, err))
    code, out, _ = devices(cli, empty, "--json")
    expect(code == 0 and json.loads(out)["devices"] == [], "no device --json: %d %r" % (code, out))
    code, _, err = devices(cli, empty, "--bogus")
    expect(code == 1 and "usage: tenrec-cli devices [--json]" in err, "bad argument: %d %r" % (code, err))


def main():
    cli, usbsim_binary = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        plain_devices(cli, usbsim_binary, folder)
        logging_devices(cli, usbsim_binary, folder)
        no_device(cli, folder)
    for p in problems:
        print(p)
    print("devices checked, %d problems" % len(problems))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
