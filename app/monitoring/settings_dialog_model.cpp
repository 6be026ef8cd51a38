/*
 * Models the settings dialog without drawing it. The constructor derives the check boxes and the
 * CSV text from the input. The setters keep the two CSV boxes exclusive and tie the boot-log box
 * to the DRIVER_START_RUN_LOG bit of the start-run value. Accept turns the state into accepted
 * settings or a refusal message. ApplySettings writes DriverStartRun to the driver's key only when
 * it changed, then copies the options and the CSV limit into the capture info. ParseDialogNumber
 * reads the numbers typed into the dialogs.
 */
#include "app/monitoring/settings_dialog_model.h"

#include <limits>

#include "app/monitoring/settings_driver_key.h"
#include "protocol/registry_values.h"

namespace tenrec::monitoring {
namespace {

// Message 803: the system's text for a size that is not right.
constexpr std::string_view kBadSizeText = "指定したサイズは不正です（正しくないか、範囲外です）";

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::uint32_t> ParseDialogNumber(std::string_view text) noexcept {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    unsigned base = 10;
    // Prefix rules: "0x1F" is hexadecimal 31, "017" is octal 15, and "0" alone is decimal 0. "0x"
    // alone has only two characters, so it takes the octal branch, leaves "x" and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Letters a–f pass the character check in every base, so this line refuses them outside
        // hexadecimal. It also refuses 8 or 9 in octal: "09" gives none.
        if (digit >= base) return std::nullopt;
        value = value * base + digit;
        // The check runs after each digit, so the value is at most 2^32-1 before the next
        // multiplication by at most 16, which still fits the 64-bit accumulator. "0x100000000" is
        // refused at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

SetupPacketOptions OptionsOf(const document::MonitorSettings& settings) noexcept {
    // Any nonzero byte counts as checked.
    return {settings.InferSetupPacket != 0, settings.SetupOnRequest != 0, settings.SenseDataSearch != 0};
}

SettingsDialogInput SettingsInputOf(const document::CaptureInfo& info, std::uint32_t driverStartRun) {
    return {OptionsOf(info.settings.Monitor), driverStartRun, info.csv, info.settings.Monitor.DataLogSize};
}

SettingsDialogModel::SettingsDialogModel(const SettingsDialogInput& input) : m_input(input) {
    m_state.options = input.options;
    m_state.driverStartRun = input.driverStartRun;
    m_state.bootLog = (input.driverStartRun & protocol::DRIVER_START_RUN_LOG) != 0;
    document::CsvDataLimit csv = input.csv;
    // A stored limit equal to the default is shown as the default box, whatever mode was saved
    // with it.
    if (csv.limit == document::kDefaultCsvDataLimit) csv.mode = document::kCsvModeDefault;
    m_state.csvMax = csv.mode == document::kCsvModeDataLogSize;
    m_state.csvDefault = csv.mode == document::kCsvModeDefault;
    // In the maximum mode the number shows the data-log size the limit will take, not the stored
    // limit.
    m_state.csvText = std::to_string(m_state.csvMax ? input.dataLogSize : csv.limit);
}

void SettingsDialogModel::SetCsvDefault(bool checked) {
    m_state.csvDefault = checked;
    // Unchecking changes only this box and leaves the text as it was. Checking clears the maximum
    // box and shows the default number.
    if (!checked) return;
    m_state.csvMax = false;
    m_state.csvText = std::to_string(document::kDefaultCsvDataLimit);
}

void SettingsDialogModel::SetCsvMax(bool checked) {
    m_state.csvMax = checked;
    if (!checked) return;
    m_state.csvDefault = false;
    // The number shows what the limit becomes.
    m_state.csvText = std::to_string(m_input.dataLogSize);
}

void SettingsDialogModel::SetBootLog(bool checked) noexcept {
    m_state.bootLog = checked;
    if (checked) {
        m_state.driverStartRun |= protocol::DRIVER_START_RUN_LOG;
    } else {
        m_state.driverStartRun &= ~protocol::DRIVER_START_RUN_LOG;
    }
}

void SettingsDialogModel::SetupWritten(std::uint8_t logFlags) noexcept {
    constexpr std::uint32_t kFileBits =
        protocol::DRIVER_START_RUN_WRITE_FILE | protocol::DRIVER_START_RUN_DATED_NAME;
    // The time in the name means nothing without the automatic save, so it is stored only with it.
    const bool autoSave = (logFlags & 2) != 0;
    // Example: flags 6 set both file bits, 2 sets only the write-file bit, and 4 alone sets
    // neither.
    const bool timeInName = autoSave && (logFlags & 4) != 0;
    // Every bit other than the two file bits is kept, including the boot-log bit.
    std::uint32_t value = m_state.driverStartRun & ~kFileBits;
    if (autoSave) value |= protocol::DRIVER_START_RUN_WRITE_FILE;
    if (timeInName) value |= protocol::DRIVER_START_RUN_DATED_NAME;
    m_state.driverStartRun = value;
}

std::uint8_t SettingsDialogModel::LogFlags() const noexcept {
    // The dated-name bit wins and reports 4 alone. Otherwise the masked write-file bit is returned
    // as it stands, so the result is that constant's own value or 0.
    if ((m_state.driverStartRun & protocol::DRIVER_START_RUN_DATED_NAME) != 0) return 4;
    return static_cast<std::uint8_t>(m_state.driverStartRun & protocol::DRIVER_START_RUN_WRITE_FILE);
}

SettingsDialogView SettingsDialogModel::View() const noexcept {
    SettingsDialogView view;
    view.csvNumberEnabled = !m_state.csvDefault && !m_state.csvMax;
    // The set-up button stays usable while any start-run bit is set, even with the boot-log box
    // cleared.
    view.setupButtonEnabled = m_state.bootLog || m_state.driverStartRun != 0;
    return view;
}

SettingsAcceptOutcome SettingsDialogModel::Accept() const {
    SettingsAccepted accepted;
    accepted.options = m_state.options;
    accepted.driverStartRun = m_state.driverStartRun;
    // The default box wins over the maximum box if both were ever set. The typed text is read only
    // when neither is set.
    if (m_state.csvDefault) {
        accepted.csv = {document::kCsvModeDefault, document::kDefaultCsvDataLimit};
    } else if (m_state.csvMax) {
        accepted.csv = {document::kCsvModeDataLogSize, m_input.dataLogSize};
    } else {
        // A limit of 0 would quietly export the default; neither it nor a word is a limit.
        const auto limit = ParseDialogNumber(m_state.csvText);
        if (!limit || *limit == 0) {
            document::UserMessage message;
            // The refusal quotes the text as typed, blanks included, so the user sees exactly what
            // was rejected.
            message.text = std::string(kBadSizeText) + " : " + m_state.csvText;
            message.icon = document::MessageIcon::Warning;
            return {std::nullopt, std::move(message)};
        }
        accepted.csv = {document::kCsvModeUser, *limit};
    }
    return {accepted, std::nullopt};
}

SettingsApplied ApplySettings(const SettingsAccepted& accepted, document::CaptureInfo& info,
                              std::uint32_t& knownStartRun, DriverServiceKey& key) {
    SettingsApplied applied;
    // Nothing is written when the value is unchanged, so no restart message appears either.
    if (accepted.driverStartRun != knownStartRun) {
        if (auto failure = WriteDriverStartRunValue(key, accepted.driverStartRun)) {
            // After a failed write, knownStartRun keeps its old value, so the next apply tries the
            // write again. The options and the CSV limit below are stored either way.
            applied.message = std::move(failure);
        } else {
            knownStartRun = accepted.driverStartRun;
            applied.driverStartRunWritten = true;
            applied.message = document::UserMessage{std::string(kRestartText),
                                                    document::MessageIcon::Information,
                                                    document::MessageButtons::Ok,
                                                    {}};
        }
    }
    document::MonitorSettings& monitor = info.settings.Monitor;
    // The comparison covers all three options and runs before they are overwritten.
    applied.optionsChanged = OptionsOf(monitor) != accepted.options;
    monitor.InferSetupPacket = accepted.options.inferSetupPacket ? 1 : 0;
    monitor.SetupOnRequest = accepted.options.setupOnRequest ? 1 : 0;
    monitor.SenseDataSearch = accepted.options.senseDataSearch ? 1 : 0;
    info.csv = accepted.csv;
    return applied;
}

}  // namespace tenrec::monitoring
