#pragma once
// DlgCdbCsvSetting: asked before the CDB log export, whether to look for the sense data that
// answers each REQUEST SENSE. It holds the check box's state only.

#include <QDialog>

class QCheckBox;

namespace tenrec::ui {

class DlgCdbCsvSetting : public QDialog {
    Q_OBJECT
public:
    /// Resource 333; the check box 1044 starts as `senseOption`.
    explicit DlgCdbCsvSetting(bool senseOption, QWidget* parent = nullptr);

    /// The check box's state when "書き出し" was pressed; the starting state before.
    [[nodiscard]] bool SenseOption() const noexcept { return m_senseOption; }
    /// The check box, for tests and accessibility.
    [[nodiscard]] QCheckBox& SenseCheckBox() const noexcept { return *m_check; }

    void accept() override;

private:
    QCheckBox* m_check = nullptr;
    bool m_senseOption = false;
};

}  // namespace tenrec::ui
