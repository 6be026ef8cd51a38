/*
 * Routes the window's navigation commands. Each builds a DocumentRows view and a SearchContext of
 * the document, runs the matching navigation function on the SearchRunner worker through Walk, and
 * passes the SearchOutcome to Show. Search dialogs write into m_state, and SearchLastKind then
 * searches with what they stored, so dialog searches, repeats and steps all read and update that
 * one state. Show is the only place that selects rows, emits dataFound, sets the status message
 * and calls the presenter. Dialogs run through m_runDialog so they can be replaced.
 */
#include "app/ui/navigation/navigation_commands.h"

#include <QApplication>
#include <QDialog>
#include <algorithm>

#include "app/document/tenrec_doc.h"
#include "app/navigation/capture_defaults.h"
#include "app/navigation/jump_commands.h"
#include "app/navigation/packet_rows.h"
#include "app/navigation/search_engine.h"
#include "app/ui/navigation/filter_dialog.h"
#include "app/ui/navigation/jump_packet_dialog.h"
#include "app/ui/navigation/search_dialogs.h"
#include "app/ui/navigation/search_runner.h"
#include "app/ui/packet_list/packet_list_view.h"

namespace tenrec::ui {
namespace {

using frame::CommandId;
using navigation::Direction;
using navigation::SearchKind;

/// The wait cursor for as long as a search runs.
class WaitCursor {
public:
    // Qt stacks override cursors, so each constructor's push is paired with exactly one pop in the
    // destructor, on every exit from Walk including an exception.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Copying would pop the override cursor twice.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// The QObject parent is the window, so this object is deleted with it.
NavigationCommands::NavigationCommands(document::CTenrecDoc& doc, PacketListView& list, QWidget& window,
                                       Presenter presenter)
    : QObject(&window),
      m_doc(doc),
      m_list(list),
      m_window(window),
      m_presenter(std::move(presenter)),
      m_runDialog([](QDialog& dialog) { return dialog.exec(); }),
      m_runner(new SearchRunner(window)) {}

// EditFilter is called directly and is deliberately absent from this list.
bool NavigationCommands::Handles(frame::CommandId id) noexcept {
    switch (id) {
        case CommandId::SearchData:
        case CommandId::SearchDataLength:
        case CommandId::SearchEndpoint:
        case CommandId::SearchSetupPacket:
        case CommandId::SearchUrbFunction:
        case CommandId::SearchUrbStatus:
        case CommandId::SearchSequenceNo:
        case CommandId::SearchCbwCdb:
        case CommandId::SearchRepeatNext:
        case CommandId::SearchRepeatPrev:
        case CommandId::CbwCswSearchNext:
        case CommandId::CbwCswSearchPrev:
        case CommandId::CswErrorNext:
        case CommandId::CswErrorPrev:
        case CommandId::JumpPacketNumber:
        case CommandId::JumpTrigger:
        case CommandId::JumpCorrespondingPacket:
        case CommandId::JumpCorrespondingCbwCsw:
        case CommandId::MarkSearchNext:
        case CommandId::MarkSearchPrev:
        case CommandId::MarkSearchDialog:
            return true;
        default:
            return false;
    }
}

std::int64_t NavigationCommands::SelectedRow() const {
    const auto row = m_list.SelectedRow();
    // No selected row becomes navigation::kNoRow, which the navigation functions receive as the
    // start.
    return row ? static_cast<std::int64_t>(*row) : navigation::kNoRow;
}

bool NavigationCommands::Live() const {
    return m_doc.Flags().monitoringRunning.load(std::memory_order_acquire);
}

// Counts rows strictly after the selection going Next or strictly before it going Previous,
// clamped to 0..count. For example, with 100 rows and row 10 selected, Next gives 89 and Previous
// gives 10. Walk hands the count to the runner with the job.
std::uint64_t NavigationCommands::RowsAhead(Direction direction) const {
    const std::int64_t selected = SelectedRow();
    const std::int64_t count = m_doc.RowCount();
    const std::int64_t ahead = direction == Direction::Next ? count - (selected + 1) : selected;
    return static_cast<std::uint64_t>(std::clamp<std::int64_t>(ahead, 0, count));
}

navigation::SearchOutcome NavigationCommands::Walk(
    const std::function<navigation::SearchOutcome(const navigation::SearchProgress&)>& job,
    std::uint64_t rowsAhead) {
    WaitCursor wait;
    // The worker reads the document; the list, which reads it too when it paints, waits.
    // Nothing else changes it meanwhile: the window takes no input until the walk ends.
    const bool updates = m_list.updatesEnabled();
    // Restoring the earlier setting rather than true leaves a list that was already frozen still
    // frozen.
    m_list.setUpdatesEnabled(false);
    const navigation::SearchOutcome outcome = m_runner->Run(job, rowsAhead);
    m_list.setUpdatesEnabled(updates);
    return outcome;
}

void NavigationCommands::Execute(frame::CommandId id) {
    m_message.clear();
    // Nothing runs while monitoring is live or the document has no rows; m_message was cleared
    // first, so no stale text is left.
    if (Live() || m_doc.RowCount() == 0) return;
    navigation::DocumentRows rows(m_doc);
    const navigation::SearchContext context = navigation::ContextOf(m_doc, false);
    const std::int64_t selected = SelectedRow();
    // Covers the fixed-kind next/previous searches: StepSearch gets the kind and direction, and
    // RowsAhead of that direction goes to the runner.
    const auto step = [&](SearchKind kind, Direction direction) {
        Show(Walk(
            [&](const navigation::SearchProgress& progress) {
                return navigation::StepSearch(rows, m_state, kind, direction, selected, context, progress);
            },
            RowsAhead(direction)));
    };
    switch (id) {
        case CommandId::SearchData: {
            // Each search dialog edits m_state; SearchWithDialog searches only when the dialog was
            // accepted.
            DlgSearchData dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchDataLength: {
            DlgSearchDataLen dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchEndpoint: {
            // The endpoint dialog also gets the endpoints currently listed, taken from the
            // document's index.
            DlgSearchEndpoint dialog(m_state, m_doc.Index().ListedEndpoints(), &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchSetupPacket: {
            DlgSearchSetup dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchUrbFunction: {
            DlgSearchUrbFunc dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchUrbStatus: {
            DlgSearchUrbStatus dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchSequenceNo: {
            DlgSearchSeqNo dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchCbwCdb: {
            DlgSearchCdb dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::MarkSearchDialog: {
            DlgSearchMark dialog(m_state, &m_window);
            SearchWithDialog(dialog);
            break;
        }
        case CommandId::SearchRepeatNext:
        case CommandId::SearchRepeatPrev: {
            const Direction direction =
                id == CommandId::SearchRepeatNext ? Direction::Next : Direction::Previous;
            // Repeat reads the last search from m_state, so it works only from what an earlier
            // search stored there.
            Show(Walk(
                [&](const navigation::SearchProgress& progress) {
                    return navigation::Repeat(rows, m_state, direction, selected, context, progress);
                },
                RowsAhead(direction)));
            break;
        }
        case CommandId::CbwCswSearchNext:
            step(SearchKind::CbwOrCsw, Direction::Next);
            break;
        case CommandId::CbwCswSearchPrev:
            step(SearchKind::CbwOrCsw, Direction::Previous);
            break;
        case CommandId::CswErrorNext:
            step(SearchKind::CswWithError, Direction::Next);
            break;
        case CommandId::CswErrorPrev:
            step(SearchKind::CswWithError, Direction::Previous);
            break;
        case CommandId::MarkSearchNext:
            step(SearchKind::Mark, Direction::Next);
            break;
        case CommandId::MarkSearchPrev:
            step(SearchKind::Mark, Direction::Previous);
            break;
        case CommandId::JumpPacketNumber:
            JumpToPacketNumber();
            break;
        case CommandId::JumpTrigger:
            // These jumps take no direction, so the whole row count goes to the runner instead of
            // RowsAhead.
            Show(Walk(
                [&](const navigation::SearchProgress& progress) {
                    return navigation::JumpToTrigger(rows, selected, context, progress);
                },
                m_doc.RowCount()));
            break;
        case CommandId::JumpCorrespondingPacket:
            Show(Walk(
                [&](const navigation::SearchProgress& progress) {
                    return navigation::JumpToCorrespondingPacket(rows, m_state, selected, context, progress);
                },
                m_doc.RowCount()));
            break;
        case CommandId::JumpCorrespondingCbwCsw:
            Show(Walk(
                [&](const navigation::SearchProgress& progress) {
                    return navigation::JumpToCorrespondingWrapper(rows, m_state, selected, context, progress);
                },
                m_doc.RowCount()));
            break;
        default:
            break;
    }
}

void NavigationCommands::SearchWithDialog(QDialog& dialog) {
    // Anything but Accepted ends here without a search.
    if (m_runDialog(dialog) != QDialog::Accepted) return;
    SearchLastKind();
}

void NavigationCommands::SearchLastKind() {
    navigation::DocumentRows rows(m_doc);
    // Unlike Execute, the context here is built with the current Live() value.
    const navigation::SearchContext context = navigation::ContextOf(m_doc, Live());
    const std::int64_t selected = SelectedRow();
    Show(Walk(
        [&](const navigation::SearchProgress& progress) {
            return navigation::Search(rows, m_state, m_state.lastKind, selected, context, progress);
        },
        RowsAhead(m_state.direction)));
}

void NavigationCommands::JumpToPacketNumber() {
    navigation::DocumentRows rows(m_doc);
    const navigation::SearchContext context = navigation::ContextOf(m_doc, false);
    // No listed range means no dialog and no message.
    const auto range = navigation::ListedPacketRange(rows, context);
    if (!range) return;
    DlgJumpPacket dialog(range->first, range->last, &m_window);
    if (m_runDialog(dialog) != QDialog::Accepted) return;
    // This jump is a single lookup run directly, not through Walk, so there is no worker and no
    // wait cursor. The selection is read again after the dialog closes.
    Show(navigation::JumpToPacketNumber(rows, dialog.Target(), SelectedRow(), context));
}

bool NavigationCommands::EditFilter() {
    // The document's settings are overwritten with dialog.Accepted() only on acceptance;
    // cancelling returns false before any assignment.
    document::FilterSettings& settings = m_doc.MutableInfo().settings.Filter;
    DlgFilter dialog(settings, m_doc.Index().ValidCount(), m_doc.Index().AllEndpoints(), &m_window);
    if (m_runDialog(dialog) != QDialog::Accepted) return false;
    settings = dialog.Accepted();
    return true;
}

void NavigationCommands::OnSelectionChanged() {
    // A row selected by Show itself must not reset the data search state Show has just set.
    if (m_selecting) return;
    // A dataOffset of -1 and no highlight mean the next data search starts afresh in the newly
    // selected packet.
    m_state.dataOffset = -1;
    m_highlight.reset();
}

void NavigationCommands::OnCaptureOpened() {
    // Captures without a data file leave the search state unchanged.
    if (m_doc.HasDataFile()) navigation::ApplyCaptureDefaults(m_state, m_doc.Info());
}

void NavigationCommands::SetDataPattern(std::uint8_t length, std::span<const std::uint8_t> pattern) {
    // The length is clamped to 1..16, so 0 becomes 1 and 20 becomes 16. At most the state's
    // pattern size is copied, and bytes past the given span keep their old values.
    m_state.dataLength = std::clamp<std::uint8_t>(length, 1, 16);
    std::copy_n(pattern.begin(), std::min(pattern.size(), m_state.dataPattern.size()),
                m_state.dataPattern.begin());
}

void NavigationCommands::Show(const navigation::SearchOutcome& outcome) {
    // An inert outcome changes nothing, not even the message left cleared by Execute.
    if (outcome.result == navigation::SearchResult::Inert) return;
    const std::int64_t before = SelectedRow();
    // Landing on another row without a data find is a selection change like the user's.
    if (navigation::FollowOutcome(m_state, before, outcome) != before && !outcome.highlight)
        m_highlight.reset();
    if (outcome.row) {
        // m_selecting is set around SelectRow, so an OnSelectionChanged call made during the
        // selection returns early.
        m_selecting = true;
        static_cast<void>(m_list.SelectRow(*outcome.row));
        m_selecting = false;
        // Focus goes to the list so keyboard navigation continues from the found row.
        m_list.setFocus(Qt::OtherFocusReason);
    }
    // A highlight without a row is neither stored nor signalled.
    if (outcome.highlight && outcome.row) {
        m_highlight = outcome.highlight;
        emit dataFound(*outcome.row, outcome.highlight->offset, outcome.highlight->length);
    }
    // The message text is stored even when it is empty; the window shows it after its own refresh.
    const std::string_view text = navigation::NavigationMessageText(outcome.message);
    m_message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // A message box appears only when the outcome asks for one and a presenter is set; the
    // presenter's return value is ignored.
    if (outcome.messageBox && m_presenter) {
        static_cast<void>(m_presenter(document::UserMessage{
            std::string(text), document::MessageIcon::Information, document::MessageButtons::Ok, {}}));
    }
}

}  // namespace tenrec::ui
