/*
 * Drives the monitor start dialog without drawing it. Open fills the state from the given settings
 * and, in the Monitor variant, scans the devices and probes the preselected one. SelectDevice
 * turns a probe into a DeviceState, from which ApplyDeviceState and ShowModeBuffer derive the
 * mode, the buffer range and the shown buffer size. Setters edit m_state and the accepted
 * position, except ChooseFunction and ChooseStatus, which also write codes into m_block. Start
 * checks the buffer size, then the position, then the trigger, and builds a MonitorStartChoice
 * from a copy of m_settings, which is never changed after construction.
 */
#include "app/monitoring/start_dialog_model.h"

#include <algorithm>

#include "app/engine/device_scan.h"
#include "app/engine/monitor_run.h"
#include "app/monitoring/start_device_scanner.h"
#include "app/navigation/hex_byte_field.h"
#include "protocol/control_codes.h"

namespace tenrec::monitoring {

namespace {

// Lowest buffer sizes in MB are 4 in the Monitor variant and 1 in the set-up, and positions run
// from 0 to 100 percent.
constexpr std::uint32_t kModeLowMb = 4;
constexpr std::uint32_t kSetupLowMb = 1;
constexpr std::uint8_t kMaxPosition = 100;

// The top of the buffer range is the given limit capped at 4095, but never below the low end:
// limit 8000 with low 4 gives 4095, and limit 2 gives 4, which leaves 4 as the only size.
std::uint32_t HighEnd(std::uint32_t limit, std::uint32_t low) noexcept {
    return std::max(low, std::min(limit, kMaxBufferMb));
}

// Adds the arrow steps to the field's current value in 64 bits, so a negative step from 0 cannot
// wrap, then clamps: "9000" stepped up once in the range 4..1024 gives 1024.
std::uint32_t StepWithin(std::string_view text, int steps, std::uint32_t low, std::uint32_t high) noexcept {
    const std::int64_t value = static_cast<std::int64_t>(navigation::ReadUnsigned(text)) + steps;
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, low, high));
}

}  // namespace

// The warning text is followed by " : ", the size and " MB", so a refused 5000 ends in " : 5000
// MB".
document::UserMessage BadBufferSizeMessage(std::uint32_t megabytes) {
    return {std::string(kBadBufferSizeText) + " : " + std::to_string(megabytes) + " MB",
            document::MessageIcon::Warning,
            document::MessageButtons::Ok,
            {}};
}

// Keeps the last entry whose size is not above `bytes`, which is the largest one because the list
// rises: 100000 gives index 3 (64K), and 10 gives 0.
std::size_t DataLogSizeIndex(std::uint32_t bytes) noexcept {
    std::size_t index = 0;
    for (std::size_t i = 0; i < kDataLogSizeList.size(); ++i) {
        if (kDataLogSizeList[i].bytes <= bytes) index = i;
    }
    return index;
}

// Copies the input; the trigger block is kept as m_block and is decoded into the controls only by
// Open.
StartDialogModel::StartDialogModel(const MonitorStartInput& input, DeviceScanner* scanner)
    : m_input(input), m_scanner(scanner), m_settings(input.settings), m_block(input.settings.Trigger) {
    m_state.variant = input.variant;
    m_state.deviceIndex = input.deviceIndex;
}

