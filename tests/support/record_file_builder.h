#pragma once
// Builds capture records, record streams and whole capture data files for tests.
//
//   auto stream = StreamBuilder()
//                     .Request(1, PlainUrb(128))
//                     .Garbage("noise")
//                     .Completion(1, PlainUrb(128), Bytes(18))
//                     .CutLast(60)
//                     .Take();
//   TempCaptureFile file(CaptureFileBytes(info, stream));

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/document/capture_info.h"
#include "app/document/record_builder.h"

namespace tenrec::test_support {

using ByteVector = std::vector<std::uint8_t>;

/// URB bytes for tests that only need a consistent length: `size` zero bytes whose Length
/// field is `claimedLength` (default `size`) and whose Function field is `function`.
[[nodiscard]] ByteVector PlainUrb(std::uint16_t size, std::uint16_t function = 0x0009,
                                  std::optional<std::uint16_t> claimedLength = std::nullopt);

/// `n` bytes counting up from `first` (wrapping), a recognisable data payload.
[[nodiscard]] ByteVector CountingBytes(std::size_t n, std::uint8_t first = 0);

/// The header fields of a test record beyond its kind and sequence number.
struct RecordOptions {
    std::uint16_t extraFlags = 0;  // added to the kind's base flags
    bool pipeKnown = false;        // sets RECORD_PIPE_KNOWN with the endpoint below
    std::uint8_t endpointAddress = 0;
    std::uint8_t pipeType = 0;
    std::uint64_t timeStamp = 0;
    std::optional<std::uint32_t> transferBufferLength;  // default: the data size
};

/// Options of a record on a known pipe: `endpoint` of `pipeType`, TransferBufferLength
/// `transferBufferLength`, `extraFlags` added.
[[nodiscard]] RecordOptions PipeOptions(std::uint8_t endpoint, std::uint8_t pipeType,
                                        std::uint32_t transferBufferLength, std::uint16_t extraFlags = 0);

/// A request record ("ZEB?", flags 0x0005 plus the options; RECORD_DIR_OUT when it has data).
[[nodiscard]] ByteVector RequestRecord(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                                       std::span<const std::uint8_t> data = {},
                                       const RecordOptions& options = {});

/// A completion record ("ZEB!", flags 0x0003 plus the options; RECORD_DIR_IN when it has data).
[[nodiscard]] ByteVector CompletionRecord(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                                          std::span<const std::uint8_t> data = {},
                                          const RecordOptions& options = {});

/// A record stream assembled piece by piece; remembers where each record starts.
class StreamBuilder {
public:
    StreamBuilder& Record(std::span<const std::uint8_t> record);
    StreamBuilder& Request(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                           std::span<const std::uint8_t> data = {}, const RecordOptions& options = {});
    StreamBuilder& Completion(std::uint32_t sequenceNo, std::span<const std::uint8_t> urb,
                              std::span<const std::uint8_t> data = {}, const RecordOptions& options = {});
    /// Foreign bytes that are not part of any record.
    StreamBuilder& Garbage(std::span<const std::uint8_t> bytes);
    StreamBuilder& Garbage(std::string_view text);
    /// Keeps only the first `keepBytes` bytes of the last record added (the stream then ends there).
    StreamBuilder& CutLast(std::size_t keepBytes);

    [[nodiscard]] const ByteVector& Bytes() const noexcept { return m_bytes; }
    [[nodiscard]] ByteVector Take() { return std::move(m_bytes); }
    /// Stream offsets of the records added, in order.
    [[nodiscard]] const std::vector<std::uint64_t>& RecordOffsets() const noexcept { return m_offsets; }

private:
    ByteVector m_bytes;
    std::vector<std::uint64_t> m_offsets;
};

/// A whole capture data file: the header built from `info` (through the application's own
/// header builder), then `stream`.
[[nodiscard]] ByteVector CaptureFileBytes(document::CaptureInfo info, std::span<const std::uint8_t> stream);

/// A whole capture data file from raw header bytes (any length) and a stream.
[[nodiscard]] ByteVector CaptureFileBytes(std::span<const std::uint8_t> header,
                                          std::span<const std::uint8_t> stream);

/// A file in a fresh temporary folder (under TMPDIR), removed with its folder on destruction.
class TempCaptureFile {
public:
    explicit TempCaptureFile(std::span<const std::uint8_t> bytes, std::string_view name = "capture.ZBu");
    ~TempCaptureFile();
    TempCaptureFile(const TempCaptureFile&) = delete;
    TempCaptureFile& operator=(const TempCaptureFile&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return m_path; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_path;
};

}  // namespace tenrec::test_support
