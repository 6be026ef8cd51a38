#pragma once
// How the document reaches the main window without touching it: posted messages with the
// main window's message numbers, status texts, titles and message boxes. The GUI implements
// the sink with queued events; the CLI and the tests implement it directly.

#include <cstdint>
#include <string>
#include <string_view>

namespace tenrec::document {

/// The main window's application messages, with their numbers.
enum class AppMessage : std::uint32_t {
    WM_APP_PROGRESS = 0x80C9,        // wParam kProgress*, lParam range or position
    WM_APP_ANALYSIS_DONE = 0x80D2,   // lParam the analysis result code
    WM_APP_MONITOR_DONE = 0x80D4,    // lParam the run's mStatus
    WM_APP_STATUS_TEXT = 0x80E8,     // posted through PostStatusText
    WM_APP_STATUS_REFRESH = 0x80EF,  // rebuild the idle status text
};

/// wParam values of WM_APP_PROGRESS.
inline constexpr std::uintptr_t kProgressReset = 10;        // range 100, position 0
inline constexpr std::uintptr_t kProgressSetRange = 12;     // range = lParam
inline constexpr std::uintptr_t kProgressSetPosition = 14;  // position = lParam

/// A COLORREF: 0x00BBGGRR.
[[nodiscard]] constexpr std::uint32_t Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16);
}

enum class MessageIcon { None, Information, Warning, Error };

enum class MessageButtons {
    Ok,
    YesNoDefaultNo,
};

/// A message box the document wants shown.
struct UserMessage {
    std::string text;
    MessageIcon icon = MessageIcon::None;
    MessageButtons buttons = MessageButtons::Ok;
    std::string title;         // empty: the application's title
    bool systemModal = false;  // on top of every window, not only the application's

    friend bool operator==(const UserMessage&, const UserMessage&) = default;
};

/// The main window as the document sees it.
class DocumentSink {
public:
    virtual ~DocumentSink() = default;

    /// Posts `message` to the main window; called from any thread. False when the window's
    /// queue is full (the caller retries every 20 ms).
    [[nodiscard]] virtual bool Post(AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) = 0;

    /// Posts WM_APP_STATUS_TEXT: `text` (a constant, valid for the program's life) in `colour`.
    [[nodiscard]] virtual bool PostStatusText(std::string_view text, std::uint32_t colour) = 0;

    /// Shows a message box. Called on the main thread, except the index-file failure of an
    /// analysis, which comes from the analysis thread.
    virtual void ShowMessage(const UserMessage& message) = 0;

    /// Sets the main window's title. Main thread.
    virtual void SetTitle(std::string_view title) { static_cast<void>(title); }

    /// Resets the list, the detail panes and the views before the document changes. Main thread.
    virtual void ResetViews() {}

    /// Hides the information and data panes (the first empty document). Main thread.
    virtual void HideDetailPanes() {}
};

}  // namespace tenrec::document
