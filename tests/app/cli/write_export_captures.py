#!/usr/bin/env python3
"""Writes capture data files for the export checks, straight from the byte layout and with the
independent writer's helpers: control requests whose URBs hold their setup fields (inferred and
taken from the URB), every endpoint type and direction, error statuses, trigger and mark flags,
long data under a chosen CSV limit, times past midnight, and a Bulk-Only session with READ(10),
TEST UNIT READY, REQUEST SENSE with and without sense data and a CBW left without its CSW.

usage: write_export_captures.py OUTDIR
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import write_captures as w  # noqa: E402

RECORD_SETUP = 0x0040
RECORD_SETUP_DERIVED = 0x0020
RECORD_TRIGGER = 0x0080
RECORD_MARKED = 0x1000


def control_urb(function, setup8, transfer_length, transfer_flags=0, status=0):
    """A 64-bit control-request URB of 136 bytes: the eight bytes at 128 hold the setup
    packet or the request fields of the function."""
    urb = bytearray(136)
    struct.pack_into("<HHI", urb, 0, len(urb), function, status)
    struct.pack_into("<II", urb, 32, transfer_flags, transfer_length)
    urb[128:136] = setup8
    return bytes(urb)


def bulk_urb(function, transfer_length, status=0, flags=0):
    urb = bytearray(w.urb64(function, 128, transfer_length, flags))
    struct.pack_into("<I", urb, 4, status)
    return bytes(urb)


def rec(kind, seq, flags, urb, data=b"", **kw):
    return w.record(kind, seq, flags, urb, data, **kw)


REQ = w.RECORD_VALID | w.RECORD_REQUEST
COMP = w.RECORD_VALID | w.RECORD_COMPLETION
PIPE = w.RECORD_PIPE_KNOWN


def mixed_stream():
    descriptor = struct.pack("<BBHH", 0, 1, 0x0409, 0)  # index 0, type 1, language 0x0409
    vendor = struct.pack("<BBHH", 0xFF, 0x5A, 0x1234, 0x0002)
    hid = bytes([0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00])
    setup = RECORD_SETUP | RECORD_SETUP_DERIVED
    recs = [
        rec(b"ZEB?", 1, REQ | setup | w.RECORD_DIR_IN, control_urb(0x0B, descriptor, 18), transfer_length=18,
            timestamp=100),
        rec(b"ZEB!", 1, COMP | setup | w.RECORD_DIR_IN | RECORD_TRIGGER, control_urb(0x0B, descriptor, 18),
            bytes(range(1, 19)), timestamp=200_000),
        rec(b"ZEB?", 2, REQ | setup | w.RECORD_DIR_IN, control_urb(0x17, vendor, 4, transfer_flags=1),
            transfer_length=4, timestamp=1_000_000),
        rec(b"ZEB!", 2, COMP | setup | w.RECORD_DIR_IN | RECORD_MARKED,
            control_urb(0x17, vendor, 4, transfer_flags=1, status=0xC0000004), timestamp=1_000_500,
            transfer_length=0),
        rec(b"ZEB?", 3, REQ | RECORD_SETUP | w.RECORD_DIR_OUT, control_urb(0x08, hid, 1), b"\x07",
            timestamp=3_723_004_005),
        rec(b"ZEB!", 3, COMP | RECORD_SETUP | w.RECORD_DIR_OUT | RECORD_MARKED | RECORD_TRIGGER,
            control_urb(0x08, hid, 1), timestamp=3_723_004_999, transfer_length=1),
        rec(b"ZEB?", 4, REQ | PIPE | w.RECORD_DIR_OUT, bulk_urb(9, 100), bytes(range(100)), endpoint=0x02,
            pipe_type=2, timestamp=86_400_000_000),
        rec(b"ZEB!", 4, COMP | PIPE | w.RECORD_DIR_OUT, bulk_urb(9, 100, status=0x80000300), endpoint=0x02,
            pipe_type=2, transfer_length=100, timestamp=86_400_000_001),
        rec(b"ZEB!", 5, COMP | PIPE | w.RECORD_DIR_IN, bulk_urb(9, 2), b"\x01\x02", endpoint=0x83, pipe_type=3),
        rec(b"ZEB!", 6, COMP | PIPE | w.RECORD_DIR_IN, bulk_urb(0x0A, 32), bytes(32), endpoint=0x86,
            pipe_type=1),
        rec(b"ZEB?", 7, REQ | PIPE | w.RECORD_DIR_OUT, bulk_urb(0x0A, 33), bytes(range(33)), endpoint=0x05,
            pipe_type=1),
        rec(b"ZEB?", 8, REQ | PIPE, bulk_urb(0x40, 0), endpoint=0x8F, pipe_type=7),  # unknown function and type
        rec(b"ZEB!", 0, COMP, bulk_urb(9, 0, status=0x40000000)),                      # no direction, no pipe
    ]
    return b"".join(recs)


def cbw(tag, flags, length, cdb, timestamp):
    block = b"USBC" + struct.pack("<IIBBB", tag, length, flags, 0, len(cdb)) + cdb + bytes(16 - len(cdb))
    return rec(b"ZEB?", tag, REQ | PIPE | w.RECORD_DIR_OUT, w.urb64(9, 128, 31), block, endpoint=0x02,
               pipe_type=2, timestamp=timestamp)


def csw(tag, status, residue):
    block = b"USBS" + struct.pack("<IIB", tag, residue, status)
    return rec(b"ZEB!", tag, COMP | PIPE | w.RECORD_DIR_IN, w.urb64(9, 128, 13), block, endpoint=0x81,
               pipe_type=2)


def data_in(tag, data):
    return rec(b"ZEB!", tag, COMP | PIPE | w.RECORD_DIR_IN, w.urb64(9, 128, len(data)), data, endpoint=0x81,
               pipe_type=2)


def sense(length, key, asc, ascq):
    s = bytearray(length)
    s[0], s[2], s[12], s[13] = 0x70, 0xF0 | key, asc, ascq
    return bytes(s)


def session_stream():
    recs = [
        csw(0, 0, 0),                                                               # no CBW before it
        cbw(1, 0x80, 4096, bytes([0x28, 0, 0, 0, 1, 0, 0, 0, 8, 0]), 1000), data_in(1, bytes(range(256)) * 2),
        csw(1, 0, 0),
        cbw(2, 0x00, 0, bytes(6), 2000), csw(2, 1, 0),
        cbw(3, 0x80, 18, bytes([3, 0, 0, 0, 18, 0]), 3000), data_in(3, sense(18, 6, 0x28, 0)), csw(3, 0, 0),
        cbw(4, 0x80, 18, bytes([3, 0, 0, 0, 18, 0]), 4000), data_in(4, bytes(10)), csw(4, 2, 8),
        cbw(5, 0x00, 512, bytes([0x2A, 0, 0, 0, 0, 9, 0, 0, 1, 0]), 5000),
        rec(b"ZEB?", 5, REQ | PIPE | w.RECORD_DIR_OUT, w.urb64(9, 128, 512), bytes(512), endpoint=0x02,
            pipe_type=2),
        csw(5, 3, 0), csw(5, 0, 12),                                                # a second CSW appends again
        cbw(6, 0x80, 36, bytes([0x12, 0, 0, 0, 36, 0]), 6000),                      # no CSW follows
    ]
    return b"".join(recs)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    mixed = mixed_stream()
    start = w.systemtime(2026, 12, 6, 12, 23, 59, 59, 900)
    settings = bytearray(w.settings_record())
    no_request_setup = bytearray(settings)
    no_request_setup[26] = 0
    no_infer = bytearray(settings)
    no_infer[25] = 0
    captures = {
        "export_mixed": w.header(len(mixed), csv_mode=2, csv_limit=64, start=start) + mixed,
        "export_mixed_no_request_setup": w.header(len(mixed), start=start, settings=bytes(no_request_setup)) + mixed,
        "export_mixed_no_infer": w.header(len(mixed), csv_mode=1, start=start,
                                          settings=bytes(no_infer[:12]) + struct.pack("<I", 32)
                                          + bytes(no_infer[16:])) + mixed,
        "export_session": w.header(len(session_stream()), start=start) + session_stream(),
    }
    for name, data in captures.items():
        with open(os.path.join(out, name + ".ZBu"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
