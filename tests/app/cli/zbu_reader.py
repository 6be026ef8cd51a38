"""An independent reader of capture data files (.ZBu), written from the byte layout of the
file header and of the capture record, not from the C++ code. It reports every departure from
the layout it finds, so a check can list them.

Record layout (little-endian, unaligned): "ZEB?" request / "ZEB!" completion, RecordSize,
SequenceNo, Flags u16, EndpointAddress u8, PipeType u8, ConfigValue u32, TimeStamp u64,
TransferBufferLength, DataOffset, DataLength, "URB!", the URB copy (its first u16 is its
length), the data, "PSZ=", RecordSize again.
"""

import struct

HEADER_SIZE = 4096
SIGNATURE = b"TENREC  ZEB!.zb\x00"
RECORD_HEADER = 44
RECORD_TRAILER = 8

RECORD_VALID = 0x0001
RECORD_COMPLETION = 0x0002
RECORD_REQUEST = 0x0004
RECORD_PIPE_KNOWN = 0x0010
RECORD_SETUP_DERIVED = 0x0020
RECORD_SETUP = 0x0040
RECORD_TRIGGER = 0x0080
RECORD_DIR_IN = 0x0100
RECORD_DIR_OUT = 0x0200
DRIVER_FLAGS = (RECORD_VALID | RECORD_COMPLETION | RECORD_REQUEST | RECORD_PIPE_KNOWN | RECORD_SETUP_DERIVED
                | RECORD_SETUP | RECORD_TRIGGER | RECORD_DIR_IN | RECORD_DIR_OUT)

HDR_OS_INFO = 0x1000
HDR_COMPUTER_NAME = 0x2000
HDR_X64 = 0x8000

URB_HEADER_64 = 24  # Length, Function, Status, device handle, flags


def slot_text(data, offset, size=256):
    """A UTF-16LE text slot up to its first NUL code unit."""
    raw = data[offset:offset + size]
    units = []
    for i in range(0, len(raw) - 1, 2):
        unit = raw[i] | (raw[i + 1] << 8)
        if unit == 0:
            break
        units.append(unit)
    return struct.pack("<%dH" % len(units), *units).decode("utf-16-le", errors="replace")


def read_header(data):
    """The header fields a check looks at, or raises ValueError when it is no capture file."""
    if len(data) < HEADER_SIZE:
        raise ValueError("file of %d bytes has no whole header" % len(data))
    if data[0:16] != SIGNATURE:
        raise ValueError("signature %r" % data[0:16])
    total, settings_offset, header_length, stream_length, marker = struct.unpack_from("<5I", data, 16)
    flags, = struct.unpack_from("<H", data, 36)
    vendor, product, cls, sub, proto = struct.unpack_from("<HHBBB", data, 60)
    valid = {
        "identity": data[48], "times": data[49],
        "strings": struct.unpack_from("<H", data, 50)[0], "device_id": struct.unpack_from("<H", data, 52)[0],
        "compatible_id": struct.unpack_from("<H", data, 54)[0], "instance_id": struct.unpack_from("<H", data, 56)[0],
    }
    settings = data[1404:1404 + 204]
    return {
        "total_length": total, "settings_offset": settings_offset, "header_length": header_length,
        "stream_length": stream_length, "format_marker": marker, "flags": flags, "valid": valid,
        "vendor_id": vendor, "product_id": product, "interface_class": cls, "interface_subclass": sub,
        "interface_protocol": proto,
        "start_time": struct.unpack_from("<8H", data, 68), "end_time": struct.unpack_from("<8H", data, 84),
        "device_id": slot_text(data, 364), "compatible_id": slot_text(data, 620),
        "device_text": slot_text(data, 1608), "instance_id": slot_text(data, 1864),
        "device_desc": slot_text(data, 2120), "mfg": slot_text(data, 2376), "location_info": slot_text(data, 2632),
        "comment_tag": data[2888:2892], "comment_end_tag": data[3916:3920],
        "monitor_mode": settings[4], "driver_buffer_mb": struct.unpack_from("<H", settings, 8)[0],
        "app_buffer_mb": struct.unpack_from("<H", settings, 10)[0],
        "data_log_size": struct.unpack_from("<I", settings, 12)[0],
        "free_run": settings[20], "app_monitor": settings[21],
    }


