#pragma once
// UTF-16 texts of capture file headers: conversion to and from UTF-8 for output, and the
// fixed-size UTF-16LE slots the header stores them in.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tenrec::document {

/// UTF-8 form of `text`. An unpaired surrogate becomes U+FFFD, so the result is always valid UTF-8.
[[nodiscard]] std::string Utf16ToUtf8(std::u16string_view text);

/// UTF-16 form of `text`. A malformed UTF-8 sequence becomes U+FFFD.
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);

/// The text of a UTF-16LE slot: code units up to the first NUL, or the whole slot when it has none.
/// An odd final byte is ignored.
[[nodiscard]] std::u16string ReadUtf16Slot(std::span<const std::uint8_t> slot);

/// Stores at most `maxUnits` code units of `text` as UTF-16LE at the start of `slot`, never more
/// than the slot holds, and leaves the rest of the slot as it is. Returns the units written.
std::size_t WriteUtf16Slot(std::span<std::uint8_t> slot, std::u16string_view text, std::size_t maxUnits);

}  // namespace tenrec::document
