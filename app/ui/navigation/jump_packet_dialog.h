#pragma once
// "パケット番号 ジャンプ": the listed range shown read-only and the target packet number,
// which starts at 0 on every opening.

#include <QDialog>
#include <cstdint>

class QLineEdit;

namespace tenrec::ui {

class DlgJumpPacket : public QDialog {
    Q_OBJECT
public:
    DlgJumpPacket(std::uint32_t first, std::uint32_t last, QWidget* parent = nullptr);
    /// The target as typed, read with automatic base.
    [[nodiscard]] std::uint32_t Target() const;
    [[nodiscard]] QLineEdit& TargetField() const noexcept { return *m_target; }

private:
    QLineEdit* m_target;
};

}  // namespace tenrec::ui