void StartDialogModel::Open() {
    m_state.trigger = DecodeTrigger(m_block);
    m_acceptedPosition = m_state.trigger.position;
    m_state.positionText = std::to_string(m_acceptedPosition);
    m_state.freeRun = m_settings.FreeRun == 1;
    m_state.dataLogSizeIndex = DataLogSizeIndex(m_settings.DataLogSize);

    if (m_state.variant == StartDialogVariant::BootLogSetup) {
        m_state.startText = std::string(kSetupStartText);
        // The set-up has no device list, so it counts as a usable device, which enables START and
        // the mode controls, and it always uses driver mode.
        m_state.deviceState = DeviceState::Usable;
        m_state.driverMode = true;
        // Auto-save is checked when either flag is set, because the time in the name belongs to
        // files the driver saves by itself: flags 4 check both boxes, and flags 2 check only
        // auto-save.
        m_state.autoSave = (m_input.logFlags & (kLogFlagAutoSave | kLogFlagTimeInName)) != 0;
        m_state.timeInName = (m_input.logFlags & kLogFlagTimeInName) != 0;
        m_state.logFolder = m_input.logFolder;
        ShowModeBuffer();
        return;
    }
    // Both driver modes, including logging since connection, open with the driver box checked.
    m_state.driverMode = m_settings.MonitorMode == document::kMonitorModeDriver ||
                         m_settings.MonitorMode == document::kMonitorModeDriverBootLog;
    ShowModeBuffer();
    Rescan();
}

void StartDialogModel::Rescan() {
    // Only the Monitor variant lists devices; with no scanner the list is empty, so the state
    // falls to None and START is disabled.
    if (m_state.variant != StartDialogVariant::Monitor) return;
    m_state.devices = m_scanner != nullptr ? m_scanner->Scan() : std::vector<int>{};
    // What the previous list said about its device does not carry over to the new one.
    m_state.loggingDeviceChosen = false;
    m_state.startText = std::string(kStartText);
    m_state.infoLine.clear();
    if (m_state.devices.empty()) {
        m_state.devicePosition = 0;
        m_state.deviceInfo = {};
        m_state.deviceState = DeviceState::None;
        ShowModeBuffer();
        return;
    }
    // Preselects the device number chosen last time when it is still listed, else the first entry.
    const auto found = std::find(m_state.devices.begin(), m_state.devices.end(), m_state.deviceIndex);
    SelectDevice(found == m_state.devices.end() ? 0
                                                : static_cast<std::size_t>(found - m_state.devices.begin()));
}

