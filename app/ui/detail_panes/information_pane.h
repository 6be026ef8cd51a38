#pragma once
// The "Information" dock's content: tabs at the bottom for the monitor information, the URB
// information, the CBW/CSW information and the isochronous list. The last two tabs show only
// while a packet they apply to is selected.
#include <QWidget>

class QTabWidget;

namespace tenrec::ui {

class IsoPacketView;
class PropertyTreeWidget;

class InformationPane : public QWidget {
    Q_OBJECT
public:
    enum Tab : int { MonitorInfoTab = 0, UrbInfoTab = 1, CbwCswInfoTab = 2, IsoPacketInfoTab = 3 };

    explicit InformationPane(QWidget* parent = nullptr);

    [[nodiscard]] QTabWidget& Tabs() noexcept { return *m_tabs; }
    [[nodiscard]] PropertyTreeWidget& MonitorInfo() noexcept { return *m_monitorInfo; }
    [[nodiscard]] PropertyTreeWidget& UrbInfo() noexcept { return *m_urbInfo; }
    [[nodiscard]] PropertyTreeWidget& CbwCswInfo() noexcept { return *m_cbwCswInfo; }
    [[nodiscard]] IsoPacketView& IsoPackets() noexcept { return *m_isoPackets; }

    /// Shows or hides a tab without bringing it to the front.
    void SetTabShown(Tab tab, bool shown);
    [[nodiscard]] bool IsTabShown(Tab tab) const;

private:
    QTabWidget* m_tabs = nullptr;
    PropertyTreeWidget* m_monitorInfo = nullptr;
    PropertyTreeWidget* m_urbInfo = nullptr;
    PropertyTreeWidget* m_cbwCswInfo = nullptr;
    IsoPacketView* m_isoPackets = nullptr;
};

/// The "Data" dock's content: the "URB" and "XFER DATA" dumps on tabs at the bottom.
class DumpView;

class DataPane : public QWidget {
    Q_OBJECT
public:
    enum Tab : int { UrbTab = 0, XferDataTab = 1 };

    explicit DataPane(QWidget* parent = nullptr);

    [[nodiscard]] QTabWidget& Tabs() noexcept { return *m_tabs; }
    [[nodiscard]] DumpView& UrbDump() noexcept { return *m_urbDump; }
    [[nodiscard]] DumpView& DataDump() noexcept { return *m_dataDump; }
    /// How much wider the pane must be for both dumps to show whole rows; 0 when it is wide enough.
    [[nodiscard]] int MissingWidth() const;

private:
    QTabWidget* m_tabs = nullptr;
    DumpView* m_urbDump = nullptr;
    DumpView* m_dataDump = nullptr;
};

}  // namespace tenrec::ui
