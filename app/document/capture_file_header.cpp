/*
 * Reads and writes a capture file header by copying raw bytes into and out of the protocol's
 * CaptureFileHeader struct. CheckCaptureHeader tests size, signature, settings offset and format
 * marker. ReadCaptureHeader runs that check first and only then copies each group whose validity
 * field is set into a CaptureInfo. BuildCaptureHeader goes the other way: it writes the normalised
 * CSV limit back into the info and sets every validity field to 1 except TimesValid. It reuses the
 * comment's raw bytes when the text is unchanged. MaxRecordSizeFor gives the record-size bound
 * that later stream scans use.
 */
#include "app/document/capture_file_header.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "app/document/ansi_code_page.h"
#include "app/document/utf16_text.h"

namespace tenrec::document {
namespace {

// Treated as "unset" by both the format-marker check and the CSV data limit checks.
constexpr std::uint32_t kInvalidLimit = 0xFFFFFFFF;
constexpr std::size_t kSearchPatternMax = 16;

// A span shorter than the struct leaves the remaining fields zero from the value-initialisation,
// so fields past the bytes given read as 0.
CaptureFileHeader HeaderFrom(std::span<const std::uint8_t> bytes) noexcept {
    CaptureFileHeader header{};
    std::memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    return header;
}

std::u16string SlotText(const TextSlot& slot) { return ReadUtf16Slot(slot); }

void StoreSlot(TextSlot& slot, std::u16string_view text) { WriteUtf16Slot(slot, text, kTextSlotMaxUnits); }

// The comment field is converted whole, as the writer's system reads it: an invalid sequence
// anywhere in the 1024 bytes empties the comment, and the text ends at the first NUL.
std::u16string CommentFrom(const std::array<std::uint8_t, kCommentSize>& field) {
    const std::optional<std::u16string> converted = AnsiToUtf16(field);
    if (!converted) return {};
    // Everything from the first NUL on is dropped, including the field's zero padding.
    const std::size_t nul = converted->find(u'\0');
    return nul == std::u16string::npos ? *converted : converted->substr(0, nul);
}

void StoreComment(std::array<std::uint8_t, kCommentSize>& field, std::u16string_view comment) {
    // An empty comment leaves the field untouched, which is all zero in the freshly built header
    // BuildCaptureHeader passes in.
    if (comment.empty()) return;
    std::string ansi = Utf16ToAnsi(comment);
    // The terminator counts toward the field size. When the conversion plus NUL exceeds 1024
    // bytes, the cut drops the NUL and the text runs to the field's end, which CommentFrom still
    // accepts as a whole comment.
    ansi.push_back('\0');
    // A conversion longer than the field is cut on a character boundary, so the reader never
    // meets a lone lead byte (which would empty the whole comment).
    const std::size_t n = ansi.size() <= field.size() ? ansi.size() : AnsiPrefixLength(ansi, field.size());
    std::memcpy(field.data(), ansi.data(), n);
}

DataSearchPattern SearchPatternFrom(const protocol::TriggerBlock& trigger) noexcept {
    DataSearchPattern pattern;
    // The search reads `length` bytes of a 16-byte pattern: keep it inside 1..16.
    pattern.length =
        static_cast<std::uint8_t>(std::clamp<std::size_t>(trigger.TrgPatternLength, 1, kSearchPatternMax));
    // All 16 pattern bytes are copied; only `length` of them are meaningful.
    pattern.bytes = trigger.TrgPattern;
    return pattern;
}

}  // namespace

std::string_view DescribeHeaderCheck(HeaderCheck check) noexcept {
    switch (check) {
        case HeaderCheck::Accepted:
            return "header accepted";
        case HeaderCheck::Truncated:
            return "the file is too short to hold a capture file header";
        case HeaderCheck::BadSignature:
            return "the file signature is not that of a capture data file";
        case HeaderCheck::NoSettingsOffset:
            return "the header's settings offset is 0";
        case HeaderCheck::BadFormatMarker:
            return "the header's format marker is 0 or 0xFFFFFFFF";
    }
    // Reached only for a value outside the enum's named cases.
    return "unknown header check result";
}

HeaderCheck CheckCaptureHeader(std::span<const std::uint8_t> bytes) noexcept {
    // The size test must come first, because HeaderFrom would silently zero-fill a short span and
    // the later checks would then judge zeros.
    if (bytes.size() < kCaptureHeaderReadSize) return HeaderCheck::Truncated;
    const CaptureFileHeader header = HeaderFrom(bytes);
    if (header.FileSignature != kFileSignature) return HeaderCheck::BadSignature;
    if (header.SettingsOffset == 0) return HeaderCheck::NoSettingsOffset;
    if (header.FormatMarker == 0 || header.FormatMarker == kInvalidLimit) return HeaderCheck::BadFormatMarker;
    return HeaderCheck::Accepted;
}

HeaderCheck ReadCaptureHeader(std::span<const std::uint8_t> bytes, CaptureInfo& info) {
    const HeaderCheck check = CheckCaptureHeader(bytes);
    if (check != HeaderCheck::Accepted) return check;
    // Only the first kCaptureHeaderReadSize bytes are taken even when more are given, so struct
    // fields past that offset read as zero.
    const CaptureFileHeader h = HeaderFrom(bytes.first(kCaptureHeaderReadSize));

    // Each group is gated by its own validity field. A group whose field is 0 leaves whatever a
    // previous read put into `info`.
    if (h.DeviceIdentityValid != 0) {
        info.identity = DeviceIdentity{h.VendorId, h.ProductId, h.InterfaceClass, h.InterfaceSubClass,
                                       h.InterfaceProtocol};
    }
    if (h.TimesValid != 0) {
        info.monitorStartTime = h.MonitorStartTime;
        info.monitorEndTime = h.MonitorEndTime;
    }
    if (h.DeviceStringsValid != 0) {
        info.texts.deviceText = SlotText(h.DeviceText);
        info.texts.deviceDesc = SlotText(h.DeviceDesc);
        info.texts.mfg = SlotText(h.Mfg);
        info.texts.locationInfo = SlotText(h.LocationInfo);
    }
    if (h.DeviceIdValid != 0) info.texts.deviceId = SlotText(h.DeviceId);
    if (h.CompatibleIdValid != 0) info.texts.compatibleId = SlotText(h.CompatibleId);
    if (h.InstanceIdValid != 0) info.texts.instanceId = SlotText(h.InstanceId);

    // Both the decoded text and the raw bytes are kept. An unedited comment is then saved byte for
    // byte, including bytes after its NUL or an invalid sequence that decoded to an empty comment.
    info.comment = CommentFrom(h.Comment);
    info.storedComment = StoredComment{h.Comment, info.comment};

    info.csv = CsvDataLimit{h.CsvDataMode, h.CsvDataLimit};
    // A stored limit of 0 or 0xFFFFFFFF replaces both the mode and the limit, not just the limit.
    if (h.CsvDataLimit == 0 || h.CsvDataLimit == kInvalidLimit) {
        info.csv = CsvDataLimit{kCsvModeDefault, kDefaultCsvDataLimit};
    }

    info.headerFlags = h.HeaderFlags;
    info.x64Layout = (h.HeaderFlags & HDR_X64) != 0;
    // The OS fields are reset when the flag is clear, so values from a previously read file do not
    // linger.
    if ((h.HeaderFlags & HDR_OS_INFO) != 0) {
        info.osVersion = OsVersionInfo{h.OsVersion[0], h.OsVersion[1], h.OsVersion[2], h.OsVersion[3]};
        info.osServicePack = SlotText(h.OsServicePack);
    } else {
        info.osVersion = OsVersionInfo{};
        info.osServicePack.clear();
    }
    info.computerName =
        (h.HeaderFlags & HDR_COMPUTER_NAME) != 0 ? SlotText(h.ComputerName) : std::u16string{};

    info.settings = SettingsRecordFromBytes(h.SettingsRecord);
    const protocol::TriggerBlock& trigger = info.settings.Monitor.Trigger;
    // With the trigger's pattern condition off, the previous default search pattern is kept.
    if (trigger.TrgPatternOn != 0) info.defaultSearchPattern = SearchPatternFrom(trigger);

    info.maxRecordSize = MaxRecordSizeFor(info.settings.Monitor.DataLogSize);
    return HeaderCheck::Accepted;
}

// Only year and month are tested; day and time fields are not looked at.
bool IsStorableMonitorTime(const protocol::SystemTime& start) noexcept {
    return start.wYear != 0 && start.wYear != 0xFFFF && start.wMonth >= 1 && start.wMonth <= 12;
}

CsvDataLimit NormalizedCsvDataLimit(const CaptureInfo& info) noexcept {
    const std::uint8_t mode = info.csv.mode;
    // The invalid-limit case keeps the stored mode. For example, mode 1 with limit 500 and
    // DataLogSize 2048 gives {1, 2048}, while mode 2 with limit 500 stays {2, 500}.
    if (info.csv.limit == 0 || info.csv.limit == kInvalidLimit) return {mode, kDefaultCsvDataLimit};
    if (mode == kCsvModeDefault) return {mode, kDefaultCsvDataLimit};
    if (mode == kCsvModeDataLogSize) return {mode, info.settings.Monitor.DataLogSize};
    return info.csv;
}

std::array<std::uint8_t, kCaptureHeaderSize> BuildCaptureHeader(CaptureInfo& info,
                                                                std::uint32_t streamLength) {
    CaptureFileHeader h{};
    h.FileSignature = kFileSignature;
    // The 32-bit sum would wrap for a stream within kCaptureHeaderSize of 2^32 bytes, so the total
    // saturates at 0xFFFFFFFF instead.
    h.TotalLength = streamLength > std::numeric_limits<std::uint32_t>::max() - kCaptureHeaderSize
                        ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(kCaptureHeaderSize + streamLength);
    h.SettingsOffset = kSettingsOffset;
    h.HeaderLength = kCaptureHeaderSize;
    h.StreamLength = streamLength;
    h.FormatMarker = kFormatMarker;

    // Writing the normalised limit back means the in-memory state matches what was saved.
    info.csv = NormalizedCsvDataLimit(info);
    h.CsvDataLimit = info.csv.limit;
    h.CsvDataMode = info.csv.mode;

    // The OS and computer-name slots are written whatever the flags say. A reader ignores them
    // when the matching flag bit is clear.
    h.HeaderFlags = info.headerFlags;
    h.OsVersion = {info.osVersion.majorVersion, info.osVersion.minorVersion, info.osVersion.buildNumber,
                   info.osVersion.platformId};
    StoreSlot(h.OsServicePack, info.osServicePack);
    StoreSlot(h.ComputerName, info.computerName);

    h.DeviceIdentityValid = 1;
    h.VendorId = info.identity.vendorId;
    h.ProductId = info.identity.productId;
    h.InterfaceClass = info.identity.interfaceClass;
    h.InterfaceSubClass = info.identity.interfaceSubClass;
    h.InterfaceProtocol = info.identity.interfaceProtocol;

    // Without a storable start time, TimesValid stays 0 and both time fields stay zero.
    if (IsStorableMonitorTime(info.monitorStartTime)) {
        h.TimesValid = 1;
        h.MonitorStartTime = info.monitorStartTime;
        h.MonitorEndTime = info.monitorEndTime;
    }

    StoreSlot(h.DeviceText, info.texts.deviceText);
    h.DeviceStringsValid = 1;
    StoreSlot(h.LocationInfo, info.texts.locationInfo);
    h.CommentTag = kCommentTag;
    h.CommentEndTag = kCommentEndTag;
    // Raw bytes are reused only while the current text still equals the text decoded from them.
    // Any edit re-encodes through StoreComment.
    if (info.storedComment && info.storedComment->text == info.comment) {
        h.Comment = info.storedComment->bytes;
    } else {
        StoreComment(h.Comment, info.comment);
    }
    StoreSlot(h.DeviceDesc, info.texts.deviceDesc);
    StoreSlot(h.Mfg, info.texts.mfg);
    StoreSlot(h.DeviceId, info.texts.deviceId);
    h.DeviceIdValid = 1;
    StoreSlot(h.CompatibleId, info.texts.compatibleId);
    h.CompatibleIdValid = 1;
    StoreSlot(h.InstanceId, info.texts.instanceId);
    h.InstanceIdValid = 1;
    h.SettingsRecord = SettingsRecordBytes(info.settings);

    std::array<std::uint8_t, kCaptureHeaderSize> bytes{};
    // The whole struct, kCaptureHeaderSize bytes, is copied out, padding included.
    std::memcpy(bytes.data(), &h, bytes.size());
    return bytes;
}

std::uint32_t MaxRecordSizeFor(std::uint32_t dataLogSize) noexcept {
    // The sum is taken in 64 bits so a DataLogSize near 0xFFFFFFFF saturates instead of wrapping
    // to a small bound.
    const std::uint64_t sum = std::uint64_t{dataLogSize} + kRecordSizeAllowance;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace tenrec::document
