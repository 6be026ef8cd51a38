#!/usr/bin/env python3
"""The two CSV exports of a capture data file, computed straight from the file's bytes and
independently of the C++ code: the packet information CSV (one line per listed packet with
the packet list's texts) and the Bulk-Only CDB log. The listed rows come from
expected_index.py. Setup packets are modelled for the functions the captures use; any other
inferred one stops the script, so that nothing is guessed.

packet_csv(file_bytes, clock=False) -> bytes
cdb_csv(file_bytes, sense) -> bytes or None (not a Bulk-Only capture)
"""

import struct

import expected_index

HEADER_SIZE = 4096
SETTINGS = 1404

RECORD_VALID = 0x0001
RECORD_COMPLETION = 0x0002
RECORD_REQUEST = 0x0004
RECORD_PIPE_KNOWN = 0x0010
RECORD_TRIGGER = 0x0080
RECORD_DIR_IN = 0x0100
RECORD_DIR_OUT = 0x0200
RECORD_MARKED = 0x1000

FUNCTION_NAMES = [
    "SELECT_CONFIGURATION",  # 0x00
    "SELECT_INTERFACE",  # 0x01
    "ABORT_PIPE",  # 0x02
    "TAKE_FRAME_LENGTH_CONTROL",  # 0x03
    "RELEASE_FRAME_LENGTH_CONTROL",  # 0x04
    "GET_FRAME_LENGTH",  # 0x05
    "SET_FRAME_LENGTH",  # 0x06
    "GET_CURRENT_FRAME_NUMBER",  # 0x07
    "CONTROL_TRANSFER",  # 0x08
    "BULK_OR_INTERRUPT_TRANSFER",  # 0x09
    "ISOCH_TRANSFER",  # 0x0A
    "GET_DESCRIPTOR_FROM_DEVICE",  # 0x0B
    "SET_DESCRIPTOR_TO_DEVICE",  # 0x0C
    "SET_FEATURE_TO_DEVICE",  # 0x0D
    "SET_FEATURE_TO_INTERFACE",  # 0x0E
    "SET_FEATURE_TO_ENDPOINT",  # 0x0F
    "CLEAR_FEATURE_TO_DEVICE",  # 0x10
    "CLEAR_FEATURE_TO_INTERFACE",  # 0x11
    "CLEAR_FEATURE_TO_ENDPOINT",  # 0x12
    "GET_STATUS_FROM_DEVICE",  # 0x13
    "GET_STATUS_FROM_INTERFACE",  # 0x14
    "GET_STATUS_FROM_ENDPOINT",  # 0x15
    "RESERVED0",  # 0x16
    "VENDOR_DEVICE",  # 0x17
    "VENDOR_INTERFACE",  # 0x18
    "VENDOR_ENDPOINT",  # 0x19
    "CLASS_DEVICE",  # 0x1A
    "CLASS_INTERFACE",  # 0x1B
    "CLASS_ENDPOINT",  # 0x1C
    "RESERVED",  # 0x1D
    "RESET_PIPE",  # 0x1E
    "CLASS_OTHER",  # 0x1F
    "VENDOR_OTHER",  # 0x20
    "GET_STATUS_FROM_OTHER",  # 0x21
    "CLEAR_FEATURE_TO_OTHER",  # 0x22
    "SET_FEATURE_TO_OTHER",  # 0x23
    "GET_DESCRIPTOR_FROM_ENDPOINT",  # 0x24
    "SET_DESCRIPTOR_TO_ENDPOINT",  # 0x25
    "GET_CONFIGURATION",  # 0x26
    "GET_INTERFACE",  # 0x27
    "GET_DESCRIPTOR_FROM_INTERFACE",  # 0x28
    "SET_DESCRIPTOR_TO_INTERFACE",  # 0x29
    "GET_MS_FEATURE_DESCRIPTOR",  # 0x2A
    "RESERVE_0X002B",  # 0x2B
    "RESERVE_0X002C",  # 0x2C
    "RESERVE_0X002D",  # 0x2D
    "RESERVE_0X002E",  # 0x2E
    "RESERVE_0X002F",  # 0x2F
    "SYNC_RESET_PIPE",  # 0x30
    "SYNC_CLEAR_STALL",  # 0x31
    "CONTROL_TRANSFER_EX",  # 0x32
    "RESERVE_0X0033",  # 0x33
    "RESERVE_0X0034",  # 0x34
]
# Operation code: name and the fields extracted (L = LBA, N = length).
SCSI_COMMANDS = {
    0x00: ("Test Unit Ready", ""), 0x01: ("Rezero unit", ""), 0x03: ("REQUEST SENSE", "N"),
    0x04: ("FORMAT UNIT", ""), 0x08: ("READ(6)", "LN"), 0x0A: ("WRITE(6)", "LN"), 0x0B: ("SEEK(6)", "L"),
    0x12: ("INQUIRY", "N"), 0x13: ("VERIFY(6)", ""), 0x15: ("MODE SELECT(6)", "N"), 0x1A: ("MODE SENSE(6)", "N"),
    0x1B: ("START/STOP Unit", ""), 0x1E: ("MEDIUM REMOVAL", ""), 0x23: ("READ FORMAT CAPACITY", ""),
    0x25: ("READ CAPACITY", ""), 0x28: ("READ", "LN"), 0x2A: ("WRITE", "LN"), 0x2B: ("SEEK", "L"),
    0x2E: ("WRITE VERIFY", "LN"), 0x2F: ("VERIFY", "LN"), 0x3E: ("READ LONG", "LN"), 0x3F: ("WRITE LONG", "LN"),
    0x55: ("MODE SELECT(10)", "N"), 0x5A: ("MODE SENSE(10)", "N"), 0x85: ("ATA PASSTHROUGH(16)", "N"),
    0x88: ("READ(16)", "LN"), 0x8A: ("WRITE(16)", "LN"), 0x8E: ("WRITE VERIFY(16)", "LN"),
    0x8F: ("VERIFY(16)", "LN"), 0x9E: ("READ CAPACITY(16)", ""), 0xA1: ("ATA PASSTHROUGH(12)", "N"),
    0xA8: ("READ(12)", "LN"), 0xAA: ("WRITE(12)", "LN"), 0xAE: ("WRITE VERIFY(12)", "LN"),
    0xAF: ("VERIFY(12)", "LN"),
}
CDB_SIZE_BY_GROUP = [6, 10, 10, 32, 16, 12, 6, 6]


