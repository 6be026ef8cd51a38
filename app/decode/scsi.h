#pragma once
// SCSI inside Bulk-Only command blocks: command names, the LBA and length a command
// descriptor block carries, and the names of sense keys and additional sense codes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/byte_reader.h"

namespace tenrec::decode {

/// Which fields DecodeCdb extracts for a command.
enum class CdbFields : std::uint8_t {
    None,
    Lba,
    Length,
    LbaAndLength,
};

struct ScsiCommand {
    std::uint8_t opcode;
    std::string_view name;
    CdbFields fields;
};

/// The commands DecodeCdb knows, by operation code. Codes from 0xB0 up have no entry.
inline constexpr std::array<ScsiCommand, 35> ScsiCommands{{
    {0x00, "Test Unit Ready", CdbFields::None},
    {0x01, "Rezero unit", CdbFields::None},
    {0x03, "REQUEST SENSE", CdbFields::Length},
    {0x04, "FORMAT UNIT", CdbFields::None},
    {0x08, "READ(6)", CdbFields::LbaAndLength},
    {0x0A, "WRITE(6)", CdbFields::LbaAndLength},
    {0x0B, "SEEK(6)", CdbFields::Lba},
    {0x12, "INQUIRY", CdbFields::Length},
    {0x13, "VERIFY(6)", CdbFields::None},
    {0x15, "MODE SELECT(6)", CdbFields::Length},
    {0x1A, "MODE SENSE(6)", CdbFields::Length},
    {0x1B, "START/STOP Unit", CdbFields::None},
    {0x1E, "MEDIUM REMOVAL", CdbFields::None},
    {0x23, "READ FORMAT CAPACITY", CdbFields::None},
    {0x25, "READ CAPACITY", CdbFields::None},
    {0x28, "READ", CdbFields::LbaAndLength},
    {0x2A, "WRITE", CdbFields::LbaAndLength},
    {0x2B, "SEEK", CdbFields::Lba},
    {0x2E, "WRITE VERIFY", CdbFields::LbaAndLength},
    {0x2F, "VERIFY", CdbFields::LbaAndLength},
    {0x3E, "READ LONG", CdbFields::LbaAndLength},
    {0x3F, "WRITE LONG", CdbFields::LbaAndLength},
    {0x55, "MODE SELECT(10)", CdbFields::Length},
    {0x5A, "MODE SENSE(10)", CdbFields::Length},
    {0x85, "ATA PASSTHROUGH(16)", CdbFields::Length},
    {0x88, "READ(16)", CdbFields::LbaAndLength},
    {0x8A, "WRITE(16)", CdbFields::LbaAndLength},
    {0x8E, "WRITE VERIFY(16)", CdbFields::LbaAndLength},
    {0x8F, "VERIFY(16)", CdbFields::LbaAndLength},
    {0x9E, "READ CAPACITY(16)", CdbFields::None},
    {0xA1, "ATA PASSTHROUGH(12)", CdbFields::Length},
    {0xA8, "READ(12)", CdbFields::LbaAndLength},
    {0xAA, "WRITE(12)", CdbFields::LbaAndLength},
    {0xAE, "WRITE VERIFY(12)", CdbFields::LbaAndLength},
    {0xAF, "VERIFY(12)", CdbFields::LbaAndLength},
}};

/// CDB size in bytes by the operation code's group (code / 32): 6, 10, 10, 32, 16, 12, 6, 6.
[[nodiscard]] constexpr std::size_t CdbSize(std::uint8_t opcode) noexcept {
    constexpr std::array<std::size_t, 8> kSizeByGroup{6, 10, 10, 32, 16, 12, 6, 6};
    return kSizeByGroup[opcode >> 5];
}

// DecodedCdb::flags bits.
inline constexpr std::uint8_t kCdbKnownCommand = 0x80;
inline constexpr std::uint8_t kCdbLbaValid = 0x01;
inline constexpr std::uint8_t kCdbLengthValid = 0x02;

struct DecodedCdb {
    std::string_view name;                // empty for a command without an entry
    std::optional<std::uint64_t> lba;     // set with kCdbLbaValid
    std::optional<std::uint32_t> length;  // blocks or allocation length; set with kCdbLengthValid
    std::uint8_t flags = 0;               // kCdb* bits; 0 for a command without an entry
};

/// Decodes a command descriptor block. The size comes from the operation code's group,
/// not from any declared length; multi-byte values are big-endian. A field that lies
/// beyond `cdb` is left out (its flag stays clear). Does not allocate.
[[nodiscard]] DecodedCdb DecodeCdb(protocol::ByteSpan cdb) noexcept;

/// The name of a sense key, or empty (12, 15 and values above 15).
[[nodiscard]] std::string_view SenseKeyName(std::uint8_t senseKey) noexcept;

/// The text of an additional sense code, refined by its qualifier for some codes; or empty.
[[nodiscard]] std::string_view SenseCodeText(std::uint8_t asc, std::uint8_t ascq) noexcept;

}  // namespace tenrec::decode
