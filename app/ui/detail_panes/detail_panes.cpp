/*
 * Connects one document to an InformationPane and a DataPane. The constructor hands both dumps
 * callbacks that read the document and routes the monitor tree's edit signals to the comment
 * methods. ResetPanes empties everything; ShowSelection copies the selected record and fills the
 * dumps, trees and optional tabs as the packet's route says. SetComment writes the document and
 * rebuilds the monitor tree. The pane pointers go null once Qt destroys the panes, so the other
 * methods expect the panes alive.
 */
#include "app/ui/detail_panes/detail_panes.h"

#include <QTabWidget>
#include <algorithm>
#include <memory>

#include "app/detail_panes/cbw_csw_info.h"
#include "app/detail_panes/comment_text.h"
#include "app/detail_panes/monitor_info.h"
#include "app/detail_panes/pane_inputs.h"
#include "app/detail_panes/pane_routing.h"
#include "app/detail_panes/record_copy.h"
#include "app/detail_panes/urb_info.h"
#include "app/document/output_guard.h"
#include "app/document/tenrec_doc.h"
#include "app/ui/detail_panes/dlg_comment.h"
#include "app/ui/detail_panes/dump_view.h"
#include "app/ui/detail_panes/information_pane.h"
#include "app/ui/detail_panes/iso_packet_view.h"
#include "app/ui/detail_panes/property_tree_widget.h"

namespace tenrec::ui {

DetailPanes::DetailPanes(document::CTenrecDoc& doc, QObject* parent)
    : QObject(parent), m_doc(doc), m_information(new InformationPane), m_data(new DataPane) {
    // Both lambdas ask the document at each call, so the dumps see the current protected files and
    // monitoring state rather than those at construction.
    const auto protectedFiles = [this] { return document::ProtectedFilesOf(m_doc); };
    const auto live = [this] { return m_doc.Flags().monitoringRunning.load(); };
    for (DumpView* dump : {&m_data->UrbDump(), &m_data->DataDump()}) {
        dump->SetProtectedFiles(protectedFiles);
        dump->SetLive(live);
    }
    PropertyTreeWidget& monitor = m_information->MonitorInfo();
    // Queued, so the modal comment dialog opens from the event loop after the tree widget's signal
    // has returned.
    connect(&monitor, &PropertyTreeWidget::editRequested, this, &DetailPanes::EditComment,
            Qt::QueuedConnection);
    // Queued: the edit ends inside the editor's own signal, and storing it rebuilds the grid.
    connect(
        &monitor, &PropertyTreeWidget::valueEdited, this,
        [this](const QString& text) {
            SetComment(detail_panes::CommentFromEditorText(text.toStdU16String()));
        },
        Qt::QueuedConnection);
    // The docks own the panes once they hold them; until then this object does.
    connect(m_information, &QObject::destroyed, this, [this] { m_information = nullptr; });
    connect(m_data, &QObject::destroyed, this, [this] { m_data = nullptr; });
}

// Deletes only a pane that is still alive and still has no parent; a docked pane is deleted by its
// Qt parent.
DetailPanes::~DetailPanes() {
    if (m_information != nullptr && m_information->parent() == nullptr) delete m_information;
    if (m_data != nullptr && m_data->parent() == nullptr) delete m_data;
}

void DetailPanes::ResetPanes(bool show) {
    m_data->UrbDump().Clear();
    m_data->DataDump().Clear();
    m_information->UrbInfo().Clear();
    m_information->CbwCswInfo().Clear();
    m_information->IsoPackets().Clear();
    m_information->MonitorInfo().Clear();
    m_information->SetTabShown(InformationPane::CbwCswInfoTab, false);
    m_information->SetTabShown(InformationPane::IsoPacketInfoTab, false);
    if (show) ShowMonitorInfo();
}

void DetailPanes::ShowMonitorInfo() {
    m_information->MonitorInfo().SetTree(detail_panes::BuildMonitorInfo(m_doc.Info()));
}

void DetailPanes::ShowSelection(std::span<const std::uint8_t> record, std::uint32_t listIndex,
                                std::uint32_t packetNumber) {
    // Returns before copying anything, so the panes keep what they showed.
    if (m_doc.Flags().monitoringRunning.load() || record.empty()) return;
    const document::CaptureInfo& info = m_doc.Info();
    // The copy is allowed at least the document's largest record size, even when the limit derived
    // from DataLogSize is smaller.
    const std::size_t limit = std::max<std::size_t>(
        detail_panes::RecordCopyLimit(info.settings.Monitor.DataLogSize), info.maxRecordSize);
    // One shared copy serves both dumps and the ISO view, so the caller's span need not outlive
    // this call.
    ShownRecord shown{std::make_shared<const detail_panes::RecordCopy>(record, limit), listIndex,
                      packetNumber};
    const decode::RecordView* view = shown.View();
    // An unusable record here, or a route below that hides the packet, leaves every pane as it
    // was.
    if (view == nullptr) return;
    const decode::UrbLayout layout = detail_panes::LayoutOf(info);
    const detail_panes::PaneRoute route =
        detail_panes::RoutePacket(*view, detail_panes::DeviceOf(info), layout);
    if (!route.show) return;

    m_data->UrbDump().ShowPacket(shown);
    m_data->DataDump().ShowPacket(shown);

    m_information->UrbInfo().SetTree(
        detail_panes::BuildUrbInfo(*view, packetNumber, detail_panes::UrbInfoOptionsOf(info)));
    if (route.isoTab) m_information->IsoPackets().ShowPacket(shown, layout);
    // The ISO tab is filled only when the route asks and is shown or hidden to match, so an
    // earlier packet's ISO table is not left visible.
    m_information->SetTabShown(InformationPane::IsoPacketInfoTab, route.isoTab);
    switch (route.cbwCsw) {
        case detail_panes::CbwCswAction::Hide:
            m_information->SetTabShown(InformationPane::CbwCswInfoTab, false);
            break;
        case detail_panes::CbwCswAction::Fill: {
            m_information->SetTabShown(InformationPane::CbwCswInfoTab, true);
            // BuildCbwCswInfo calls this when it needs sense data; the captured listIndex lets the
            // document search from this packet's list position.
            const detail_panes::SenseLookup lookup = [this, listIndex](std::uint32_t maxLength) {
                return m_doc.FindSenseData(listIndex, maxLength);
            };
            m_information->CbwCswInfo().SetTree(detail_panes::BuildCbwCswInfo(
                *view, packetNumber, detail_panes::SenseDataSearchOf(info), lookup));
            break;
        }
        // The tab stays visible, but its content is greyed.
        case detail_panes::CbwCswAction::Grey:
            m_information->SetTabShown(InformationPane::CbwCswInfoTab, true);
            m_information->CbwCswInfo().GreyAll();
            break;
    }
}

void DetailPanes::HighlightData(std::uint32_t offset, std::uint32_t length) {
    m_data->DataDump().HighlightBytes(offset, length);
    // The transfer-data tab is brought forward so the highlight can be seen.
    m_data->Tabs().setCurrentIndex(DataPane::XferDataTab);
}

void DetailPanes::EditComment() {
    DlgComment dialog(m_doc.Info().comment, m_information);
    if (dialog.exec() != QDialog::Accepted) return;
    SetComment(dialog.Comment());
}

void DetailPanes::SetComment(const std::u16string& comment) {
    // An unchanged comment neither marks the document modified nor emits commentChanged.
    if (comment == m_doc.Info().comment) return;
    m_doc.MutableInfo().comment = comment;
    m_doc.SetModified();
    ShowMonitorInfo();
    emit commentChanged();
}

}  // namespace tenrec::ui
