#pragma once
// The single-document main frame.

#include <QMainWindow>

namespace tenrec::ui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace tenrec::ui
