#pragma once
// The capture record: the unit of all captured data. A record is
//   PacketHeader (44) | URB copy (UrbLength) | data (DataLength) | "PSZ=" | RecordSize
// appended back to back, unaligned, little-endian, in the driver's buffer and after
// the 4096-byte header of a capture data file.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tenrec::protocol {

#pragma pack(push, 1)
struct PacketHeader {
    std::array<char, 4> Signature;  // "ZEB?" request, "ZEB!" completion
    std::uint32_t RecordSize;       // 44 + UrbLength + DataLength + 8
    std::uint32_t SequenceNo;       // ties a completion to its request; 0 = request not recorded
    std::uint16_t Flags;            // RECORD_*
    std::uint8_t EndpointAddress;   // bit 7 = IN; valid with RECORD_PIPE_KNOWN
    std::uint8_t PipeType;          // 0 control, 1 isochronous, 2 bulk, 3 interrupt
    std::uint32_t ConfigValue;      // bConfigurationValue of SELECT_CONFIGURATION, else 0
    std::uint64_t TimeStamp;        // microseconds since the monitoring start
    std::uint32_t TransferBufferLength;
    std::uint32_t DataOffset;  // 44 + UrbLength when DataLength != 0, else 0
    std::uint32_t DataLength;
    std::array<char, 4> UrbSignature;  // "URB!"
};

struct RecordTrailer {
    std::array<char, 4> SizeMarker;  // "PSZ="
    std::uint32_t TrailerSize;       // == RecordSize
};
#pragma pack(pop)

static_assert(sizeof(PacketHeader) == 44);
static_assert(offsetof(PacketHeader, RecordSize) == 4);
static_assert(offsetof(PacketHeader, SequenceNo) == 8);
static_assert(offsetof(PacketHeader, Flags) == 12);
static_assert(offsetof(PacketHeader, EndpointAddress) == 14);
static_assert(offsetof(PacketHeader, PipeType) == 15);
static_assert(offsetof(PacketHeader, ConfigValue) == 16);
static_assert(offsetof(PacketHeader, TimeStamp) == 20);
static_assert(offsetof(PacketHeader, TransferBufferLength) == 28);
static_assert(offsetof(PacketHeader, DataOffset) == 32);
static_assert(offsetof(PacketHeader, DataLength) == 36);
static_assert(offsetof(PacketHeader, UrbSignature) == 40);
static_assert(sizeof(RecordTrailer) == 8);

inline constexpr std::size_t kPacketHeaderSize = sizeof(PacketHeader);
inline constexpr std::size_t kRecordTrailerSize = sizeof(RecordTrailer);
/// Header plus trailer: the size of a record with an empty URB and no data.
inline constexpr std::size_t kRecordOverhead = kPacketHeaderSize + kRecordTrailerSize;

inline constexpr std::array<char, 4> kRequestSignature{'Z', 'E', 'B', '?'};
inline constexpr std::array<char, 4> kCompletionSignature{'Z', 'E', 'B', '!'};
inline constexpr std::array<char, 4> kUrbSignature{'U', 'R', 'B', '!'};
inline constexpr std::array<char, 4> kSizeMarker{'P', 'S', 'Z', '='};

// Offsets inside PacketHeader, for code that patches a stored record in place.
inline constexpr std::size_t kRecordSizeOffset = offsetof(PacketHeader, RecordSize);
inline constexpr std::size_t kFlagsOffset = offsetof(PacketHeader, Flags);
inline constexpr std::size_t kDataLengthOffset = offsetof(PacketHeader, DataLength);

// Flags bits. The driver sets 0x0001..0x0200; the application adds RECORD_MARKED.
inline constexpr std::uint16_t RECORD_VALID = 0x0001;
inline constexpr std::uint16_t RECORD_COMPLETION = 0x0002;
inline constexpr std::uint16_t RECORD_REQUEST = 0x0004;
inline constexpr std::uint16_t RECORD_PIPE_KNOWN = 0x0010;
inline constexpr std::uint16_t RECORD_SETUP_DERIVED = 0x0020;  // only together with RECORD_SETUP
inline constexpr std::uint16_t RECORD_SETUP = 0x0040;
inline constexpr std::uint16_t RECORD_TRIGGER = 0x0080;
inline constexpr std::uint16_t RECORD_DIR_IN = 0x0100;  // completion records only
inline constexpr std::uint16_t RECORD_DIR_OUT = 0x0200;
inline constexpr std::uint16_t RECORD_MARKED = 0x1000;

/// Flags every request record starts from, and every completion record.
inline constexpr std::uint16_t kRequestBaseFlags = RECORD_VALID | RECORD_REQUEST;        // 0x0005
inline constexpr std::uint16_t kCompletionBaseFlags = RECORD_VALID | RECORD_COMPLETION;  // 0x0003

// USBD pipe types as stored in PacketHeader::PipeType.
inline constexpr std::uint8_t kPipeTypeControl = 0;
inline constexpr std::uint8_t kPipeTypeIsochronous = 1;
inline constexpr std::uint8_t kPipeTypeBulk = 2;
inline constexpr std::uint8_t kPipeTypeInterrupt = 3;

/// Per-record transfer-data limit (LogMaxXferSize): default and ceiling.
inline constexpr std::uint32_t kDefaultLogMaxXferSize = 65536;
inline constexpr std::uint32_t kMaxLogMaxXferSize = 1048576;

}  // namespace tenrec::protocol