class Record:
    __slots__ = ("offset", "completion", "size", "seq", "flags", "endpoint", "pipe_type", "timestamp",
                 "transfer_length", "data_offset", "data_length", "urb_length", "function", "cut")


def record_problems(stream, at, data_limit):
    """Parses the record at `at`. Returns (record, problems); a record cut off by the end of the
    stream has cut=True and is checked as far as its bytes reach."""
    problems = []
    r = Record()
    r.offset = at
    left = len(stream) - at
    if left < RECORD_HEADER:
        r.cut = True
        r.size = left
        return r, problems
    sig = stream[at:at + 4]
    r.completion = sig == b"ZEB!"
    (r.size, r.seq, r.flags, r.endpoint, r.pipe_type, _config, r.timestamp, r.transfer_length, r.data_offset,
     r.data_length) = struct.unpack_from("<IIHBBIQIII", stream, at + 4)
    where = "record at stream offset %d" % at
    if stream[at + 40:at + 44] != b"URB!":
        problems.append("%s: no URB! marker" % where)
    r.urb_length, r.function = struct.unpack_from("<HH", stream, at + 44) if left >= 48 else (0, 0)
    r.cut = r.size > left
    if r.size != RECORD_HEADER + r.urb_length + r.data_length + RECORD_TRAILER:
        problems.append("%s: RecordSize %d is not 44 + UrbLength %d + DataLength %d + 8"
                        % (where, r.size, r.urb_length, r.data_length))
        r.cut = False  # its size cannot be trusted to bound it
        return r, problems
    if r.urb_length < URB_HEADER_64:
        problems.append("%s: URB of %d bytes" % (where, r.urb_length))
    if r.flags & RECORD_VALID == 0:
        problems.append("%s: RECORD_VALID missing (flags 0x%04X)" % (where, r.flags))
    if r.flags & ~DRIVER_FLAGS:
        problems.append("%s: flags 0x%04X beyond the driver's bits" % (where, r.flags))
    kind_bits = r.flags & (RECORD_COMPLETION | RECORD_REQUEST)
    if kind_bits != (RECORD_COMPLETION if r.completion else RECORD_REQUEST):
        problems.append("%s: %s record with flags 0x%04X" % (where, sig.decode(), r.flags))
    if not r.completion and r.flags & RECORD_DIR_IN:
        problems.append("%s: request record with RECORD_DIR_IN" % where)
    if r.flags & RECORD_SETUP_DERIVED and not r.flags & RECORD_SETUP:
        problems.append("%s: RECORD_SETUP_DERIVED without RECORD_SETUP" % where)
    if r.data_length:
        if r.data_offset != RECORD_HEADER + r.urb_length:
            problems.append("%s: DataOffset %d, expected %d" % (where, r.data_offset, RECORD_HEADER + r.urb_length))
        if r.data_length > r.transfer_length or r.data_length > data_limit:
            problems.append("%s: DataLength %d above TransferBufferLength %d or the limit %d"
                            % (where, r.data_length, r.transfer_length, data_limit))
    elif r.data_offset != 0:
        problems.append("%s: DataOffset %d without data" % (where, r.data_offset))
    if r.cut:
        return r, problems
    end = at + r.size
    if stream[end - 8:end - 4] != b"PSZ=" or struct.unpack_from("<I", stream, end - 4)[0] != r.size:
        problems.append("%s: trailer %r %r does not repeat RecordSize %d"
                        % (where, stream[end - 8:end - 4], stream[end - 4:end], r.size))
    return r, problems


