/*
 * Decodes the SCSI command descriptor block carried in a CBW, and names sense keys and additional
 * sense codes. A compile-time table maps each operation code below 0xB0 to its row in
 * ScsiCommands. DecodeCdb looks the code up there, takes the CDB size from the code's group, and
 * reads the LBA and length at the offsets that size implies. It reads them through ReadBigEndian,
 * which refuses any field that runs past the bytes given. The sense functions are plain lookups
 * that keep no state.
 */
#include "app/decode/scsi.h"

namespace tenrec::decode {
namespace {

// Command index by operation code, for codes below 0xB0; kNoCommand when the code has no entry.
constexpr std::uint8_t kNoCommand = 0xFF;
// Each ScsiCommands row writes its own index at its opcode, so every opcode listed there must be
// below 0xB0; row indexes run up to 34 and so never collide with kNoCommand.
constexpr std::array<std::uint8_t, 0xB0> kCommandIndex = [] {
    std::array<std::uint8_t, 0xB0> index{};
    index.fill(kNoCommand);
    for (std::size_t i = 0; i < ScsiCommands.size(); ++i) {
        index[ScsiCommands[i].opcode] = static_cast<std::uint8_t>(i);
    }
    return index;
}();

// Big-endian unsigned of `width` bytes at `at`, or nullopt when the CDB ends before it.
std::optional<std::uint64_t> ReadBigEndian(protocol::ByteSpan cdb, std::size_t at,
                                           std::size_t width) noexcept {
    // Testing `at > size` first keeps `size - at` from wrapping. A 10-byte CDB with `at` 7 and
    // `width` 2 passes (3 >= 2) and reads bytes 7 and 8.
    if (at > cdb.size() || cdb.size() - at < width) return std::nullopt;
    std::uint64_t value = 0;
    // The most significant byte comes first: bytes 00 00 10 00 at width 4 give 0x1000 = 4096.
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | cdb[at + i];
    return value;
}

std::optional<std::uint64_t> ReadLba(protocol::ByteSpan cdb, std::size_t size) noexcept {
    switch (size) {
        case 6: {
            // 21 bits: the top three bits of byte 1 belong to the LUN of old devices.
            const auto value = ReadBigEndian(cdb, 1, 3);
            if (!value) return std::nullopt;
            // Bytes 21 00 05 read as 0x210005 and mask to 0x010005, dropping the top three bits of
            // byte 1.
            return *value & 0x1FFFFF;
        }
        // Both 10- and 12-byte CDBs hold a four-byte LBA at byte 2, and 16-byte CDBs an eight-byte
        // one at the same offset.
        case 10:
        case 12:
            return ReadBigEndian(cdb, 2, 4);
        case 16:
            return ReadBigEndian(cdb, 2, 8);
        default:
            return std::nullopt;  // 32-byte CDBs are not decoded
    }
}

// The length sits at byte 4 (one byte), 7 (two bytes), 6 (four bytes) or 10 (four bytes) for CDB
// sizes 6, 10, 12 and 16.
std::optional<std::uint32_t> ReadLength(protocol::ByteSpan cdb, std::size_t size) noexcept {
    std::optional<std::uint64_t> value;
    switch (size) {
        case 6:
            value = ReadBigEndian(cdb, 4, 1);
            break;
        case 10:
            value = ReadBigEndian(cdb, 7, 2);
            break;
        case 12:
            value = ReadBigEndian(cdb, 6, 4);
            break;
        case 16:
            value = ReadBigEndian(cdb, 10, 4);
            break;
        default:
            break;  // 32-byte CDBs are not decoded
    }
    if (!value) return std::nullopt;
    // No width here exceeds four bytes, so the narrowing keeps the whole value.
    return static_cast<std::uint32_t>(*value);
}

}  // namespace

DecodedCdb DecodeCdb(protocol::ByteSpan cdb) noexcept {
    // An empty CDB gives the default result: an empty name, no fields and flags 0.
    if (cdb.empty()) return {};
    const std::uint8_t opcode = cdb[0];
    // Codes from 0xB0 up are rejected before indexing the table.
    if (opcode >= kCommandIndex.size() || kCommandIndex[opcode] == kNoCommand) return {};

    const ScsiCommand& command = ScsiCommands[kCommandIndex[opcode]];
    DecodedCdb decoded;
    decoded.name = command.name;
    decoded.flags = kCdbKnownCommand;
    // Opcode 0x28 is in group 1 and so is 10 bytes long: its LBA comes from bytes 2..5 and its
    // length from bytes 7..8. Opcode 0x85 (group 4) is read as 16 bytes.
    const std::size_t size = CdbSize(opcode);
    const bool wantsLba = command.fields == CdbFields::Lba || command.fields == CdbFields::LbaAndLength;
    const bool wantsLength = command.fields == CdbFields::Length || command.fields == CdbFields::LbaAndLength;
    if (wantsLba) {
        // A CDB shorter than its group's size loses only the field it cannot hold; the name and
        // kCdbKnownCommand stay set.
        decoded.lba = ReadLba(cdb, size);
        if (decoded.lba) decoded.flags |= kCdbLbaValid;
    }
    if (wantsLength) {
        decoded.length = ReadLength(cdb, size);
        if (decoded.length) decoded.flags |= kCdbLengthValid;
    }
    return decoded;
}

std::string_view SenseKeyName(std::uint8_t senseKey) noexcept {
    constexpr std::array<std::string_view, 16> kNames{
        "NO SENSE",
        "RECOVERED ERROR",
        "NOT READY",
        "MEDIUM ERROR",
        "HARDWARE ERROR",
        "ILLEGAL REQUEST",
        "UNIT ATTENTION",
        "DATA PROTECT",
        "BLANK CHECK",
        "VENDOR SPECIFIC",
        "COPY ABORTED",
        "ABORTED COMMAND",
        "",
        "VOLUME OVERFLOW",
        "MISCOMPARE",
        "",
    };
    // Keys 12 and 15 have empty entries, so they read the same as keys above 15.
    return senseKey < kNames.size() ? kNames[senseKey] : std::string_view{};
}

std::string_view SenseCodeText(std::uint8_t asc, std::uint8_t ascq) noexcept {
    // Only codes 0x04 and 0x3A look at the qualifier: asc 0x3A with ascq 0x02 gives "medium not
    // present - tray open", and any other ascq gives "no media".
    switch (asc) {
        case 0x03:
            return "write fault";
        case 0x04:
            switch (ascq) {
                case 0x01:
                    return "becomming ready";
                case 0x04:
                    return "format in progress";
                case 0x07:
                    return "operation in progress";
                case 0x08:
                    return "long write progress";
                default:
                    return "incompatible media or unknown format";
            }
        case 0x0C:
            return "write error";
        case 0x11:
            return "read error";
        case 0x20:
            return "invalid command";
        case 0x21:
            return "block address error";
        case 0x24:
            return "invalid cdb";
        case 0x25:
        case 0x26:
            return "logical unit not support";
        case 0x28:
            return "MEDIA CHANGE";
        case 0x29:
            return "Power On Reset or Bus Reset";
        case 0x30:
            return "incompatible media or unknown format";
        case 0x31:
            return "format fail";
        case 0x3A:
            switch (ascq) {
                case 0x01:
                    return "medium not present - tray closed";
                case 0x02:
                    return "medium not present - tray open";
                default:
                    return "no media";
            }
        default:
            return {};
    }
}

}  // namespace tenrec::decode
