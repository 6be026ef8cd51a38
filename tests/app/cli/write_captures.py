#!/usr/bin/env python3
"""Writes capture data files (.ZBu) straight from the byte layout, independently of the C++
code, together with what `tenrec-cli info --json` and `tenrec-cli index --dump` must report
for each.

usage: write_captures.py OUTDIR

For every NAME.ZBu it writes NAME.expected.json:
  {"exit": 0, "json": {...every key of the info object...},
   "index": {"exit": 0, "dump": ["ROW PACKET OFFSET SIZE", ...]}}   or
  {"exit": 2, "stderr": "text the error output must contain",
   "index": {"exit": 2, "stderr": "..."}}
The rows come from expected_index.py, which scans and filters the bytes written here.
"""

import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import expected_index  # noqa: E402

HEADER_SIZE = 4096
SIGNATURE = b"TENREC  ZEB!.zb\x00"

# Capture record flags.
RECORD_VALID = 0x0001
RECORD_COMPLETION = 0x0002
RECORD_REQUEST = 0x0004
RECORD_PIPE_KNOWN = 0x0010
RECORD_DIR_IN = 0x0100
RECORD_DIR_OUT = 0x0200


# --- records ---------------------------------------------------------------------------------

def urb64(function, length, transfer_length, flags=0):
    """A bulk-style URB in the 64-bit layout: 24-byte header, pipe handle at 24,
    TransferFlags at 32, TransferBufferLength at 36."""
    urb = bytearray(length)
    struct.pack_into("<HHI", urb, 0, length, function, 0)
    struct.pack_into("<Q", urb, 8, 0xFFFFA00012345000)
    struct.pack_into("<Q", urb, 24, 0xFFFFA00012346000)
    struct.pack_into("<II", urb, 32, flags, transfer_length)
    return bytes(urb)


def urb32(function, length, transfer_length, flags=0):
    """The same URB in the 32-bit layout: 16-byte header, pipe handle at 16,
    TransferFlags at 20, TransferBufferLength at 24."""
    urb = bytearray(length)
    struct.pack_into("<HHI", urb, 0, length, function, 0)
    struct.pack_into("<I", urb, 8, 0x8A001000)
    struct.pack_into("<I", urb, 16, 0x8A002000)
    struct.pack_into("<II", urb, 20, flags, transfer_length)
    return bytes(urb)


def record(kind, seq, flags, urb, data=b"", endpoint=0, pipe_type=0, timestamp=0,
           transfer_length=None, urb_signature=b"URB!", record_size=None):
    """One capture record: 44-byte header, URB, data, "PSZ=" and the size again."""
    size = 44 + len(urb) + len(data) + 8
    stored_size = size if record_size is None else record_size
    tbl = len(data) if transfer_length is None else transfer_length
    data_offset = 44 + len(urb) if data else 0
    header = (kind
              + struct.pack("<IIHBBIQIII", stored_size, seq, flags, endpoint, pipe_type, 0,
                            timestamp, tbl, data_offset, len(data))
              + urb_signature)
    assert len(header) == 44
    return header + urb + data + b"PSZ=" + struct.pack("<I", stored_size)


def request(seq, urb, data=b"", pipe=True, **kw):
    flags = RECORD_VALID | RECORD_REQUEST | (RECORD_PIPE_KNOWN if pipe else 0) | (RECORD_DIR_OUT if data else 0)
    return record(b"ZEB?", seq, flags, urb, data, **kw)


def completion(seq, urb, data=b"", pipe=True, **kw):
    flags = RECORD_VALID | RECORD_COMPLETION | (RECORD_PIPE_KNOWN if pipe else 0) | (RECORD_DIR_IN if data else 0)
    return record(b"ZEB!", seq, flags, urb, data, **kw)


def cbw(seq, lun, urb_fn, urb_size, data_length=36):
    block = b"USBC" + struct.pack("<IIBBB", seq, data_length, 0x80, lun, 6) + bytes([0x12, 0, 0, 0, 36, 0]) \
        + bytes(10)
    assert len(block) == 31
    return request(seq, urb_fn(9, urb_size, 31), block, endpoint=0x02, pipe_type=2)


