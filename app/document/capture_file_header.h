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
#include "protocol/system_time.h"

namespace tenrec::document {

inline constexpr std::size_t kCaptureHeaderSize = 4096;
/// A reader needs only these leading bytes; the rest of the header is reserved.
inline constexpr std::size_t kCaptureHeaderReadSize = 3920;
inline constexpr std::size_t kTextSlotSize = 256;
/// A writer stores at most this many code units in a text slot, so it keeps a NUL at its end.
inline constexpr std::size_t kTextSlotMaxUnits = 127;
inline constexpr std::size_t kCommentSize = 1024;

/// "TENREC  ZEB!.zb" and a NUL, compared in full.
inline constexpr std::array<char, 16> kFileSignature{'T', 'E', 'N', 'R', 'E', 'C', ' ', ' ',
                                                     'Z', 'E', 'B', '!', '.', 'z', 'b', '\0'};
inline constexpr std::array<char, 4> kCommentTag{'Z', 'E', 'B', '!'};
inline constexpr std::array<char, 4> kCommentEndTag{'Q', 'i', 'w', 'a'};
inline constexpr std::uint32_t kSettingsOffset = 1404;
inline constexpr std::uint32_t kFormatMarker = 1;

using TextSlot = std::array<std::uint8_t, kTextSlotSize>;  // UTF-16LE

#pragma pack(push, 1)
/// The header as stored. A writer zero-fills it first; every byte not named stays 0.
struct CaptureFileHeader {
    std::array<char, 16> FileSignature;
    std::uint32_t TotalLength;     // 4096 + StreamLength; not read (driver-written files carry 0)
    std::uint32_t SettingsOffset;  // 1404; a reader only refuses 0
    std::uint32_t HeaderLength;    // 4096; not read
    std::uint32_t StreamLength;    // not read: the file size gives the stream length
    std::uint32_t FormatMarker;    // 1; a reader refuses 0 and 0xFFFFFFFF
    std::uint16_t HeaderFlags;     // HDR_*
    std::uint8_t Reserved38;
    std::uint8_t CsvDataMode;  // kCsvMode*
    std::uint32_t CsvDataLimit;
    std::array<std::uint8_t, 4> Reserved44;
    std::uint8_t DeviceIdentityValid;
    std::uint8_t TimesValid;
    std::uint16_t DeviceStringsValid;  // DeviceText, DeviceDesc, Mfg, LocationInfo
    std::uint16_t DeviceIdValid;
    std::uint16_t CompatibleIdValid;
    std::uint16_t InstanceIdValid;
    std::array<std::uint8_t, 2> Reserved58;
    std::uint16_t VendorId;
    std::uint16_t ProductId;
    std::uint8_t InterfaceClass;
    std::uint8_t InterfaceSubClass;
    std::uint8_t InterfaceProtocol;
    std::uint8_t Reserved67;
    protocol::SystemTime MonitorStartTime;  // local time
    protocol::SystemTime MonitorEndTime;    // local time
    std::array<std::uint8_t, 264> Reserved100;
    TextSlot DeviceId;
    TextSlot CompatibleId;
    std::array<std::uint32_t, 4> OsVersion;  // major, minor, build, platform ID
    TextSlot OsServicePack;                  // NUL-terminated
    TextSlot ComputerName;                   // NUL-terminated
    std::array<std::uint8_t, 204> SettingsRecord;
    TextSlot DeviceText;
    TextSlot InstanceId;
    TextSlot DeviceDesc;
    TextSlot Mfg;
    TextSlot LocationInfo;
    std::array<char, 4> CommentTag;                  // "ZEB!"; not read
    std::array<std::uint8_t, kCommentSize> Comment;  // code page 932, NUL-terminated when shorter
    std::array<char, 4> CommentEndTag;               // "Qiwa"; not read
    std::array<std::uint8_t, 176> Reserved3920;
};
#pragma pack(pop)

static_assert(sizeof(CaptureFileHeader) == kCaptureHeaderSize);
static_assert(offsetof(CaptureFileHeader, TotalLength) == 16);
static_assert(offsetof(CaptureFileHeader, SettingsOffset) == 20);
static_assert(offsetof(CaptureFileHeader, HeaderLength) == 24);
static_assert(offsetof(CaptureFileHeader, StreamLength) == 28);
static_assert(offsetof(CaptureFileHeader, FormatMarker) == 32);
static_assert(offsetof(CaptureFileHeader, HeaderFlags) == 36);
static_assert(offsetof(CaptureFileHeader, CsvDataMode) == 39);
static_assert(offsetof(CaptureFileHeader, CsvDataLimit) == 40);
static_assert(offsetof(CaptureFileHeader, DeviceIdentityValid) == 48);
static_assert(offsetof(CaptureFileHeader, TimesValid) == 49);
static_assert(offsetof(CaptureFileHeader, DeviceStringsValid) == 50);
static_assert(offsetof(CaptureFileHeader, DeviceIdValid) == 52);
static_assert(offsetof(CaptureFileHeader, CompatibleIdValid) == 54);
static_assert(offsetof(CaptureFileHeader, InstanceIdValid) == 56);
static_assert(offsetof(CaptureFileHeader, VendorId) == 60);
static_assert(offsetof(CaptureFileHeader, ProductId) == 62);
static_assert(offsetof(CaptureFileHeader, InterfaceClass) == 64);
static_assert(offsetof(CaptureFileHeader, InterfaceSubClass) == 65);
static_assert(offsetof(CaptureFileHeader, InterfaceProtocol) == 66);
static_assert(offsetof(CaptureFileHeader, MonitorStartTime) == 68);
static_assert(offsetof(CaptureFileHeader, MonitorEndTime) == 84);
static_assert(offsetof(CaptureFileHeader, DeviceId) == 364);
static_assert(offsetof(CaptureFileHeader, CompatibleId) == 620);
static_assert(offsetof(CaptureFileHeader, OsVersion) == 876);
static_assert(offsetof(CaptureFileHeader, OsServicePack) == 892);
static_assert(offsetof(CaptureFileHeader, ComputerName) == 1148);
static_assert(offsetof(CaptureFileHeader, SettingsRecord) == kSettingsOffset);
static_assert(offsetof(CaptureFileHeader, DeviceText) == 1608);
static_assert(offsetof(CaptureFileHeader, InstanceId) == 1864);
static_assert(offsetof(CaptureFileHeader, DeviceDesc) == 2120);
static_assert(offsetof(CaptureFileHeader, Mfg) == 2376);
static_assert(offsetof(CaptureFileHeader, LocationInfo) == 2632);
static_assert(offsetof(CaptureFileHeader, CommentTag) == 2888);
static_assert(offsetof(CaptureFileHeader, Comment) == 2892);
static_assert(offsetof(CaptureFileHeader, CommentEndTag) == 3916);
static_assert(offsetof(CaptureFileHeader, Reserved3920) == kCaptureHeaderReadSize);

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
