#pragma once
// The 72-byte trigger description. It travels unchanged between the monitor
// settings, capture file headers, IOCTL_ZEB_SET_APP_TRIGGER and the registry value
// "TriggerSetting". Group A: transfer conditions; B: setup packet; C: function and status.

#include <array>
#include <cstddef>
#include <cstdint>

namespace tenrec::protocol {

#pragma pack(push, 1)
struct TriggerBlock {
    std::uint8_t TrgDetected;                 // driver's trigger-detected state; callers pass 0
    std::uint8_t TrgControl;                  // bit 0 on; bits 4-6 group combination (TRG_COMBINE_*)
    std::uint8_t TrgPosition;                 // percent of the size limit still captured after the trigger
    std::uint8_t TrgLengthOn;                 // A
    std::uint32_t TrgLength;                  // A
    std::uint8_t TrgPatternOn;                // A
    std::uint8_t TrgPatternLength;            // A: 1..16
    std::array<std::uint8_t, 16> TrgPattern;  // A
    std::array<std::uint8_t, 16> TrgPatternMask;  // A: data AND mask == pattern
    std::uint8_t TrgDirection;                    // A: 1 IN, 2 OUT, 3 both, 0 none
    std::uint8_t TrgEndpointOn;                   // A
    std::uint8_t TrgEndpoint;                     // A
    std::uint8_t TrgSetupOn;                      // B
    std::array<std::uint8_t, 8> TrgSetup;         // B
    std::array<std::uint8_t, 8> TrgSetupMask;     // B
    std::uint8_t TrgSetupOptions;                 // B: TRG_SETUP_OPT_*
    std::uint8_t TrgStatusOn;                     // C
    std::uint32_t TrgStatus;                      // C: USBD status
    std::uint8_t TrgStatusMode;                   // C: TRG_STATUS_MODE_*
    std::uint8_t TrgFunctionOn;                   // C
    std::uint16_t TrgFunction;                    // C: URB function code
};
#pragma pack(pop)

static_assert(sizeof(TriggerBlock) == 72);
static_assert(offsetof(TriggerBlock, TrgControl) == 1);
static_assert(offsetof(TriggerBlock, TrgPosition) == 2);
static_assert(offsetof(TriggerBlock, TrgLengthOn) == 3);
static_assert(offsetof(TriggerBlock, TrgLength) == 4);
static_assert(offsetof(TriggerBlock, TrgPatternOn) == 8);
static_assert(offsetof(TriggerBlock, TrgPatternLength) == 9);
static_assert(offsetof(TriggerBlock, TrgPattern) == 10);
static_assert(offsetof(TriggerBlock, TrgPatternMask) == 26);
static_assert(offsetof(TriggerBlock, TrgDirection) == 42);
static_assert(offsetof(TriggerBlock, TrgEndpointOn) == 43);
static_assert(offsetof(TriggerBlock, TrgEndpoint) == 44);
static_assert(offsetof(TriggerBlock, TrgSetupOn) == 45);
static_assert(offsetof(TriggerBlock, TrgSetup) == 46);
static_assert(offsetof(TriggerBlock, TrgSetupMask) == 54);
static_assert(offsetof(TriggerBlock, TrgSetupOptions) == 62);
static_assert(offsetof(TriggerBlock, TrgStatusOn) == 63);
static_assert(offsetof(TriggerBlock, TrgStatus) == 64);
static_assert(offsetof(TriggerBlock, TrgStatusMode) == 68);
static_assert(offsetof(TriggerBlock, TrgFunctionOn) == 69);
static_assert(offsetof(TriggerBlock, TrgFunction) == 70);

inline constexpr std::size_t kTriggerBlockSize = sizeof(TriggerBlock);

inline constexpr std::uint8_t TRG_CONTROL_ON = 0x01;
inline constexpr std::uint8_t TRG_COMBINE_MASK = 0x70;
inline constexpr std::uint8_t TRG_COMBINE_A_OR_B_OR_C = 0x00;
inline constexpr std::uint8_t TRG_COMBINE_AB_OR_C = 0x10;
inline constexpr std::uint8_t TRG_COMBINE_BC_OR_A = 0x20;
inline constexpr std::uint8_t TRG_COMBINE_AC_OR_B = 0x30;
inline constexpr std::uint8_t TRG_COMBINE_A_AND_B_AND_C = 0x40;

inline constexpr std::uint8_t TRG_DIRECTION_IN = 0x01;
inline constexpr std::uint8_t TRG_DIRECTION_OUT = 0x02;

inline constexpr std::uint8_t TRG_SETUP_OPT_DERIVED = 0x02;     // also match derived setup packets
inline constexpr std::uint8_t TRG_SETUP_OPT_ON_REQUEST = 0x04;  // also evaluate at submission

inline constexpr std::uint8_t TRG_STATUS_MODE_ANY_ERROR = 0x01;
inline constexpr std::uint8_t TRG_STATUS_MODE_EXCEPT = 0x10;  // with ANY_ERROR: except TrgStatus

/// The application's block at every program start: trigger off, full masks,
/// TrgLength 1 and TrgPatternLength 1, every other byte 0.
[[nodiscard]] constexpr TriggerBlock DefaultTriggerBlock() noexcept {
    TriggerBlock b{};
    b.TrgLength = 1;
    b.TrgPatternLength = 1;
    b.TrgPatternMask.fill(0xFF);
    b.TrgSetupMask.fill(0xFF);
    return b;
}

/// The five group combinations as the monitor start dialog offers them, by TrgControl bits 4-6.
struct TriggerCombination {
    std::uint8_t bits;
    const char* text;
};
inline constexpr std::array<TriggerCombination, 5> kTriggerCombinations{{
    {TRG_COMBINE_A_OR_B_OR_C, "Group[A]  <or>  Group[B],  <or>  Group[C]"},
    {TRG_COMBINE_AB_OR_C, "Group[A]  <and>  Group[B],  <or>  Group[C]"},
    {TRG_COMBINE_BC_OR_A, "Group[B]  <and>  Group[C],  <or>  Group[A]"},
    {TRG_COMBINE_AC_OR_B, "Group[A]  <and>  Group[C],  <or>  Group[B]"},
    {TRG_COMBINE_A_AND_B_AND_C, "Group[A]  <and>  Group[B],  <and>  Group[C]"},
}};

}  // namespace tenrec::protocol
