#pragma once
// The window's navigation commands: runs the dialogs, the searches, jumps and mark searches of
// the navigation library on the document's list, and shows what they decide: the row selected
// and focused, the message box, the data highlight. Owns the program's SearchState.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <span>

#include "app/document/document_sink.h"
#include "app/frame/command_ids.h"
#include "app/navigation/search_outcome.h"
#include "app/navigation/search_state.h"

class QDialog;
class QWidget;

namespace tenrec::document {
class CTenrecDoc;
}

namespace tenrec::ui {

class PacketListView;
class SearchRunner;

class NavigationCommands : public QObject {
    Q_OBJECT
public:
    /// Shows a message box (the window's presenter).
    using Presenter = std::function<bool(const document::UserMessage&)>;
    /// Runs a modal dialog; QDialog::exec unless tests replace it.
    using DialogRunner = std::function<int(QDialog&)>;

    NavigationCommands(document::CTenrecDoc& doc, PacketListView& list, QWidget& window, Presenter presenter);

    /// Whether `id` is one of the commands run here (the filter is not: see EditFilter).
    [[nodiscard]] static bool Handles(frame::CommandId id) noexcept;

    /// Runs command `id`. The status-pane text it leaves is PendingMessage().
    void Execute(frame::CommandId id);

    /// The filter dialog: true when the user accepted new settings, now in the document's
    /// settings; the caller rebuilds the index.
    bool EditFilter();

    /// The text the last command put into the status bar's message pane (empty: none). The
    /// window puts it there after its own refresh, which would otherwise overwrite it.
    [[nodiscard]] const QString& PendingMessage() const noexcept { return m_message; }

    /// The user selected another row: the next data search starts at the packet's edge.
    void OnSelectionChanged();
    /// An analysis finished: searches run forward again.
    void OnAnalysisDone() noexcept { m_state.direction = navigation::Direction::Next; }
    /// A capture was opened: when it was taken with the data pattern trigger on, that pattern
    /// becomes the data search's pattern.
    void OnCaptureOpened();
    /// The data pattern of a trigger becomes the data search's pattern.
    void SetDataPattern(std::uint8_t length, std::span<const std::uint8_t> pattern);

    [[nodiscard]] navigation::SearchState& State() noexcept { return m_state; }
    /// The bytes the last data search found in the selected packet; cleared by a selection change.
    [[nodiscard]] const std::optional<navigation::DataHighlight>& Highlight() const noexcept {
        return m_highlight;
    }

    void SetPresenter(Presenter presenter) { m_presenter = std::move(presenter); }
    void SetDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }
    /// Runs the walks of the searches and jumps off the window's thread.
    [[nodiscard]] SearchRunner& Runner() noexcept { return *m_runner; }

signals:
    /// A data search found `length` bytes at `offset` of the transfer data of `row`: the data
    /// dump highlights them and turns to its transfer-data page.
    void dataFound(std::uint32_t row, std::uint32_t offset, std::uint32_t length);

private:
    [[nodiscard]] std::int64_t SelectedRow() const;
    [[nodiscard]] bool Live() const;
    /// Runs a search dialog; after "search" the search of the kind it set.
    void SearchWithDialog(QDialog& dialog);
    void SearchLastKind();
    void JumpToPacketNumber();
    void Show(const navigation::SearchOutcome& outcome);
    /// Runs a walk on the worker with the wait cursor, the list frozen meanwhile.
    [[nodiscard]] navigation::SearchOutcome Walk(
        const std::function<navigation::SearchOutcome(const navigation::SearchProgress&)>& job,
        std::uint64_t rowsAhead);
    /// Rows a search in `direction` may visit from the selected row.
    [[nodiscard]] std::uint64_t RowsAhead(navigation::Direction direction) const;

    document::CTenrecDoc& m_doc;
    PacketListView& m_list;
    QWidget& m_window;
    Presenter m_presenter;
    DialogRunner m_runDialog;
    SearchRunner* m_runner = nullptr;
    navigation::SearchState m_state;
    std::optional<navigation::DataHighlight> m_highlight;
    QString m_message;
    bool m_selecting = false;  // a search selects a row: not the user's selection change
};

}  // namespace tenrec::ui