def decode_cdb(cdb):
    """(name or None, LBA or None, length or None) of the 16 command block bytes."""
    if cdb[0] not in SCSI_COMMANDS:
        return None, None, None
    name, fields = SCSI_COMMANDS[cdb[0]]
    size = CDB_SIZE_BY_GROUP[cdb[0] >> 5]
    big = lambda first, count: int.from_bytes(cdb[first:first + count], "big")
    positions = {6: (lambda: (cdb[1] & 0x1F) * 65536 + cdb[2] * 256 + cdb[3], lambda: cdb[4]),
                 10: (lambda: big(2, 4), lambda: big(7, 2)),
                 12: (lambda: big(2, 4), lambda: big(6, 4)),
                 16: (lambda: big(2, 8), lambda: big(10, 4))}.get(size)
    if positions is None:
        return name, None, None
    return (name, positions[0]() if "L" in fields else None, positions[1]() if "N" in fields else None)


SENSE_KEYS = {0: "NO SENSE", 1: "RECOVERED ERROR", 2: "NOT READY", 3: "MEDIUM ERROR", 4: "HARDWARE ERROR",
              5: "ILLEGAL REQUEST", 6: "UNIT ATTENTION", 7: "DATA PROTECT", 8: "BLANK CHECK", 9: "VENDOR SPECIFIC",
              10: "COPY ABORTED", 11: "ABORTED COMMAND", 13: "VOLUME OVERFLOW", 14: "MISCOMPARE"}


def sense_code_text(asc, ascq):
    if asc == 0x04:
        return {1: "becomming ready", 4: "format in progress", 7: "operation in progress",
                8: "long write progress"}.get(ascq, "incompatible media or unknown format")
    if asc == 0x3A:
        return {1: "medium not present - tray closed", 2: "medium not present - tray open"}.get(ascq, "no media")
    return {0x03: "write fault", 0x0C: "write error", 0x11: "read error", 0x20: "invalid command",
            0x21: "block address error", 0x24: "invalid cdb", 0x25: "logical unit not support",
            0x26: "logical unit not support", 0x28: "MEDIA CHANGE", 0x29: "Power On Reset or Bus Reset",
            0x30: "incompatible media or unknown format", 0x31: "format fail"}.get(asc, "")


