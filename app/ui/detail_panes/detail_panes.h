#pragma once
// The detail panes as the main window drives them: a view reset empties them (and fills the
// monitor information when the document has packets), a selection fills them from the panes'
// own copy of the record, and the comment edited in the monitor information goes to the document.
#include <QObject>
#include <cstdint>
#include <span>
#include <string>

namespace tenrec::document {
class CTenrecDoc;
}

namespace tenrec::ui {

class DataPane;
class InformationPane;

class DetailPanes : public QObject {
    Q_OBJECT
public:
    /// The panes are created without a parent; the docks take them over.
    explicit DetailPanes(document::CTenrecDoc& doc, QObject* parent = nullptr);
    ~DetailPanes() override;

    [[nodiscard]] InformationPane& Information() noexcept { return *m_information; }
    [[nodiscard]] DataPane& Data() noexcept { return *m_data; }

    /// Empties every pane and hides the "CBW/CSW Info" and "ISO Packet Info" tabs; with `show`
    /// the monitor information is built from the document.
    void ResetPanes(bool show);
    /// A newly selected packet: ignored while monitoring runs live and for a missing or
    /// invalid record.
    void ShowSelection(std::span<const std::uint8_t> record, std::uint32_t listIndex,
                       std::uint32_t packetNumber);
    void ShowMonitorInfo();
    /// A data search's find: highlights the bytes in the transfer-data dump and brings its tab
    /// to the front.
    void HighlightData(std::uint32_t offset, std::uint32_t length);
    /// Opens the comment dialog; an OK stores the comment.
    void EditComment();
    /// Stores `comment` (CR LF line breaks) as the capture comment and shows it.
    void SetComment(const std::u16string& comment);

signals:
    /// The capture comment changed: the document has changes to save.
    void commentChanged();

private:
    document::CTenrecDoc& m_doc;
    InformationPane* m_information;  // owned by the dock once placed
    DataPane* m_data;
    bool m_ownsWidgets = true;
};

}  // namespace tenrec::ui
