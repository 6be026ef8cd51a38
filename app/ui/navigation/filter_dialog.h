#pragma once
// "フィルタ設定": the filter settings as controls, kept in line with the rules of the filter
// form model; "OK" checks the inputs and keeps the dialog open with a message when one is wrong.

#include <QDialog>
#include <cstdint>

#include "app/document/endpoint_table.h"
#include "app/document/settings_record.h"
#include "app/navigation/filter_dialog_model.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tenrec::ui {

class DlgFilter : public QDialog {
    Q_OBJECT
public:
    DlgFilter(const document::FilterSettings& settings, std::uint32_t validCount,
              const document::EndpointTable& allEndpoints, QWidget* parent = nullptr);

    /// The settings "OK" accepted.
    [[nodiscard]] const document::FilterSettings& Accepted() const noexcept { return m_result; }

    [[nodiscard]] QCheckBox& Enabled() const noexcept { return *m_enabled; }
    [[nodiscard]] QCheckBox& RangeBox() const noexcept { return *m_rangeOn; }
    [[nodiscard]] QLineEdit& RangeStart() const noexcept { return *m_start; }
    [[nodiscard]] QLineEdit& RangeEnd() const noexcept { return *m_end; }
    [[nodiscard]] QCheckBox& EndpointBox() const noexcept { return *m_endpointOn; }
    [[nodiscard]] QListWidget& EndpointList() const noexcept { return *m_endpoints; }
    [[nodiscard]] QCheckBox& FunctionBox() const noexcept { return *m_functionOn; }
    [[nodiscard]] QListWidget& FunctionList() const noexcept { return *m_functions; }
    [[nodiscard]] QCheckBox& CbwCswBox() const noexcept { return *m_cbwCswOn; }
    [[nodiscard]] QCheckBox& LunBox() const noexcept { return *m_lunOnly; }
    [[nodiscard]] QLineEdit& Lun() const noexcept { return *m_lun; }

    void accept() override;

private:
    /// Reads the controls into the form, applies a rule, and shows the form again.
    void Changed(void (*rule)(navigation::FilterForm&) noexcept);
    void ReadForm();
    void ShowForm();

    document::FilterSettings m_settings;
    document::FilterSettings m_result{};
    navigation::FilterForm m_form;
    bool m_showing = false;

    QCheckBox* m_enabled;
    QGroupBox* m_rangeGroup;
    QCheckBox* m_rangeOn;
    QLineEdit* m_start;
    QLineEdit* m_end;
    QButtonGroup* m_side = nullptr;  // set by the box made next
    QGroupBox* m_sideBox;
    QCheckBox* m_endpointOn;
    QListWidget* m_endpoints;
    QCheckBox* m_functionOn;
    QListWidget* m_functions;
    QPushButton* m_checkAll;
    QPushButton* m_uncheckAll;
    QCheckBox* m_cbwCswOn;
    QCheckBox* m_lunOnly;
    QLineEdit* m_lun;
};

}  // namespace tenrec::ui