def u8(b, o):
    return b[o]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


class Capture:
    def __init__(self, data):
        self.data = data
        self.stream = data[HEADER_SIZE:]
        self.x64 = (u16(data, 36) & 0x8000) != 0
        monitor = data[SETTINGS:SETTINGS + 100]
        self.data_log_size = u32(monitor, 12)
        self.infer = monitor[25] != 0
        self.setup_on_request = monitor[26] == 1
        self.sense_search = monitor[27] != 0
        mode, limit = data[39], u32(data, 40)
        if limit in (0, 0xFFFFFFFF):
            mode, limit = 0, 31
        self.csv_limit = self.data_log_size if mode == 1 else limit
        self.start = struct.unpack_from("<8H", data, 68)
        self.iclass, self.iproto = data[64], data[66]
        self.rows = expected_index.analyse(data)["rows"]


class Record:
    """A listed record as the stream holds it: RecordSize bytes, fewer at the end of the stream."""

    def __init__(self, cap, offset, packet):
        self.packet = packet
        size = u32(cap.stream, offset + 4)
        self.bytes = cap.stream[offset:offset + size]
        b = self.bytes
        self.size, self.seq, self.flags = size, u32(b, 8), u16(b, 12)
        self.endpoint, self.pipe_type = b[14], b[15]
        self.timestamp, self.tbl = u64(b, 20), u32(b, 28)
        self.data_offset, self.data_length = u32(b, 32), u32(b, 36)
        if offset + size >= len(cap.stream):
            # The analysis cuts the last record to what the stream holds, in the working copy.
            remaining = len(cap.stream) - offset
            if self.data_offset and self.data_length and self.data_offset + self.data_length >= remaining:
                self.data_length = remaining - self.data_offset
            size = self.size = remaining
        urb_end = min(size - 8, len(b))
        urb_len = u16(b, 44) if len(b) >= 46 else 0
        self.urb = b[44:min(44 + urb_len, urb_end)]
        if self.data_length and self.data_offset:
            self.payload = b[self.data_offset:min(self.data_offset + self.data_length, size)]
        else:
            self.payload = b""

    def usable(self):
        return (self.flags & RECORD_VALID) and self.size >= 68 and len(self.bytes) >= 68

    def urb_u(self, offset, width):
        if offset + width > len(self.urb):
            return None
        return int.from_bytes(self.urb[offset:offset + width], "little")


def hex_bytes(data):
    out = []
    for i, byte in enumerate(data):
        sep = " " if i % 16 == 0 else ("-" if i % 8 == 0 else ":")
        out.append("%s%02X" % (sep, byte))
    return "".join(out)


