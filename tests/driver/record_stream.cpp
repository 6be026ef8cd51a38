/*
 * Walks a stream of capture records laid back to back, copying each one's header, URB bytes and
 * data into a ParsedRecord. A bad signature, URB marker, trailer or size ends the walk and writes
 * a message with the record's offset into `error`, when one is given. A record cut by the end of
 * the stream is kept with complete still false and also ends the walk, but without an error.
 */
#include "record_stream.h"

#include <algorithm>
#include <cstring>

#include "protocol/little_endian.h"

namespace tenrec::driver::test {

std::uint16_t ParsedRecord::UrbFunction() const {
    // The function code is the little-endian 16-bit field at URB bytes 2..3; a URB too short to
    // hold it gives 0xFFFF.
    if (urb.size() < 4) return 0xFFFF;
    return protocol::LoadLe<std::uint16_t>(urb.data() + 2);
}

std::vector<ParsedRecord> ParseRecords(std::span<const std::uint8_t> stream, std::string* error) {
    std::vector<ParsedRecord> out;
    std::size_t at = 0;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = "record at offset " + std::to_string(at) + ": " + what;
    };
    while (at < stream.size()) {
        ParsedRecord r;
        r.offset = at;
        const std::size_t left = stream.size() - at;
        // A partial header is copied over the zeroed one and kept, so a test can still see the
        // fields that arrived.
        if (left < protocol::kPacketHeaderSize) {
            std::memcpy(&r.header, stream.data() + at, left);
            out.push_back(r);
            return out;
        }
        std::memcpy(&r.header, stream.data() + at, sizeof r.header);
        if (r.header.Signature != protocol::kRequestSignature &&
            r.header.Signature != protocol::kCompletionSignature) {
            fail("no ZEB signature");
            return out;
        }
        if (r.header.UrbSignature != protocol::kUrbSignature) {
            fail("no URB! marker");
            return out;
        }
        const std::uint8_t* urb = stream.data() + at + protocol::kPacketHeaderSize;
        const std::size_t afterHeader = left - protocol::kPacketHeaderSize;
        // The URB length is the URB's own first two bytes, and the copy is capped by what is left:
        // a length of 0x20 with only 0x10 bytes after the header keeps 0x10 URB bytes.
        const std::uint16_t urbLength = afterHeader >= 2 ? protocol::LoadLe<std::uint16_t>(urb) : 0;
        r.urb.assign(urb, urb + std::min<std::size_t>(urbLength, afterHeader));
        const std::size_t dataAt = protocol::kPacketHeaderSize + urbLength;
        if (left > dataAt) {
            const std::size_t n = std::min<std::size_t>(r.header.DataLength, left - dataAt);
            r.data.assign(stream.data() + at + dataAt, stream.data() + at + dataAt + n);
        }
        if (left < r.header.RecordSize) {
            out.push_back(r);
            return out;
        }
        // The trailer fills the record's last kRecordTrailerSize bytes: "PSZ=" and then the record
        // size again.
        const std::uint8_t* trailer = stream.data() + at + r.header.RecordSize - protocol::kRecordTrailerSize;
        if (std::memcmp(trailer, "PSZ=", 4) != 0 ||
            protocol::LoadLe<std::uint32_t>(trailer + 4) != r.header.RecordSize ||
            r.header.RecordSize != protocol::kRecordOverhead + urbLength + r.header.DataLength) {
            fail("bad trailer or size");
            return out;
        }
        r.complete = true;
        out.push_back(r);
        at += r.header.RecordSize;
    }
    return out;
}

}  // namespace tenrec::driver::test
