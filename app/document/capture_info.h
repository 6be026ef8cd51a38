#pragma once
// What a capture data file header describes, as the application holds it: the state a
// header is read into and a header is built from. The document owns one.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/document/settings_record.h"
#include "protocol/capture_file_layout.h"
#include "protocol/system_time.h"

namespace tenrec::document {

/// Identity of the monitored device (its interface is the one the filter sits below).
struct DeviceIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint8_t interfaceClass = 0;  // 8 = mass storage
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;  // 0x50 = Bulk-Only

    friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

/// The Plug and Play texts of the monitored device.
struct DeviceTexts {
    std::u16string deviceText;
    std::u16string deviceDesc;
    std::u16string mfg;
    std::u16string locationInfo;
    std::u16string deviceId;
    std::u16string compatibleId;
    std::u16string instanceId;

    friend bool operator==(const DeviceTexts&, const DeviceTexts&) = default;
};

/// Windows version of the capturing PC.
struct OsVersionInfo {
    std::uint32_t majorVersion = 0;
    std::uint32_t minorVersion = 0;
    std::uint32_t buildNumber = 0;
    std::uint32_t platformId = 0;

    friend bool operator==(const OsVersionInfo&, const OsVersionInfo&) = default;
};

/// How many transfer-data bytes the packet CSV export writes per packet.
inline constexpr std::uint8_t kCsvModeDefault = 0;      // kDefaultCsvDataLimit bytes
inline constexpr std::uint8_t kCsvModeDataLogSize = 1;  // the per-URB data limit of the settings
inline constexpr std::uint8_t kCsvModeUser = 2;         // a number the user chose
inline constexpr std::uint32_t kDefaultCsvDataLimit = 31;

struct CsvDataLimit {
    std::uint8_t mode = kCsvModeDefault;
    std::uint32_t limit = kDefaultCsvDataLimit;

    friend bool operator==(const CsvDataLimit&, const CsvDataLimit&) = default;
};

/// The data search's default pattern, taken from the trigger's data-pattern condition.
struct DataSearchPattern {
    std::uint8_t length = 1;  // 1..16
    std::array<std::uint8_t, 16> bytes{};

    friend bool operator==(const DataSearchPattern&, const DataSearchPattern&) = default;
};

/// Largest acceptable RecordSize before a file sets one: 64 KiB for the URB copy plus the
/// 44 header and 8 trailer bytes, on top of the data limit.
inline constexpr std::uint32_t kRecordSizeAllowance = 65588;
inline constexpr std::uint32_t kDefaultMaxRecordSize = kRecordSizeAllowance;

/// Header flag bits (the file layout defines them).
using protocol::HDR_COMPUTER_NAME;
using protocol::HDR_OS_INFO;
using protocol::HDR_X64;

/// The comment field as a file held it and the text read from it. While the comment is still
/// that text the field is written back as it was: the code page conversion would change bytes
/// it cannot map, and an invalid sequence empties the whole text when it is read.
struct StoredComment {
    std::array<std::uint8_t, protocol::kCommentSize> bytes{};
    std::u16string text;
};

/// The application's view of one capture's header.
struct CaptureInfo {
    DeviceIdentity identity;
    protocol::SystemTime monitorStartTime{};  // local time
    protocol::SystemTime monitorEndTime{};    // local time
    DeviceTexts texts;
    std::u16string comment;
    std::optional<StoredComment> storedComment;  // the field read, for a header that had one
    CsvDataLimit csv;
    std::uint16_t headerFlags = 0;  // the document's flag word (HDR_*)
    bool x64Layout = true;          // which URB layout the records of the capture have
    OsVersionInfo osVersion;
    std::u16string osServicePack;
    std::u16string computerName;
    SettingsRecord settings = DefaultSettingsRecord();
    std::optional<DataSearchPattern> defaultSearchPattern;  // none until a trigger pattern sets one
    std::uint32_t maxRecordSize = kDefaultMaxRecordSize;
};

}  // namespace tenrec::document