def is_candidate(stream, at):
    """Where a wrapped stream may resume: "ZEB?"/"ZEB!" with RECORD_VALID, a size of at least
    44, the URB! marker and a size that holds the URB."""
    if len(stream) - at < RECORD_HEADER or stream[at:at + 3] != b"ZEB" or stream[at + 3:at + 4] not in (b"?", b"!"):
        return False
    size, = struct.unpack_from("<I", stream, at + 4)
    flags, = struct.unpack_from("<H", stream, at + 12)
    urb_length = struct.unpack_from("<H", stream, at + 44)[0] if len(stream) - at >= 46 else 0
    return flags & RECORD_VALID and size >= RECORD_HEADER and stream[at + 40:at + 44] == b"URB!" \
        and size >= RECORD_HEADER + urb_length


def next_candidate(stream, at):
    while True:
        at = stream.find(b"ZEB", at)
        if at < 0 or is_candidate(stream, at):
            return at
        at += 1


def walk(stream, data_limit, may_skip_lead):
    """Walks the stream record by record. Only the bytes before the first record may be skipped,
    and only when `may_skip_lead` (a ring that wrapped or was never filled); only the last record
    may be cut. Returns (records, skipped lead bytes, lead was all zero, problems)."""
    problems = []
    start = 0 if is_candidate(stream, 0) or not stream else next_candidate(stream, 0)
    if start < 0:
        start = len(stream)
    lead = stream[:start]
    lead_zero = lead.count(0) == len(lead)
    if start and not may_skip_lead:
        problems.append("the stream starts with %d bytes that are no record" % start)
    records = []
    at = start
    while at < len(stream):
        if stream[at:at + 3] != b"ZEB" or stream[at + 3:at + 4] not in (b"?", b"!"):
            problems.append("no record at stream offset %d (bytes %r)" % (at, stream[at:at + 8]))
            break
        r, found = record_problems(stream, at, data_limit)
        problems += found
        if found and not r.cut:
            break
        records.append(r)
        if r.cut:
            break
        at += r.size
    return records, start, lead_zero, problems


def pairing_problems(records, from_start):
    """Every completion's SequenceNo is 0 or pairs with an earlier request of the same URB
    function; each request number appears once and is completed at most once. A stream that
    does not reach back to the start of monitoring may hold completions of requests it lost:
    those are the completions whose number lies below every request number it holds."""
    problems = []
    requests = {}
    completed = set()
    lowest = min((r.seq for r in records if not r.completion), default=None)
    for r in records:
        if r.cut:
            continue
        where = "record at stream offset %d" % r.offset
        if not r.completion:
            if r.seq == 0 or r.seq in requests:
                problems.append("%s: request SequenceNo %d is 0 or repeated" % (where, r.seq))
            requests[r.seq] = r
            continue
        if r.seq == 0:
            if r.data_length:
                problems.append("%s: completion of an unrecorded request carries %d data bytes"
                                % (where, r.data_length))
            continue
        request = requests.get(r.seq)
        if request is None:
            if not from_start and (lowest is None or r.seq < lowest):
                continue
            problems.append("%s: completion SequenceNo %d pairs with no earlier request" % (where, r.seq))
            continue
        if r.seq in completed:
            problems.append("%s: SequenceNo %d completed twice" % (where, r.seq))
        completed.add(r.seq)
        if request.function != r.function:
            problems.append("%s: completion of function 0x%04X pairs with a request of 0x%04X"
                            % (where, r.function, request.function))
        if request.data_length and r.data_length:
            problems.append("%s: both the request and its completion carry data" % where)
        if r.timestamp < request.timestamp:
            problems.append("%s: completion stamped before its request" % where)
    return problems, requests


def sequence_gaps(requests, allowed_tail):
    """Request numbers missing between 1 and the highest, except in the last `allowed_tail`."""
    if not requests:
        return []
    top = max(requests)
    return [n for n in range(1, top + 1 - allowed_tail) if n not in requests]
