#!/usr/bin/env python3
"""What opening a capture data file must list, computed straight from the file's bytes and
independently of the C++ code: the scan of the record stream (with its resynchronisation
steps and the cut of a record that runs past the end), the packet numbers, the filter of the
header's settings record (range, side, endpoint, URB function, CBW/CSW with its running
state) and the two endpoint tables.

analyse(file_bytes) -> {"rows": [(row, packet_number, offset, record_size), ...],
                        "valid": n, "endpoints": [(address, pipe_type), ...],
                        "listed_endpoints": [...]}
"""

import struct

HEADER_SIZE = 4096
HEADER_READ = 3920
SIGNATURE = b"TENREC  ZEB!.zb\x00"
SETTINGS = 1404
FILTER = SETTINGS + 100

RECORD_VALID = 0x0001
RECORD_COMPLETION = 0x0002
RECORD_REQUEST = 0x0004
RECORD_PIPE_KNOWN = 0x0010

# The URB functions the filter offers, in code order: 0x00..0x34 without the reserved ones.
FUNCTION_CHOICES = [c for c in range(0x35) if c not in (0x16, 0x1D, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x34)]
assert len(FUNCTION_CHOICES) == 45


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def header_accepted(data):
    if len(data) < HEADER_READ:
        return False
    return data[0:16] == SIGNATURE and u32(data, 20) != 0 and u32(data, 32) not in (0, 0xFFFFFFFF)


def scan(stream, max_record_size):
    """Yields (offset, record_size_as_read, cut_size, cut_data_length) of every valid record.
    A field that the stream does not hold fails its test."""
    length = len(stream)
    e = 0
    while e + 44 < length:
        z = stream.find(b"Z", e, e + 44)
        if z < 0:
            e += 44
            continue
        e = z
        avail = length - e
        if avail < 3 or stream[e + 1:e + 3] != b"EB":
            e += 1
            continue
        if avail < 4 or stream[e + 3] not in b"?!":
            e += 3
            continue
        if avail < 14 or not u16(stream, e + 12) & RECORD_VALID:
            e += 4
            continue
        size = u32(stream, e + 4)
        if size < 44 or size > max_record_size:
            e += 4
            continue
        if avail < 44 or stream[e + 40:e + 44] != b"URB!":
            e += 4
            continue
        if avail < 46 or size < u16(stream, e + 44) + 44:
            e += 4
            continue
        cut_size, data_length = size, u32(stream, e + 36)
        if size >= avail:
            cut_size = avail
            data_offset = u32(stream, e + 32)
            if data_offset and data_length and data_offset + data_length >= avail:
                data_length = max(avail - data_offset, 0)
        yield e, size, cut_size, data_length
        e += size


class Record:
    """A record as stored after the cut: its present bytes and the sizes it holds."""

    def __init__(self, stream, offset, size, data_length):
        self.b = stream[offset:offset + size]
        self.size = size
        self.flags = u16(self.b, 12)
        self.endpoint = self.b[14]
        self.pipe_type = self.b[15]
        self.tbl = u32(self.b, 28)
        self.data_offset = u32(self.b, 32)
        self.data_length = data_length

    def function(self):
        urb_copy = min(u16(self.b, 44), self.size - 44, len(self.b) - 44)
        return u16(self.b, 46) if urb_copy >= 4 else None

    def data(self):
        limit = min(self.size - 8, len(self.b)) if self.size >= 52 else 44
        if not self.data_length or not self.data_offset or self.data_offset >= limit:
            return b""
        return self.b[self.data_offset:min(self.data_offset + self.data_length, limit)]


def bulk_only_kind(rec, bulk_only_device, match_lun, lun):
    """"cbw", "csw", "other_lun" or None."""
    if not bulk_only_device or not rec.flags & RECORD_VALID or rec.size < 68 or rec.function() != 9:
        return None
    data = rec.data()
    if rec.data_length == 31 and rec.tbl == 31 and rec.data_offset and rec.flags & RECORD_REQUEST \
            and data[:4] == b"USBC":
        if not match_lun:
            return "cbw"
        return "cbw" if len(data) >= 31 and data[13] == lun else "other_lun"
    if rec.data_length == 13 and rec.tbl == 13 and rec.data_offset and rec.flags & RECORD_COMPLETION \
            and data[:4] in (b"USBS", b"USBC"):
        return "csw"
    return None


def enter(table, address, pipe_type):
    for i, entry in enumerate(table):
        if entry is None or entry[0] == address:
            table[i] = (address, pipe_type)
            return i
    return None


def analyse(data):
    if not header_accepted(data):
        return None
    identity_valid = data[48] != 0
    bulk_only_device = identity_valid and data[64] == 0x08 and data[66] == 0x50
    f = bytearray(data[FILTER:FILTER + 104])
    max_record_size = min(u32(data, SETTINGS + 12) + 65588, 0xFFFFFFFF)
    stream = data[HEADER_SIZE:]

    enabled = f[0] == 1
    endpoints = set()
    for address in f[21:53]:
        if address == 0xFF:
            break
        endpoints.add(address)
    functions = {FUNCTION_CHOICES[i] for i in range(45) if f[55 + i]}
    first, last = u32(f, 3), u32(f, 7)

    table_a, table_b = [None] * 32, [None] * 32
    rows, number = [], 0
    for offset, _, size, data_length in scan(stream, max_record_size):
        n, number = number, number + 1
        rec = Record(stream, offset, size, data_length)
        known = rec.flags & RECORD_PIPE_KNOWN
        if known:
            position = enter(table_a, rec.endpoint, rec.pipe_type)
            if f[0] == 0 and position is not None:
                f[21 + position] = rec.endpoint
        if enabled and not passes(rec, n, f, first, last, endpoints, functions, bulk_only_device):
            continue
        if known:
            enter(table_b, rec.endpoint, rec.pipe_type)
        rows.append((len(rows), n, offset, size))
    return {"rows": rows, "valid": number,
            "endpoints": [e for e in table_a if e is not None],
            "listed_endpoints": [e for e in table_b if e is not None]}


def passes(rec, n, f, first, last, endpoints, functions, bulk_only_device):
    if f[2] == 1 and not first <= n <= last:
        return False
    if f[1] == 1 and not rec.flags & RECORD_REQUEST:
        return False
    if f[1] == 2 and not rec.flags & RECORD_COMPLETION:
        return False
    if f[20] == 1:
        if rec.flags & RECORD_PIPE_KNOWN:
            if rec.endpoint not in endpoints:
                return False
        elif f[53] == 0:
            return False
    if f[54] == 1 and rec.function() not in functions:
        return False
    if f[100] == 1:
        kind = bulk_only_kind(rec, bulk_only_device, f[101] == 1, f[102])
        if kind == "cbw":
            f[103] = 1
            return True
        if kind == "other_lun":
            f[103] = 0
            return False
        if kind == "csw":
            inside, f[103] = f[103] == 1, 0
            return inside
        return f[103] == 1
    return True