void StartDialogModel::SelectDevice(std::size_t position) {
    // A position outside the list, or a missing scanner, leaves everything as it was.
    if (position >= m_state.devices.size() || m_scanner == nullptr) return;
    m_state.devicePosition = position;
    m_state.deviceIndex = m_state.devices[position];
    const DeviceProbe probe = m_scanner->Probe(m_state.deviceIndex);
    m_state.deviceInfo = probe.info;
    // Clears what the previous device set before this device's state is judged, so its button text
    // and info line are not left behind.
    m_state.startText = std::string(kStartText);
    m_state.infoLine.clear();
    m_state.loggingDeviceChosen = false;

    DeviceState state = DeviceState::Usable;
    if (!probe.opened) {
        state = DeviceState::Removed;
    } else if (probe.status.size >= sizeof(protocol::MonitorStatus)) {
        const std::uint16_t flags = probe.status.wMonitorFlag;
        // The connection-logging flag wins over the removal flag: with both set, the device is
        // still Logging and only its info line changes to the "maybe removed" text.
        if ((flags & protocol::MONITOR_FLAG_BIT_BOOT_LOG) != 0) {
            state = DeviceState::Logging;
            m_loggingBufferMb = engine::DriverBufferMbOf(probe.status.dwMonitorBufSize);
            m_state.infoLine = std::string((flags & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0
                                               ? engine::kBootLogMaybeRemovedText
                                               : engine::kBootLogRunningText);
        } else if ((flags & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0) {
            state = DeviceState::Removed;
        }
    }
    ApplyDeviceState(state);
}

void StartDialogModel::ApplyDeviceState(DeviceState state) {
    m_state.deviceState = state;
    switch (state) {
        // A logging device can only be ended, so driver mode, one-shot and no trigger are forced,
        // and START becomes the end-logging button.
        case DeviceState::Logging:
            m_state.loggingDeviceChosen = true;
            m_state.driverMode = true;
            m_state.freeRun = false;
            m_state.trigger.triggerOn = false;
            m_state.startText = std::string(kEndLoggingText);
            break;
        // A removed device keeps its mode settings, but its trigger is turned off.
        case DeviceState::Removed:
            m_state.infoLine = std::string(kDeviceUnusableText);
            m_state.trigger.triggerOn = false;
            break;
        case DeviceState::Usable:
        case DeviceState::None:
            break;
    }
    // Refreshes the range and the shown size, because driver mode may just have been forced.
    ShowModeBuffer();
}

std::uint32_t StartDialogModel::ShownBufferMb() const noexcept {
    // The size comes from the unchanged settings, not from typed text, so switching modes replaces
    // a typed size with that mode's saved one.
    if (m_state.loggingDeviceChosen) return m_loggingBufferMb;
    return m_state.driverMode ? m_settings.DriverBufferMB : m_settings.AppBufferMB;
}

void StartDialogModel::ShowModeBuffer() {
    if (m_state.variant == StartDialogVariant::BootLogSetup) {
        // The set-up always uses the driver limit, whatever the mode.
        m_state.bufferLow = kSetupLowMb;
        m_state.bufferHigh = HighEnd(m_input.maxDriverMb, kSetupLowMb);
    } else {
        m_state.bufferLow = kModeLowMb;
        m_state.bufferHigh = HighEnd(m_state.driverMode ? m_input.maxDriverMb : m_input.maxAppMb, kModeLowMb);
    }
    m_state.bufferText = std::to_string(ShownBufferMb());
}

void StartDialogModel::SetDriverMode(bool checked) {
    // The set-up stays in driver mode.
    if (m_state.variant == StartDialogVariant::BootLogSetup) return;
    m_state.driverMode = checked;
    ShowModeBuffer();
}

void StartDialogModel::StepBuffer(int steps) {
    // Any arrow step pulls an out-of-range typed size back into the range.
    m_state.bufferText =
        std::to_string(StepWithin(m_state.bufferText, steps, m_state.bufferLow, m_state.bufferHigh));
}

void StartDialogModel::SetDataLogSizeIndex(std::size_t index) noexcept {
    // Indices past the end are clamped to the last entry, 1024K.
    m_state.dataLogSizeIndex = std::min(index, kDataLogSizeList.size() - 1);
}

void StartDialogModel::SetTriggerOn(bool on) {
    m_state.trigger.triggerOn = on;
    // Only switching the trigger on settles the items; switching it off keeps their choices.
    if (on) SettleTriggerItems(m_state.trigger);
}

std::optional<document::UserMessage> StartDialogModel::SetPositionText(std::string text) {
    const std::uint32_t value = navigation::ReadUnsigned(text);
    // A value above 100 puts the last accepted position back and returns message 801, so "150"
    // typed after 50 shows "50" again; any other text is kept as typed and accepted.
    if (value > kMaxPosition) {
        m_state.positionText = std::to_string(m_acceptedPosition);
        return ValueOutOfRangeMessage(value);
    }
    m_state.positionText = std::move(text);
    m_acceptedPosition = static_cast<std::uint8_t>(value);
    return std::nullopt;
}

void StartDialogModel::StepPosition(int steps) {
    // Steps from the field's text, not from the accepted value, clamped to 0..100: "98" plus 5
    // gives 100, which also becomes the accepted position.
    m_acceptedPosition = static_cast<std::uint8_t>(StepWithin(m_state.positionText, steps, 0, kMaxPosition));
    m_state.positionText = std::to_string(m_acceptedPosition);
}

void StartDialogModel::SetPatternLengthIndex(std::size_t index) noexcept {
    m_state.trigger.patternLengthIndex = std::min(index, kPatternLengthChoices - 1);
}

void StartDialogModel::SetDirectionIndex(std::size_t index) noexcept {
    m_state.trigger.directionIndex = std::min(index, kDirectionChoices.size() - 1);
}

void StartDialogModel::SetGroupIndex(std::size_t index) noexcept {
    m_state.trigger.groupIndex = std::min(index, protocol::kTriggerCombinations.size() - 1);
}

void StartDialogModel::ChooseFunction(std::size_t index) {
    TriggerControls& t = m_state.trigger;
    // Indices past the last named entry mean "other", whose value the user types; a named entry
    // writes its code into m_block at once and shows it in hex, and m_block is what EncodeTrigger
    // later receives.
    t.functionIndex = std::min(index, kOtherFunctionIndex);
    t.functionEditable = t.functionIndex == kOtherFunctionIndex;
    if (t.functionEditable) return;
    m_block.TrgFunction = FunctionChoiceCode(t.functionIndex);
    t.functionText = HexValueText(m_block.TrgFunction);
}

void StartDialogModel::ChooseStatus(std::size_t index) {
    TriggerControls& t = m_state.trigger;
    // Follows the same rule as ChooseFunction, for the status code.
    t.statusIndex = std::min(index, kOtherStatusIndex);
    t.statusEditable = t.statusIndex == kOtherStatusIndex;
    if (t.statusEditable) return;
    m_block.TrgStatus = StatusChoiceCode(t.statusIndex);
    t.statusText = HexValueText(m_block.TrgStatus);
}

void StartDialogModel::SetHexText(HexField field, std::string_view text) {
    TriggerControls& t = m_state.trigger;
    switch (field) {
        case HexField::Pattern:
            navigation::ParseHexBytes(text, t.pattern);
            return;
        case HexField::PatternMask:
            navigation::ParseHexBytes(text, t.patternMask);
            return;
        case HexField::Endpoint:
            // The endpoint is a single byte, parsed through a one-element span over it.
            navigation::ParseHexBytes(text, std::span<std::uint8_t>(&t.endpoint, 1));
            return;
        case HexField::Setup:
            navigation::ParseHexBytes(text, t.setup);
            return;
        case HexField::SetupMask:
            navigation::ParseHexBytes(text, t.setupMask);
            return;
    }
}

std::span<const std::uint8_t> StartDialogModel::HexBytes(HexField field) const noexcept {
    const TriggerControls& t = m_state.trigger;
    switch (field) {
        case HexField::Pattern:
            return t.pattern;
        case HexField::PatternMask:
            return t.patternMask;
        case HexField::Endpoint:
            return {&t.endpoint, 1};
        case HexField::Setup:
            return t.setup;
        case HexField::SetupMask:
            return t.setupMask;
    }
    // Reached only for a value outside HexField.
    return {};
}

StartDialogView StartDialogModel::View() const {
    StartDialogView v;
    const TriggerControls& t = m_state.trigger;
    const bool setup = m_state.variant == StartDialogVariant::BootLogSetup;
    const DeviceState state = m_state.deviceState;
    v.devicePartShown = !setup;
    v.setupPartShown = setup;
    v.targetEnabled = !setup && state != DeviceState::None;
    v.deviceTextsEnabled = state != DeviceState::Removed;
    // START needs a usable or logging device, but the mode controls and the trigger need a usable
    // one, so a logging device's size and mode cannot be changed.
    v.modeControlsEnabled = state == DeviceState::Usable;
    v.startEnabled = state == DeviceState::Usable || state == DeviceState::Logging;
    v.triggerBoxEnabled = state == DeviceState::Usable;
    v.positionEnabled = v.triggerBoxEnabled && t.triggerOn;
    v.triggerPartShown = t.triggerOn;
    // The set-up is Usable from Open, so its mode controls are on while both mode boxes stay off.
    v.driverModeBoxEnabled = v.modeControlsEnabled && !setup;
    v.appModeBoxEnabled = v.modeControlsEnabled && !setup;
    for (std::size_t i = 0; i < kTriggerItemCount; ++i) v.itemInputsEnabled[i] = t.items[i];
    v.errorBoxesEnabled = t.On(TriggerItem::Status);
    v.exceptShown = t.ExceptShown();
    // The status list is off while all errors are chosen without the exception.
    v.statusListEnabled = t.On(TriggerItem::Status) && !(t.allErrors && !t.exceptErrors);
    v.statusValueEditable = v.statusListEnabled && t.statusEditable;
    v.functionValueEditable = t.On(TriggerItem::Function) && t.functionEditable;
    v.timeInNameEnabled = setup && m_state.autoSave;
    v.folderEnabled = setup && m_state.autoSave;
    return v;
}

StartOutcome StartDialogModel::Start() {
    StartOutcome outcome;
    // When START is disabled, as for a removed device or none, the outcome has neither a choice
    // nor a message.
    if (!View().startEnabled) return outcome;
    const bool setup = m_state.variant == StartDialogVariant::BootLogSetup;

    // Every value is checked before anything is handed back.
    std::uint32_t bufferMb = m_loggingBufferMb;
    if (!m_state.loggingDeviceChosen) {
        // A logging device's size is the driver's own and its field cannot be edited.
        bufferMb = navigation::ReadUnsigned(m_state.bufferText);
        // A refused size puts the mode's shown size back and names the buffer field for the focus.
        if (bufferMb < m_state.bufferLow || bufferMb > m_state.bufferHigh) {
            outcome.message = BadBufferSizeMessage(bufferMb);
            outcome.field = StartField::BufferSize;
            m_state.bufferText = std::to_string(ShownBufferMb());
            return outcome;
        }
    }
    // The position is checked only while the trigger is on; otherwise the last accepted position
    // goes into the block.
    if (m_state.trigger.triggerOn) {
        const std::uint32_t position = navigation::ReadUnsigned(m_state.positionText);
        if (position > kMaxPosition) {
            outcome.message = ValueOutOfRangeMessage(position);
            outcome.field = StartField::Position;
            m_state.positionText = std::to_string(m_acceptedPosition);
            return outcome;
        }
        m_acceptedPosition = static_cast<std::uint8_t>(position);
    }
    // The copy carries the accepted position into the encoding and leaves m_state.trigger
    // unchanged.
    TriggerControls controls = m_state.trigger;
    controls.position = m_acceptedPosition;
    const TriggerEncoding trigger = EncodeTrigger(controls, m_block);
    if (!trigger.block) {
        outcome.message = trigger.message;
        // A refused data length names its own field, and any other encoding failure names the
        // function value field; neither text is reset.
        outcome.field =
            trigger.field == TriggerField::DataLength ? StartField::DataLength : StartField::FunctionValue;
        return outcome;
    }

    MonitorStartChoice choice;
    choice.deviceIndex = m_state.deviceIndex;
    choice.devicePath = engine::ControlDevicePath(m_state.deviceIndex);
    choice.loggingDeviceChosen = m_state.loggingDeviceChosen;
    choice.deviceInfo = m_state.deviceInfo;
    document::MonitorSettings& s = choice.settings;
    s = m_settings;
    s.FreeRun = m_state.freeRun ? 1 : 0;
    if (m_state.driverMode) {
        // Choosing a logging device asks for the driver's connection-logging mode, which is how
        // START ends that logging.
        s.MonitorMode =
            m_state.loggingDeviceChosen ? document::kMonitorModeDriverBootLog : document::kMonitorModeDriver;
        // A size within the range is at most 4095, so it fits 16 bits; AppMonitor mirrors the
        // chosen mode.
        s.DriverBufferMB = static_cast<std::uint16_t>(bufferMb);
        s.AppMonitor = 0;
    } else {
        s.MonitorMode = document::kMonitorModeApplication;
        s.AppBufferMB = static_cast<std::uint16_t>(bufferMb);
        s.AppMonitor = 1;
    }
    // Stores the chosen entry's byte count, so index 3 gives 65536.
    s.DataLogSize = kDataLogSizeList[m_state.dataLogSizeIndex].bytes;
    s.Trigger = *trigger.block;
    if (setup) {
        choice.logFolder = m_state.logFolder;
        // The time in the name belongs to files the driver saves by itself.
        choice.logFlags =
            m_state.autoSave
                ? static_cast<std::uint8_t>(kLogFlagAutoSave | (m_state.timeInName ? kLogFlagTimeInName : 0))
                : std::uint8_t{0};
    }
    outcome.choice = std::move(choice);
    return outcome;
}

}  // namespace tenrec::monitoring