def csw(seq, urb_fn, urb_size, status=0, signature=b"USBS"):
    return completion(seq, urb_fn(9, urb_size, 13), signature + struct.pack("<IIB", seq, 0, status),
                      endpoint=0x81, pipe_type=2)


def bulk_in(seq, urb_fn, urb_size, data, endpoint=0x81, pipe_type=2):
    return [request(seq, urb_fn(9, urb_size, len(data)), endpoint=endpoint, pipe_type=pipe_type,
                    transfer_length=len(data)),
            completion(seq, urb_fn(9, urb_size, len(data)), data, endpoint=endpoint, pipe_type=pipe_type)]


def control(seq, urb_fn, urb_size, function, data):
    return [request(seq, urb_fn(function, urb_size, len(data)), pipe=False, transfer_length=len(data)),
            completion(seq, urb_fn(function, urb_size, len(data)), data, pipe=False)]


def mass_storage_stream(urb_fn, urb_size):
    """Traffic of a Bulk-Only device: descriptor and vendor requests without pipe information,
    LUN 0 and LUN 1 transactions, data outside any transaction, an interrupt endpoint, foreign
    bytes, and a last transaction cut inside its data."""
    recs = control(1, urb_fn, urb_size, 0x0B, bytes(range(18)))
    recs += bulk_in(2, urb_fn, urb_size, b"stray data before any CBW")
    recs += [cbw(3, 0, urb_fn, urb_size), completion(3, urb_fn(9, urb_size, 31), endpoint=0x02, pipe_type=2)]
    recs += bulk_in(4, urb_fn, urb_size, bytes(36))
    recs += [request(5, urb_fn(9, urb_size, 13), endpoint=0x81, pipe_type=2, transfer_length=13),
             csw(5, urb_fn, urb_size)]
    recs += bulk_in(6, urb_fn, urb_size, b"after the CSW")
    recs += [cbw(7, 1, urb_fn, urb_size)]
    recs += bulk_in(8, urb_fn, urb_size, bytes(range(36)))
    recs += [csw(9, urb_fn, urb_size, status=1, signature=b"USBC")]
    recs += bulk_in(10, urb_fn, urb_size, b"\x01\x02", endpoint=0x83, pipe_type=3)
    recs += control(11, urb_fn, urb_size, 0x17, b"vendor")
    recs += [cbw(12, 0, urb_fn, urb_size)]
    recs += bulk_in(13, urb_fn, urb_size, bytes(range(200)))
    stream = bytearray()
    for i, r in enumerate(recs):
        stream += r
        if i % 5 == 4:
            stream += b"Z" + b"ZE" + b"\x00" * 7       # foreign bytes with stray 'Z's
    del stream[len(stream) - 150:]                   # the last record loses its end
    return bytes(stream)


def pairs(count, urb_fn, urb_size, first_seq=1):
    """`count` request/completion pairs of bulk IN transfers with data in the completion."""
    out = []
    for i in range(count):
        seq = first_seq + i
        data = bytes((seq + k) & 0xFF for k in range(16 + 7 * i))
        out.append(request(seq, urb_fn(9, urb_size, len(data), 1), endpoint=0x81, pipe_type=2,
                           timestamp=1000 * seq, transfer_length=len(data)))
        out.append(completion(seq, urb_fn(9, urb_size, len(data), 1), data, endpoint=0x81, pipe_type=2,
                              timestamp=1000 * seq + 300))
    return out


# --- header ----------------------------------------------------------------------------------

def slot(text):
    """A 256-byte UTF-16LE text slot: at most 127 code units, the rest zero."""
    raw = text.encode("utf-16-le")[: 127 * 2]
    return raw + bytes(256 - len(raw))


def systemtime(year, month, dow, day, hour, minute, second, ms):
    return struct.pack("<8H", year, month, dow, day, hour, minute, second, ms)