def time_text(ts, clock, start):
    s, u = (ts // 1000000) & 0xFFFFFFFF, ts % 1000000
    if not clock:
        return "%u.%03u.%03u  " % (s, u // 1000, u % 1000)
    hour, minute, second, milli = start[4], start[5], start[6], start[7]
    ms = u // 1000 + milli
    total = s + hour * 3600 + minute * 60 + second + (ms // 1000 if ms >= 1000 else 0)
    return "%02u:%02u:%02u.%03u.%03u  " % ((total // 3600) % 24, (total // 60) % 60, total % 60, ms % 1000,
                                          u % 1000)


# Functions whose setup packet is rebuilt from the URB's fields (shown only with InferSetupPacket).
INFERRED_SETUP = {0x00, 0x01, 0x1E, 0x30, 0x31, 0x0D, 0x0E, 0x0F, 0x23, 0x10, 0x11, 0x12, 0x22, 0x13, 0x14, 0x15,
                  0x21, 0x27, 0x0B, 0x28, 0x24, 0x0C, 0x29, 0x25, 0x17, 0x18, 0x19, 0x20, 0x1A, 0x1B, 0x1C, 0x1F}


def setup_text(cap, rec):
    function = rec.urb_u(2, 2)
    base = 72 if not cap.x64 else 128
    flags_at = 20 if not cap.x64 else 32
    if function in (0x08, 0x32):
        if rec.urb_u(base, 8) is None:
            return ""
        return " " + hex_bytes(rec.urb[base:base + 8]) + " "
    if function == 0x26:
        return " " + hex_bytes(bytes([0x80, 8, 0, 0, 0, 0]) + struct.pack("<H", rec.tbl & 0xFFFF)) + " "
    if function not in INFERRED_SETUP or not cap.infer:
        return ""
    if function == 0x0B:
        fields = [rec.urb_u(base + 2, 1), rec.urb_u(base + 3, 1), rec.urb_u(base + 4, 2)]
        if None in fields:
            return ""
        packet = bytes([0x80, 6, fields[0], fields[1]]) + struct.pack("<HH", fields[2], rec.tbl & 0xFFFF)
    elif function == 0x17:
        fields = [rec.urb_u(base, 1), rec.urb_u(base + 1, 1), rec.urb_u(base + 2, 2), rec.urb_u(base + 4, 2),
                  rec.urb_u(flags_at, 4)]
        if None in fields:
            return ""
        request_type = 0x40 | (fields[0] & 0x1C) | (0x80 if fields[4] & 1 else 0)
        packet = bytes([request_type, fields[1]]) + struct.pack("<HHH", fields[2], fields[3], rec.tbl & 0xFFFF)
    else:
        raise SystemExit("inferred setup packet of function 0x%02X not modelled" % function)
    return "*" + hex_bytes(packet) + "*"


def endpoint_text(rec):
    if not rec.flags & RECORD_PIPE_KNOWN:
        return ""
    direction = " IN" if rec.endpoint & 0x80 else " OUT"
    kind = {0: "Control", 1: "Isochronous" + direction, 2: "Bulk" + direction, 3: "Interrupt"}.get(rec.pipe_type,
                                                                                               "unknown")
    return "%s (%02XH)" % (kind, rec.endpoint)


def direction_text(rec):
    f = rec.flags
    if f & RECORD_DIR_IN:
        return " " + ("(Data in request)" if f & RECORD_REQUEST else "* DATA IN *" if f & RECORD_COMPLETION else "")
    if f & RECORD_DIR_OUT:
        return " " + ("* DATA OUT *" if f & RECORD_REQUEST else "(Data out complete)" if f & RECORD_COMPLETION
                      else "")
    return ""


def quoted(text):
    return '"%s"' % text if text else ""


def packet_line(cap, rec, clock):
    f = rec.flags
    label = ("[T]" if f & RECORD_TRIGGER else "") + ("[M]" if f & RECORD_MARKED else "") + " %u" % rec.packet
    reqcomp = " (Req->>) " if f & RECORD_REQUEST else " (=>>Comp) " if f & RECORD_COMPLETION else ""
    function = rec.urb_u(2, 2)
    name = ""
    if (f & (RECORD_REQUEST | RECORD_COMPLETION)) and function is not None:
        name = " %s " % (FUNCTION_NAMES[function] if function < 53 else "URB_FUNCTION ? UNKNOWN ? ")
    status = ""
    if f & RECORD_COMPLETION and rec.urb_u(4, 4) is not None:
        value = rec.urb_u(4, 4)
        status = ("*" if value & 0x80000000 else " ") + ("%08XH" % value if value else "0")
    setup = setup_text(cap, rec) if (f & RECORD_COMPLETION or (f & RECORD_REQUEST and cap.setup_on_request)) else ""
    data = hex_bytes(rec.payload[:cap.csv_limit]) if rec.data_length else ""
    return (quoted(label) + ", " + " %u " % rec.seq + ", " + quoted(reqcomp) + ", "
            + time_text(rec.timestamp, clock, cap.start) + "," + quoted(name) + "," + quoted(status) + ","
            + quoted(endpoint_text(rec)) + "," + quoted(setup) + "," + " %u " % rec.tbl + ", "
            + quoted(direction_text(rec)) + "," + quoted(data) + "\r\n")


def listed(cap):
    for _row, packet, offset, _size in cap.rows:
        yield Record(cap, offset, packet)


def packet_csv(data, clock=False):
    cap = Capture(data)
    return "".join(packet_line(cap, rec, clock) for rec in listed(cap) if rec.usable()).encode("ascii")


def bulk_only_kind(rec):
    """'cbw', 'csw' or None for a listed record of a Bulk-Only device."""
    if not rec.usable() or rec.urb_u(2, 2) != 0x09:
        return None
    if (rec.flags & RECORD_REQUEST and rec.data_length == 31 and rec.tbl == 31 and rec.data_offset
            and rec.payload[:4] == b"USBC"):
        return "cbw"
    if (rec.flags & RECORD_COMPLETION and rec.data_length == 13 and rec.tbl == 13 and rec.data_offset
            and rec.payload[:4] in (b"USBS", b"USBC")):
        return "csw"
    return None


def walk_stops(rec):
    """A record that ends the walk past a CBW: the next CBW or the status stage."""
    if rec.data_length == 31 and rec.tbl == 31 and rec.data_offset and rec.payload[:4] == b"USBC":
        return True
    return rec.data_length == 13 and rec.tbl == 13 and rec.data_offset and rec.payload[:4] in (b"USBS", b"USBC")


def data_stage(records, index):
    for rec in records[index + 1:]:
        if not ((rec.flags & RECORD_VALID) and rec.size >= 68 and rec.urb_u(2, 2) == 0x09):
            continue
        if walk_stops(rec):
            return None
        if rec.data_length:
            return rec.payload[:16]
    return None


def find_sense(records, index, max_length):
    for rec in records[index + 1:]:
        if not ((rec.flags & RECORD_VALID) and rec.size >= 68 and rec.urb_u(2, 2) == 0x09):
            continue
        if walk_stops(rec):
            return None
        if (rec.flags & RECORD_COMPLETION and rec.flags & RECORD_DIR_IN and 14 <= rec.data_length <= max_length
                and rec.tbl <= max_length):
            return rec.payload[2] & 0x0F, rec.payload[12], rec.payload[13]
    return None


def cdb_csv(data, sense):
    cap = Capture(data)
    if not (cap.iclass == 8 and cap.iproto == 0x50):
        return None
    records = list(listed(cap))
    out = ["Packet No, TIME, LUN, CDB, CDB Name, CBW XferLength, XferDirection, LBA , "
           "Blocks or Allocation length , SKey : ASC : ASCQ , Xfer Data ,\"Pass/Fail\" ,\"CSW Residue\" \r\n"]
    line = ""
    for i, rec in enumerate(records):
        kind = bulk_only_kind(rec)
        if kind == "cbw":
            if line:
                out.append(line + "\r\n")
            c = rec.payload
            length, flags, lun, cb_length = u32(c, 8), c[12], c[13], c[14]
            cdb = c[15:15 + min(cb_length, 16)]
            opcode = c[15]
            name, lba, allocation = decode_cdb(c[15:31])
            direction = "Data In" if flags & 0x80 else "Data Out" if length else "No Data Xfer"
            cdb_text = "".join((" " if k == 0 else ":") + "%02X" % b for k, b in enumerate(cdb))
            line = ("%u, " % rec.packet + time_text(rec.timestamp, False, cap.start) + ",%u," % lun
                    + quoted(cdb_text) + "," + quoted(name or "") + ",%u," % length + quoted(direction) + ","
                    + quoted("%08Xh" % lba if lba is not None else "") + ","
                    + ("%u" % allocation if allocation is not None else ""))
            sense_text = ""
            if sense and opcode == 3 and flags & 0x80 and allocation and length:
                found = find_sense(records, i, allocation)
                if found:
                    key, asc, ascq = found
                    sense_text = "%02Xh : %02Xh : %02Xh" % (key, asc, ascq)
                    if key in SENSE_KEYS:
                        code = sense_code_text(asc, ascq)
                        sense_text += " (" + SENSE_KEYS[key] + (" - " + code if code else "") + ")"
            line += "," + quoted(sense_text)
            stage = data_stage(records, i) if length else None
            stage_text = hex_bytes(stage) + ("..." if len(stage) < length else "") if stage else ""
            line += "," + quoted(stage_text)
        elif kind == "csw" and line:
            status = rec.payload[12]
            word = {0: "Pass", 1: "Fail", 2: "PhaseError"}.get(status, "unknown status")
            line += ", " + quoted(word) + ", %u" % u32(rec.payload, 8)
    if line:
        out.append(line + "\r\n")
    return "".join(out).encode("ascii")
