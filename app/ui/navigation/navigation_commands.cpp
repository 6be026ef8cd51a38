#include "app/ui/navigation/navigation_commands.h"

#include <QApplication>
#include <QDialog>
#include <algorithm>

#include "app/document/tenrec_doc.h"
#include "app/navigation/jump_commands.h"
#include "app/navigation/packet_rows.h"
#include "app/navigation/search_engine.h"
#include "app/ui/navigation/filter_dialog.h"
#include "app/ui/navigation/jump_packet_dialog.h"
#include "app/ui/navigation/search_dialogs.h"
#include "app/ui/packet_list/packet_list_view.h"

namespace tenrec::ui {
namespace {

using frame::CommandId;
using navigation::Direction;
using navigation::SearchKind;

/// The wait cursor for as long as a search runs.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

NavigationCommands::NavigationCommands(document::CTenrecDoc& doc, PacketListView& list, QWidget& window,
                                       Presenter presenter)
    : QObject(&window),
      m_doc(doc),
      m_list(list),
      m_window(window),
      m_presenter(std::move(presenter)),
      m_runDialog([](QDialog& dialog) { return dialog.exec(); }) {}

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
    return row ? static_cast<std::int64_t>(*row) : navigation::kNoRow;
}

bool NavigationCommands::Live() const {
    return m_doc.Flags().monitoringRunning.load(std::memory_order_acquire);
}

navigation::SearchProgress NavigationCommands::Progress() const {
    // Searches run on the window's thread, as the list may not change under them; the rates
    // of the engine keep even a miss over millions of rows to a moment, so no events are
    // processed in between.
    return {};
}

void NavigationCommands::Execute(frame::CommandId id) {
    m_message.clear();
    if (Live() || m_doc.RowCount() == 0) return;
    navigation::DocumentRows rows(m_doc);
    const navigation::SearchContext context = navigation::ContextOf(m_doc, false);
    const auto step = [&](SearchKind kind, Direction direction) {
        WaitCursor wait;
        Show(navigation::StepSearch(rows, m_state, kind, direction, SelectedRow(), context, Progress()));
    };
    switch (id) {
        case CommandId::SearchData: {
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
            WaitCursor wait;
            Show(navigation::Repeat(rows, m_state,
                                    id == CommandId::SearchRepeatNext ? Direction::Next : Direction::Previous,
                                    SelectedRow(), context, Progress()));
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
        case CommandId::JumpTrigger: {
            WaitCursor wait;
            Show(navigation::JumpToTrigger(rows, SelectedRow(), context, Progress()));
            break;
        }
        case CommandId::JumpCorrespondingPacket: {
            WaitCursor wait;
            Show(navigation::JumpToCorrespondingPacket(rows, m_state, SelectedRow(), context, Progress()));
            break;
        }
        case CommandId::JumpCorrespondingCbwCsw: {
            WaitCursor wait;
            Show(navigation::JumpToCorrespondingWrapper(rows, m_state, SelectedRow(), context, Progress()));
            break;
        }
        default:
            break;
    }
}

void NavigationCommands::SearchWithDialog(QDialog& dialog) {
    if (m_runDialog(dialog) != QDialog::Accepted) return;
    SearchLastKind();
}

void NavigationCommands::SearchLastKind() {
    navigation::DocumentRows rows(m_doc);
    WaitCursor wait;
    Show(navigation::Search(rows, m_state, m_state.lastKind, SelectedRow(),
                            navigation::ContextOf(m_doc, Live()), Progress()));
}

void NavigationCommands::JumpToPacketNumber() {
    navigation::DocumentRows rows(m_doc);
    const navigation::SearchContext context = navigation::ContextOf(m_doc, false);
    const auto range = navigation::ListedPacketRange(rows, context);
    if (!range) return;
    DlgJumpPacket dialog(range->first, range->last, &m_window);
    if (m_runDialog(dialog) != QDialog::Accepted) return;
    Show(navigation::JumpToPacketNumber(rows, dialog.Target(), SelectedRow(), context));
}

bool NavigationCommands::EditFilter() {
    document::FilterSettings& settings = m_doc.MutableInfo().settings.Filter;
    DlgFilter dialog(settings, m_doc.Index().ValidCount(), m_doc.Index().AllEndpoints(), &m_window);
    if (m_runDialog(dialog) != QDialog::Accepted) return false;
    settings = dialog.Accepted();
    return true;
}

void NavigationCommands::OnSelectionChanged() {
    if (m_selecting) return;
    m_state.dataOffset = -1;
    m_highlight.reset();
}

void NavigationCommands::SetDataPattern(std::uint8_t length, std::span<const std::uint8_t> pattern) {
    m_state.dataLength = std::clamp<std::uint8_t>(length, 1, 16);
    std::copy_n(pattern.begin(), std::min(pattern.size(), m_state.dataPattern.size()),
                m_state.dataPattern.begin());
}

void NavigationCommands::Show(const navigation::SearchOutcome& outcome) {
    if (outcome.result == navigation::SearchResult::Inert) return;
    if (outcome.row) {
        m_selecting = true;
        static_cast<void>(m_list.SelectRow(*outcome.row));
        m_selecting = false;
        m_list.setFocus(Qt::OtherFocusReason);
    }
    if (outcome.highlight && outcome.row) {
        m_highlight = outcome.highlight;
        emit dataFound(*outcome.row, outcome.highlight->offset, outcome.highlight->length);
    }
    const std::string_view text = navigation::NavigationMessageText(outcome.message);
    m_message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (outcome.messageBox && m_presenter) {
        static_cast<void>(m_presenter(document::UserMessage{
            std::string(text), document::MessageIcon::Information, document::MessageButtons::Ok, {}}));
    }
}

}  // namespace tenrec::ui