def filter_settings(enabled=0, direction=3, range_=None, endpoints=None, no_endpoint=1, functions=None,
                    cbw_csw=0, lun_only=0, lun=0, state=0):
    """The 104-byte FilterSettings; endpoints=None leaves the endpoint condition off, a list turns
    it on; functions=None leaves the function condition off, a set of codes turns it on."""
    f = bytearray(104)
    f[0], f[1] = enabled, direction
    if range_ is not None:
        f[2] = 1
        struct.pack_into("<II", f, 3, *range_)
    f[21:53] = b"\xff" * 32
    if endpoints is not None:
        f[20] = 1
        f[21:21 + len(endpoints)] = bytes(endpoints)
    f[53] = no_endpoint
    if functions is None:
        f[55:100] = b"\xff" * 45
    else:
        f[54] = 1
        for i, code in enumerate(expected_index.FUNCTION_CHOICES):
            f[55 + i] = 1 if code in functions else 0
    f[100], f[101], f[102], f[103] = cbw_csw, lun_only, lun, state
    return bytes(f)


def settings_record(monitor_mode=1, driver_mb=32, app_mb=128, data_log_size=65536, byte2=0, filter_bytes=None):
    """The 204-byte settings record: MonitorSettings (trigger at 28) + FilterSettings."""
    rec = bytearray(204)
    rec[2] = byte2
    rec[4] = monitor_mode
    struct.pack_into("<HHI", rec, 8, driver_mb, app_mb, data_log_size)
    rec[25:28] = b"\x01\x01\x01"
    struct.pack_into("<I", rec, 28 + 4, 1)          # TrgLength
    rec[28 + 9] = 1                                  # TrgPatternLength
    rec[28 + 26:28 + 42] = b"\xff" * 16              # TrgPatternMask
    rec[28 + 54:28 + 62] = b"\xff" * 8               # TrgSetupMask
    rec[101] = 3                                     # FilterDirection
    rec[121:153] = b"\xff" * 32                      # FilterEndpoints
    rec[153] = 1                                     # FilterNoEndpoint
    rec[155:200] = b"\xff" * 45                      # FilterFunctions
    if filter_bytes is not None:
        rec[100:204] = filter_bytes
    return bytes(rec)


def header(stream_length, *, flags=0xB000, csv_mode=0, csv_limit=31, valid=(1, 1, 1, 1, 1, 1),
           identity=(0x0781, 0x5567, 8, 6, 0x50), start=None, end=None, texts=None,
           os_version=(10, 0, 19045, 2), service_pack="", computer="", settings=None,
           comment=b"", tags=True, total_length=None, settings_offset=1404, format_marker=1):
    h = bytearray(HEADER_SIZE)
    h[0:16] = SIGNATURE
    total = HEADER_SIZE + stream_length if total_length is None else total_length
    struct.pack_into("<IIIII", h, 16, total & 0xFFFFFFFF, settings_offset, 4096, stream_length & 0xFFFFFFFF,
                     format_marker)
    struct.pack_into("<H", h, 36, flags)
    h[39] = csv_mode
    struct.pack_into("<I", h, 40, csv_limit)
    h[48], h[49] = valid[0], valid[1]
    struct.pack_into("<HHHH", h, 50, *valid[2:6])
    struct.pack_into("<HHBBB", h, 60, *identity)
    if start:
        h[68:84] = start
    if end:
        h[84:100] = end
    texts = texts or {}
    for name, offset in (("device_id", 364), ("compatible_id", 620), ("device_text", 1608),
                         ("instance_id", 1864), ("device_desc", 2120), ("mfg", 2376),
                         ("location_info", 2632)):
        if name in texts:
            h[offset:offset + 256] = slot(texts[name])
    struct.pack_into("<4I", h, 876, *os_version)
    h[892:1148] = slot(service_pack)
    h[1148:1404] = slot(computer)
    h[1404:1608] = settings if settings is not None else settings_record()
    if tags:
        h[2888:2892] = b"ZEB!"
        h[3916:3920] = b"Qiwa"
    h[2892:2892 + len(comment)] = comment
    return bytes(h)


