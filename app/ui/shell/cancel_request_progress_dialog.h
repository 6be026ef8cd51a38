#pragma once
// A progress dialog whose "キャンセル", Escape and close only ask the work to stop: the work still
// reads the document until it notices, so the dialog stays until its owner closes it.

#include <QProgressDialog>

class QCloseEvent;

namespace tenrec::ui {

class CancelRequestProgressDialog : public QProgressDialog {
public:
    /// A dialog titled "Tenrec" over the range [0, `range`], shown at once.
    CancelRequestProgressDialog(const QString& label, QWidget* parent, int range, Qt::WindowModality modality,
                                int minimumWidth);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace tenrec::ui
