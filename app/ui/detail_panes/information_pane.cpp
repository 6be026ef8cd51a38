/*
 * Builds the contents of two docks out of bottom-tab widgets. InformationPane holds four tabs and
 * hides the CBW/CSW and ISO tabs until a caller shows them through SetTabShown. DataPane holds the
 * URB and transfer-data dumps. Both use MakeTabs, which gives the owner a margin-free layout
 * filled by one tab widget. MissingWidth compares the widest dump row with the viewport of the
 * front tab, so a caller can tell how much to widen the dock.
 */
#include "app/ui/detail_panes/information_pane.h"

#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/ui/detail_panes/dump_view.h"
#include "app/ui/detail_panes/iso_packet_view.h"
#include "app/ui/detail_panes/property_tree_widget.h"

namespace tenrec::ui {

namespace {

// Runs inside the member initializer list, before the tab pages are created; the pages can take
// m_tabs as their parent only because m_tabs is declared before them.
QTabWidget* MakeTabs(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tabs = new QTabWidget(owner);
    tabs->setTabPosition(QTabWidget::South);
    tabs->setTabsClosable(false);
    tabs->setDocumentMode(false);
    layout->addWidget(tabs);
    return tabs;
}

}  // namespace

InformationPane::InformationPane(QWidget* parent)
    : QWidget(parent),
      m_tabs(MakeTabs(this)),
      m_monitorInfo(new PropertyTreeWidget(true, 110, m_tabs)),
      m_urbInfo(new PropertyTreeWidget(true, 100, m_tabs)),
      m_cbwCswInfo(new PropertyTreeWidget(false, 110, m_tabs)),
      m_isoPackets(new IsoPacketView(m_tabs)) {
    setObjectName(QStringLiteral("InformationPane"));
    m_tabs->addTab(m_monitorInfo, QStringLiteral("Monitor Info"));
    m_tabs->addTab(m_urbInfo, QStringLiteral("URB Info"));
    m_tabs->addTab(m_cbwCswInfo, QStringLiteral("CBW/CSW Info"));
    m_tabs->addTab(m_isoPackets, QStringLiteral("ISO Packet Info"));
    // Tab indexes equal the Tab enum values because the pages are added in enum order; hiding a
    // tab keeps its index.
    SetTabShown(CbwCswInfoTab, false);
    SetTabShown(IsoPacketInfoTab, false);
}

void InformationPane::SetTabShown(Tab tab, bool shown) {
    // Nothing to do when the visibility already matches, so the current tab is left alone.
    if (m_tabs->isTabVisible(tab) == shown) return;
    // Showing a tab must not bring it to the front; hiding the front tab moves to another.
    QWidget* front = m_tabs->currentWidget();
    m_tabs->setTabVisible(tab, shown);
    // Example: URB Info is in front and the CBW/CSW tab is shown, so URB Info is put back in
    // front. If the tab just hidden was the front one, its index is no longer visible and
    // QTabWidget's own choice of tab stands.
    if (front != nullptr && m_tabs->isTabVisible(m_tabs->indexOf(front))) m_tabs->setCurrentWidget(front);
}

bool InformationPane::IsTabShown(Tab tab) const { return m_tabs->isTabVisible(tab); }

DataPane::DataPane(QWidget* parent)
    : QWidget(parent),
      m_tabs(MakeTabs(this)),
      m_urbDump(new DumpView(detail_panes::DumpKind::Urb, m_tabs)),
      m_dataDump(new DumpView(detail_panes::DumpKind::Data, m_tabs)) {
    setObjectName(QStringLiteral("DataPane"));
    m_urbDump->setObjectName(QStringLiteral("UrbDump"));
    m_dataDump->setObjectName(QStringLiteral("DataDump"));
    m_tabs->addTab(m_urbDump, QStringLiteral("URB"));
    m_tabs->addTab(m_dataDump, QStringLiteral("XFER DATA"));
}

int DataPane::MissingWidth() const {
    // Only the tab in front has been laid out; both dumps get the same room.
    const auto* shown = qobject_cast<const DumpView*>(m_tabs->currentWidget());
    if (shown == nullptr) return 0;
    // Example: rows 620 and 540 wide with a 500-pixel viewport give 120; a 700-pixel viewport
    // gives 0.
    const int widest = std::max(m_urbDump->RowWidth(), m_dataDump->RowWidth());
    return std::max(0, widest - shown->viewport()->width());
}

}  // namespace tenrec::ui