def expected(stream, valid_records, *, vendor_id=0x0781, product_id=0x5567, iclass=8, isub=6, iproto=0x50,
             x64=True, header_flags=0xB000, csv_mode=0, csv_limit=31, monitor_mode=1, data_log_size=65536,
             comment="", start_time=None, end_time=None, **texts):
    j = {
        "vendor_id": vendor_id, "product_id": product_id, "interface_class": iclass,
        "interface_subclass": isub, "interface_protocol": iproto, "stream_length": len(stream),
        "valid_records": valid_records, "x64": x64, "header_flags": header_flags, "csv_mode": csv_mode,
        "csv_limit": csv_limit, "monitor_mode": monitor_mode, "data_log_size": data_log_size,
        "comment": comment, "start_time": start_time, "end_time": end_time,
    }
    for key in ("device_desc", "mfg", "device_text", "location_info", "device_id", "compatible_id",
                "instance_id", "computer_name"):
        j[key] = texts.get(key, "")
    return {"exit": 0, "json": j}


# --- the captures ----------------------------------------------------------------------------

def captures():
    out = {}

    # Every field filled, Japanese texts and comment, six records back to back.
    texts = {"device_text": "Flash Drive", "device_desc": "USB 大容量記憶装置", "mfg": "互換 USB 記憶装置",
             "location_info": "Port_#0001.Hub_#0004", "device_id": "USB\\VID_0781&PID_5567\\4C530001",
             "compatible_id": "USB\\Class_08&SubClass_06&Prot_50", "instance_id": "USB\\VID_0781&PID_5567\\1"}
    comment = "計測メモ：ＵＳＢ ～ 読み込み①"
    stream = b"".join(pairs(3, urb64, 128))
    out["full"] = (
        header(len(stream), csv_mode=2, csv_limit=100, texts=texts, computer="LAB-PC-01",
               service_pack="Service Pack 1",
               start=systemtime(2024, 2, 4, 29, 23, 59, 58, 999), end=systemtime(2024, 3, 5, 1, 0, 0, 1, 5),
               settings=settings_record(monitor_mode=0, data_log_size=2048),
               comment=comment.encode("cp932") + b"\x00") + stream,
        expected(stream, 6, csv_mode=2, csv_limit=100, monitor_mode=0, data_log_size=2048, comment=comment,
                 start_time="2024-02-29T23:59:58.999", end_time="2024-03-01T00:00:01.005",
                 computer_name="LAB-PC-01", **texts))

    # Foreign bytes before and between records, and candidates that each fail one test.
    good = pairs(4, urb64, 128)
    no_valid_flag = bytearray(request(90, urb64(9, 128, 0)))
    struct.pack_into("<H", no_valid_flag, 12, RECORD_REQUEST)
    pieces = [
        good[0][37:],                                            # the stream starts inside a record
        good[0], b"Z", good[1], b"ZE", good[2], b"ZEB", good[3], b"ZEBx..",
        good[4], bytes(no_valid_flag),
        good[5], request(91, urb64(9, 128, 0), record_size=43),          # RecordSize below 44
        good[6], request(92, urb64(9, 128, 0), record_size=131125),      # above DataLogSize + 65588
        request(93, urb64(9, 128, 0), urb_signature=b"URB?"),
        request(94, urb64(9, 128, 0)[:0] + struct.pack("<H", 137) + urb64(9, 128, 0)[2:]),  # URB too long
        b"\x00" * 300, good[7], b"trailing bytes without a record",
    ]
    stream = b"".join(pieces)
    out["garbage"] = (header(len(stream), total_length=7, texts=texts) + stream,
                      expected(stream, 8, computer_name="", **texts))
    # (StreamLength in that header says len(stream), TotalLength 7: neither is used.)

    # The last record cut inside its data: still counted.
    recs = pairs(2, urb64, 128)
    stream = b"".join(recs[:-1]) + recs[-1][:200]
    out["cut_data"] = (header(len(stream) + 5000, texts=texts) + stream,
                       expected(stream, 4, **texts))

    # The last record cut inside its 44-byte header: not a record.
    stream = b"".join(recs[:-1]) + recs[-1][:30]
    out["cut_header"] = (header(len(stream), texts=texts) + stream, expected(stream, 3, **texts))

    # A 32-bit capture: HDR_X64 clear, 72-byte URBs, CSV limit 0 read as the default;
    # the device id slot holds text but is not marked valid.
    # Its comment holds the single bytes 0xA0 and 0x80, which code page 932 maps too.
    stream = b"".join(pairs(3, urb32, 72))
    t32 = dict(texts)
    t32.pop("device_id")
    comment32 = "ｶﾀｶﾅ \uf8f0\x80 end"
    out["x86"] = (
        header(len(stream), flags=0x1000, csv_mode=2, csv_limit=0, valid=(1, 1, 1, 0, 1, 1),
               texts=dict(texts), start=systemtime(2010, 7, 1, 1, 9, 0, 0, 0),
               end=systemtime(2010, 7, 1, 1, 9, 30, 0, 0), comment=comment32.encode("cp932")) + stream,
        expected(stream, 6, x64=False, header_flags=0x1000, csv_mode=0, csv_limit=31, comment=comment32,
                 start_time="2010-07-01T09:00:00.000", end_time="2010-07-01T09:30:00.000", **t32))

    # The header the driver writes when it logs from device connection: TotalLength 0, no tags,
    # CsvDataLimit 31, validity partly 0, description in the DeviceText slot. DataLogSize 4096
    # bounds RecordSize at 69684, so the large record is skipped.
    h = bytearray(HEADER_SIZE)
    h[0:16] = SIGNATURE
    recs = pairs(2, urb64, 128)
    big = completion(50, urb64(9, 128, 70000, 1), bytes(70000))
    stream = recs[0] + recs[1] + big + recs[2] + recs[3]
    struct.pack_into("<III", h, 0x14, 1404, 4096, len(stream))
    struct.pack_into("<I", h, 0x20, 1)
    struct.pack_into("<H", h, 0x24, 0x9000)
    struct.pack_into("<I", h, 0x28, 31)
    h[0x30] = 1
    h[0x31] = 1
    struct.pack_into("<H", h, 0x32, 1)
    struct.pack_into("<H", h, 0x36, 1)
    struct.pack_into("<HHBBB", h, 0x3C, 0x1234, 0xABCD, 3, 1, 2)
    h[0x44:0x54] = systemtime(2023, 12, 0, 31, 23, 59, 59, 500)
    h[0x54:0x64] = systemtime(2024, 1, 1, 1, 0, 0, 2, 0)
    struct.pack_into("<4I", h, 0x36C, 10, 0, 22631, 2)
    h[0x37C:0x37C + 256] = slot("")
    h[0x57E] = 37
    h[0x580] = 3
    struct.pack_into("<H", h, 0x584, 16)
    struct.pack_into("<I", h, 0x588, 4096)
    h[0x648:0x648 + 256] = slot("D" * 127)
    h[0xA48:0xA48 + 256] = slot("Port_#0003.Hub_#0001")
    out["driver"] = (bytes(h) + stream,
                     expected(stream, 4, vendor_id=0x1234, product_id=0xABCD, iclass=3, isub=1, iproto=2,
                              header_flags=0x9000, monitor_mode=3, data_log_size=4096,
                              start_time="2023-12-31T23:59:59.500", end_time="2024-01-01T00:00:02.000",
                              device_text="D" * 127, location_info="Port_#0003.Hub_#0001"))

    # Times not marked valid (with garbage in their fields), a CSV limit of all ones, a text of
    # 200 code units (the reader takes what the slot holds: 127), invalid Shift-JIS comment.
    stream = b"".join(pairs(1, urb64, 128))
    long_texts = dict(texts, mfg="M" * 200)
    out["no_times"] = (
        header(len(stream), valid=(1, 0, 1, 1, 1, 1), csv_mode=1, csv_limit=0xFFFFFFFF, texts=long_texts,
               start=systemtime(2024, 1, 1, 1, 1, 1, 1, 1), end=systemtime(9, 99, 9, 99, 99, 99, 99, 9999),
               comment=b"ok\x82\x20broken\x00") + stream,
        expected(stream, 2, csv_mode=0, csv_limit=31, comment="", **dict(texts, mfg="M" * 127)))

    # Exactly a header: no stream. 4000 bytes: a whole readable header, no stream either.
    out["header_only"] = (header(0, texts=texts), expected(b"", 0, **texts))
    out["short_header"] = (header(0, texts=texts)[:4000], expected(b"", 0, **texts))

    # One mass-storage capture under each filter condition, alone and together; the filter
    # comes from the header as opening the file takes it. The rows are worked out by
    # expected_index.py from the bytes.
    ms = mass_storage_stream(urb64, 128)
    variants = {
        "off": filter_settings(),
        "on_no_condition": filter_settings(enabled=1),
        "enabled_2": filter_settings(enabled=2, direction=1),
        "requests": filter_settings(enabled=1, direction=1),
        "completions": filter_settings(enabled=1, direction=2),
        "range": filter_settings(enabled=1, range_=(3, 9)),
        "endpoint": filter_settings(enabled=1, endpoints=[0x81], no_endpoint=0),
        "endpoint_after_free_entry": filter_settings(enabled=1, endpoints=[0x83, 0xFF, 0x81], no_endpoint=0),
        "no_endpoint_only": filter_settings(enabled=1, endpoints=[], no_endpoint=1),
        "function": filter_settings(enabled=1, functions={0x0B, 0x17}),
        "function_none": filter_settings(enabled=1, functions=set()),
        "cbw_csw": filter_settings(enabled=1, cbw_csw=1),
        "cbw_csw_lun1": filter_settings(enabled=1, cbw_csw=1, lun_only=1, lun=1),
        "cbw_csw_state": filter_settings(enabled=1, cbw_csw=1, lun_only=1, lun=0, state=1),
        "together": filter_settings(enabled=1, direction=2, range_=(0, 25), endpoints=[0x81, 0x83],
                                    no_endpoint=1, functions={0x09}),
    }
    for name, fbytes in variants.items():
        out["filter_" + name] = (header(len(ms), settings=settings_record(filter_bytes=fbytes)) + ms,
                                 expected(ms, None))
    ms32 = mass_storage_stream(urb32, 72)
    out["filter_x86_cbw_csw"] = (
        header(len(ms32), flags=0x3000, settings=settings_record(filter_bytes=filter_settings(enabled=1, cbw_csw=1))) + ms32,
        expected(ms32, None, x64=False, header_flags=0x3000))
    out["filter_not_bulk_only"] = (
        header(len(ms), identity=(0x046D, 0xC077, 3, 1, 2),
               settings=settings_record(filter_bytes=filter_settings(enabled=1, cbw_csw=1))) + ms,
        expected(ms, None, vendor_id=0x046D, product_id=0xC077, iclass=3, isub=1, iproto=2))

    # Refused files.
    refused = "not a capture data file"
    bad_nul = bytearray(header(0))
    bad_nul[15] = ord("!")
    out["empty"] = (b"", {"exit": 2, "stderr": "is Empty!!!  No Sampling Data"})
    out["tiny"] = (header(0)[:3919], {"exit": 2, "stderr": refused})
    out["bad_signature"] = (bytes(bad_nul), {"exit": 2, "stderr": refused})
    out["settings_offset_zero"] = (header(0, settings_offset=0), {"exit": 2, "stderr": refused})
    out["format_marker_ones"] = (header(0, format_marker=0xFFFFFFFF), {"exit": 2, "stderr": refused})
    return out


