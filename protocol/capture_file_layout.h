#pragma once
// The layout of the 4096-byte header of a capture data file (.ZBu), followed in the file by
// the record stream. The application writes it when it saves (app/document reads and builds
// it); the driver writes it (with its own selection of fields) when it logs a device from
// its connection.

#include <array>
#include <cstddef>
#include <cstdint>

#include "protocol/system_time.h"

namespace tenrec::protocol {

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
    SystemTime MonitorStartTime;  // local time
    SystemTime MonitorEndTime;    // local time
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

// HeaderFlags bits.
inline constexpr std::uint16_t HDR_OS_INFO = 0x1000;        // OsVersion and OsServicePack are filled
inline constexpr std::uint16_t HDR_COMPUTER_NAME = 0x2000;  // ComputerName is filled
inline constexpr std::uint16_t HDR_X64 = 0x8000;            // URB copies have the 64-bit layout

}  // namespace tenrec::protocol
