#pragma once
// The trigger part of the monitor start dialog as plain values, read from a trigger block when
// the dialog opens and written back into one on "START"; and the clean-up every block gets
// before it goes to the driver.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/document/document_sink.h"
#include "app/engine/trigger_for_driver.h"
#include "protocol/trigger_block.h"

namespace tenrec::monitoring {

/// The trigger conditions, in the order their rules run when the trigger is switched on.
enum class TriggerItem : std::uint8_t {
    DataLength,
    DataPattern,
    Direction,
    Endpoint,
    Setup,
    Status,
    Function
};
inline constexpr std::size_t kTriggerItemCount = 7;

/// Entries of the fixed lists.
inline constexpr std::size_t kPatternLengthChoices = 16;  // "1".."16"
inline constexpr std::array<std::string_view, 3> kDirectionChoices{
    "DATA IN (Device->Host)", "DATA OUT (Host->Device)", "DATA IN/OUT (both)"};
/// The URB function list: the 45 named functions, then "other FuncCode..." at this position.
inline constexpr std::size_t kOtherFunctionIndex = 45;
inline constexpr std::string_view kOtherFunctionText = "other FuncCode...";
/// The URB status list: the 63 named statuses, then "other status..." at this position.
inline constexpr std::size_t kOtherStatusIndex = 63;
inline constexpr std::string_view kOtherStatusText = "other status...";

/// The list texts "%s (0x%X)" of the URB function and URB status lists, "other" entries last.
[[nodiscard]] std::string FunctionChoiceText(std::size_t index);
[[nodiscard]] std::string StatusChoiceText(std::size_t index);
/// The code of a named entry (not the "other" entry).
[[nodiscard]] std::uint16_t FunctionChoiceCode(std::size_t index) noexcept;
[[nodiscard]] std::uint32_t StatusChoiceCode(std::size_t index) noexcept;
/// "0x%X".
[[nodiscard]] std::string HexValueText(std::uint32_t value);

/// What the trigger controls hold.
struct TriggerControls {
    bool triggerOn = false;
    std::uint8_t position = 0;  // 0..100
    std::array<bool, kTriggerItemCount> items{};
    std::string lengthText;              // "データ長", read with automatic base
    std::size_t patternLengthIndex = 0;  // 0..15 for "1".."16"
    std::array<std::uint8_t, 16> pattern{};
    std::array<std::uint8_t, 16> patternMask{};
    std::size_t directionIndex = 2;  // into kDirectionChoices
    std::uint8_t endpoint = 0;
    std::array<std::uint8_t, 8> setup{};
    std::array<std::uint8_t, 8> setupMask{};
    std::size_t functionIndex = kOtherFunctionIndex;
    std::string functionText;       // "URB Function 値"
    bool functionEditable = false;  // "other FuncCode..." chosen in this dialog
    std::size_t statusIndex = kOtherStatusIndex;
    std::string statusText;       // "ステータス値"
    bool statusEditable = false;  // "other status..." chosen in this dialog
    bool allErrors = false;       // "全てのエラーステータスを対象とする"
    bool exceptErrors = false;    // "トリガーから除外するエラーステータス"
    std::size_t groupIndex = 0;   // into protocol::kTriggerCombinations

    [[nodiscard]] bool On(TriggerItem item) const noexcept { return items[static_cast<std::size_t>(item)]; }
    void Set(TriggerItem item, bool on) noexcept { items[static_cast<std::size_t>(item)] = on; }
    /// The exclude box is shown only while every error status is chosen.
    [[nodiscard]] bool ExceptShown() const noexcept { return allErrors; }
};

/// The controls as the dialog opens on `block`. An endpoint condition that is on turns the
/// data direction condition off; other conflicts are settled when the trigger is on.
[[nodiscard]] TriggerControls DecodeTrigger(const protocol::TriggerBlock& block);

/// Checking `item` unchecks its exclusive partners.
void CheckTriggerItem(TriggerControls& controls, TriggerItem item, bool on) noexcept;

/// The rules of every checked item once, in item order, as when the trigger is switched on:
/// data length wins over data pattern, endpoint over SETUP packet, SETUP packet over function.
void SettleTriggerItems(TriggerControls& controls) noexcept;

/// Byte 68: 0 unless the status condition is on; bit 0 for every error status; 0x10 only with
/// the exclude box checked and shown.
[[nodiscard]] std::uint8_t StatusModeByte(const TriggerControls& controls) noexcept;

/// Which text field a refused value came from.
enum class TriggerField : std::uint8_t { None, DataLength, FunctionValue };

struct TriggerEncoding {
    std::optional<protocol::TriggerBlock> block;  // set when every value was accepted
    std::optional<document::UserMessage> message;
    TriggerField field = TriggerField::None;
};

/// The block "START" hands back: `base` (the block the dialog opened with, with the codes of
/// named list entries chosen since) with every control written in. Nothing is written when a
/// value is refused (message 805 for a transfer length of 0 or 0xFFFFFFFF, 801 for a function
/// code beyond 16 bits). The result is already fit for the driver.
[[nodiscard]] TriggerEncoding EncodeTrigger(const TriggerControls& controls,
                                            const protocol::TriggerBlock& base);

/// The clean-up before the driver lives with the engine, which applies it to every run.
using engine::TriggerBlockForDriver;

/// Message 805.
inline constexpr std::string_view kBadTriggerLengthText = "指定のトリガデータ長は不正です。";
/// Message 801, shown as "%s : %u".
inline constexpr std::string_view kValueOutOfRangeText = "指定した値は範囲外です！";
[[nodiscard]] document::UserMessage ValueOutOfRangeMessage(std::uint32_t value);

}  // namespace tenrec::monitoring
