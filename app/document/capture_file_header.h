#pragma once
// The 4096-byte header of a capture data file (.ZBu), followed in the file by the record
// stream. Reading checks a header and takes its contents into a CaptureInfo; building makes
// the header bytes for a save from one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/document/capture_info.h"
#include "protocol/capture_file_layout.h"
#include "protocol/system_time.h"

namespace tenrec::document {

// The layout is shared with the driver's own logging.
using protocol::CaptureFileHeader;
using protocol::kCaptureHeaderReadSize;
using protocol::kCaptureHeaderSize;
using protocol::kCommentEndTag;
using protocol::kCommentSize;
using protocol::kCommentTag;
using protocol::kFileSignature;
using protocol::kFormatMarker;
using protocol::kSettingsOffset;
using protocol::kTextSlotMaxUnits;
using protocol::kTextSlotSize;
using protocol::TextSlot;

/// Outcome of checking a header. Only Accepted lets a file be used.
enum class HeaderCheck {
    Accepted,
    Truncated,         // fewer than kCaptureHeaderReadSize bytes were given
    BadSignature,      // the 16 signature bytes differ
    NoSettingsOffset,  // SettingsOffset is 0
    BadFormatMarker,   // FormatMarker is 0 or 0xFFFFFFFF
};

/// A short English description of a check result, for diagnostics (the application itself
/// refuses such files without a message).
[[nodiscard]] std::string_view DescribeHeaderCheck(HeaderCheck check) noexcept;

/// Checks the leading bytes of a file (at least kCaptureHeaderReadSize of them) without taking
/// anything from them.
[[nodiscard]] HeaderCheck CheckCaptureHeader(std::span<const std::uint8_t> bytes) noexcept;

/// Checks the header in `bytes` and, when it is accepted, takes its contents into `info`:
/// each group whose validity field is 0 leaves its items in `info` as they were; the comment,
/// CSV data limit, flag word, OS information, computer name, settings record and the largest
/// acceptable record size are always replaced; the default search pattern is replaced when the
/// trigger's data-pattern condition is on. A refused header leaves `info` untouched.
[[nodiscard]] HeaderCheck ReadCaptureHeader(std::span<const std::uint8_t> bytes, CaptureInfo& info);

/// Whether a start time qualifies for being stored: year neither 0 nor 0xFFFF, month 1..12.
[[nodiscard]] bool IsStorableMonitorTime(const protocol::SystemTime& start) noexcept;

/// The CSV data limit a save stores: a limit of 0 or 0xFFFFFFFF becomes 31; otherwise mode 0
/// gives 31, mode 1 the settings' DataLogSize, and any other mode keeps the limit.
[[nodiscard]] CsvDataLimit NormalizedCsvDataLimit(const CaptureInfo& info) noexcept;

/// The header of a save from `info` and the number of stream bytes that will follow it.
/// The normalised CSV data limit also becomes `info`'s current limit.
[[nodiscard]] std::array<std::uint8_t, kCaptureHeaderSize> BuildCaptureHeader(CaptureInfo& info,
                                                                              std::uint32_t streamLength);

/// Largest acceptable RecordSize for a data limit: DataLogSize + 65588, saturated at 0xFFFFFFFF.
[[nodiscard]] std::uint32_t MaxRecordSizeFor(std::uint32_t dataLogSize) noexcept;

}  // namespace tenrec::document
