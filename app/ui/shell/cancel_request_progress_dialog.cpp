#include "app/ui/shell/cancel_request_progress_dialog.h"

#include <QCloseEvent>

namespace tenrec::ui {

CancelRequestProgressDialog::CancelRequestProgressDialog(const QString& label, QWidget* parent, int range,
                                                         Qt::WindowModality modality, int minimumWidth)
    : QProgressDialog(label, QStringLiteral("キャンセル"), 0, range, parent) {
    setWindowTitle(QStringLiteral("Tenrec"));
    setWindowModality(modality);
    setAutoReset(false);
    setAutoClose(false);
    setMinimumDuration(0);
    setMinimumWidth(minimumWidth);
    // QProgressDialog resets and hides itself on its own canceled(); here it only tells the work.
    QObject::disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
}

void CancelRequestProgressDialog::reject() { emit canceled(); }

void CancelRequestProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit canceled();
}

}  // namespace tenrec::ui