def add_analysis(expect, data):
    """Completes `expect` with what the analysis must find in `data`."""
    if expect["exit"] != 0:
        expect["index"] = {"exit": 2, "stderr": expect["stderr"]}
        return
    analysis = expected_index.analyse(data)
    j = expect["json"]
    if j["valid_records"] is None:
        j["valid_records"] = analysis["valid"]
    assert j["valid_records"] == analysis["valid"], "the writer and the index model disagree"
    j["listed_count"] = len(analysis["rows"])
    j["endpoints"] = [{"address": a, "pipe_type": t} for a, t in analysis["endpoints"]]
    expect["index"] = {"exit": 0, "dump": ["%d %d %d %d" % row for row in analysis["rows"]]}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    for name, (data, expect) in captures().items():
        path = os.path.join(outdir, name + ".ZBu")
        with open(path, "wb") as f:
            f.write(data)
        if expect.get("exit") == 2 and name == "empty":
            expect["stderr"] = " MonitorDataFile (File:%s) is Empty!!!  No Sampling Data" % path
        add_analysis(expect, data)
        with open(os.path.join(outdir, name + ".expected.json"), "w", encoding="utf-8") as f:
            json.dump(expect, f, ensure_ascii=False, indent=1)


if __name__ == "__main__":
    main()
