/*
 * Builds capture records through the application's own record builder from a kind, a sequence
 * number, URB bytes, a payload and options. It joins them with foreign bytes into streams, puts a
 * capture header in front to make whole files, and writes a file into a temporary folder.
 * StreamBuilder records each record's start offset so that CutLast can shorten the latest one;
 * garbage adds no offset. Every helper returns new byte vectors; only TempCaptureFile touches the
 * disk, and it throws on failure.
 */
#include "tests/support/record_file_builder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/document/capture_file_header.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"

namespace tenrec::test_support {
namespace {

ByteVector MakeRecord(bool completion, std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                      std::span<const std::uint8_t> data, const RecordOptions& options) {
    document::RecordFields fields;
    fields.completion = completion;
    fields.sequenceNo = sequenceNo;
    // Flags start from the kind's base and take the caller's extra bits. A record with data also
    // gets its kind's direction bit: IN for a completion, OUT for a request, and none when data is
    // empty.
    fields.flags = completion ? protocol::kCompletionBaseFlags : protocol::kRequestBaseFlags;
    fields.flags |= options.extraFlags;
    if (!data.empty()) fields.flags |= completion ? protocol::RECORD_DIR_IN : protocol::RECORD_DIR_OUT;
    if (options.pipeKnown) {
        fields.flags |= protocol::RECORD_PIPE_KNOWN;
        fields.endpointAddress = options.endpointAddress;
        fields.pipeType = options.pipeType;
    }
    fields.timeStamp = options.timeStamp;
    // Without an explicit length the header claims exactly the data size, so a test can make the
    // two disagree only through transferBufferLength.
    fields.transferBufferLength =
        options.transferBufferLength.value_or(static_cast<std::uint32_t>(data.size()));
    return document::BuildRecord(fields, urb, data);
}

}  // namespace

ByteVector PlainUrb(std::uint16_t size, std::uint16_t function, std::optional<std::uint16_t> claimedLength) {
    ByteVector urb(size, 0);
    // Length goes at offset 0 and Function at offset 2, little-endian, each written only if the
    // buffer has room. PlainUrb(128) starts 80 00 09 00, followed by 124 zero bytes.
    if (size >= 2) protocol::StoreLe<std::uint16_t>(urb.data(), claimedLength.value_or(size));
    if (size >= 4) protocol::StoreLe<std::uint16_t>(urb.data() + 2, function);
    return urb;
}

ByteVector CountingBytes(std::size_t n, std::uint8_t first) {
    ByteVector bytes(n);
    // The cast wraps modulo 256: n = 3 with first = 254 gives 254, 255, 0.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

ByteVector RequestRecord(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                         std::span<const std::uint8_t> data, const RecordOptions& options) {
    return MakeRecord(false, sequenceNo, urb, data, options);
}

ByteVector CompletionRecord(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                            std::span<const std::uint8_t> data, const RecordOptions& options) {
    return MakeRecord(true, sequenceNo, urb, data, options);
}

StreamBuilder& StreamBuilder::Record(std::span<const std::uint8_t> record) {
    // The offset is taken before appending, so it is where this record's first byte lands.
    m_offsets.push_back(m_bytes.size());
    m_bytes.insert(m_bytes.end(), record.begin(), record.end());
    return *this;
}

StreamBuilder& StreamBuilder::Request(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                                      std::span<const std::uint8_t> data, const RecordOptions& options) {
    return Record(RequestRecord(sequenceNo, urb, data, options));
}

StreamBuilder& StreamBuilder::Completion(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                                         std::span<const std::uint8_t> data, const RecordOptions& options) {
    return Record(CompletionRecord(sequenceNo, urb, data, options));
}

StreamBuilder& StreamBuilder::Garbage(std::span<const std::uint8_t> bytes) {
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

StreamBuilder& StreamBuilder::Garbage(std::string_view text) {
    m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    return *this;
}

StreamBuilder& StreamBuilder::CutLast(std::size_t keepBytes) {
    if (m_offsets.empty()) throw std::logic_error("CutLast: no record to cut");
    const std::size_t start = m_offsets.back();
    // Cuts at the last record's start plus keepBytes, which also drops any garbage added after
    // that record. A record at offset 100 that is 150 bytes long, cut with CutLast(60), leaves 160
    // bytes. A keepBytes reaching past the end changes nothing, and the recorded offset stays.
    if (start + keepBytes < m_bytes.size()) m_bytes.resize(start + keepBytes);
    return *this;
}

RecordOptions PipeOptions(std::uint8_t endpoint, std::uint8_t pipeType, std::uint32_t transferBufferLength,
                          std::uint16_t extraFlags) {
    RecordOptions o;
    o.extraFlags = extraFlags;
    o.pipeKnown = true;
    o.endpointAddress = endpoint;
    o.pipeType = pipeType;
    o.transferBufferLength = transferBufferLength;
    return o;
}

ByteVector CaptureFileBytes(document::CaptureInfo info, std::span<const std::uint8_t> stream) {
    // The header states the stream length truncated to 32 bits.
    const auto header = document::BuildCaptureHeader(info, static_cast<std::uint32_t>(stream.size()));
    return CaptureFileBytes(header, stream);
}

ByteVector CaptureFileBytes(std::span<const std::uint8_t> header, std::span<const std::uint8_t> stream) {
    ByteVector file(header.begin(), header.end());
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

TempCaptureFile::TempCaptureFile(std::span<const std::uint8_t> bytes, std::string_view name) {
    // mkdtemp fills in the XXXXXX in place. Here a failure throws instead of leaving an empty
    // object as OpenedCapture does.
    std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("TempCaptureFile: mkdtemp failed");
    m_dir = pattern;
    m_path = m_dir / std::string(name);
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Checking the stream after write catches a failed open as well as a short write.
    if (!out) throw std::runtime_error("TempCaptureFile: cannot write " + m_path.string());
}

TempCaptureFile::~TempCaptureFile() {
    std::error_code ignored;
    // Errors are discarded so that the destructor never throws.
    std::filesystem::remove_all(m_dir, ignored);
}

}  // namespace tenrec::test_support
