/*
 * Shows the title window as either a self-closing splash or a modal version window, drawing the
 * cached title picture, the notice and, once the reveal timer fires, the two version lines. The
 * constructor starts the reveal timer in both modes, and in splash mode a second timer that closes
 * the dialog. Every way of closing passes through done(), which stops both timers and, for a
 * splash that was visible, emits splashFinished. ShowSplash connects that signal to the caller's
 * callback before showing the splash.
 */
#include "app/ui/shell/title_window.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPushButton>

#include "app/frame/startup_config.h"
#include "app/ui/shell/title_picture.h"

namespace tenrec::ui {
namespace {

// The notice colour is meant for the light band and the version colour for the dark field.
const QColor kNoticeColour(192, 16, 96);
const QColor kVersionColour(255, 255, 0);

// Converts from UTF-8 and folds CRLF pairs into single newlines, so each line break in the loaded
// text makes exactly one break when drawn.
QString Text(const std::string& text) {
    QString s = QString::fromStdString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

}  // namespace

DlgTitle::DlgTitle(TitleMode mode, frame::TitleTexts texts, QWidget* parent, int revealMs, int displayMs)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_mode(mode),
      m_texts(std::move(texts)),
      m_picture(DrawTitlePicture(kTitlePictureSize)) {
    setObjectName(QStringLiteral("DlgTitle"));
    setWindowTitle(QStringLiteral("Tenrec"));
    setFixedSize(kTitlePictureSize);

    m_closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    m_closeButton->setGeometry(kCloseButtonArea);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::accept);

    m_revealTimer.setSingleShot(true);
    m_revealTimer.setInterval(revealMs);
    connect(&m_revealTimer, &QTimer::timeout, this, &DlgTitle::Reveal);
    m_revealTimer.start();

    // The splash hides the close button and is closed by its display timer. The version window
    // keeps the button as the default, so Enter closes it.
    if (m_mode == TitleMode::Splash) {
        m_closeButton->hide();
        m_displayTimer.setSingleShot(true);
        m_displayTimer.setInterval(displayMs);
        connect(&m_displayTimer, &QTimer::timeout, this, &QDialog::accept);
        m_displayTimer.start();
    } else {
        m_closeButton->setDefault(true);
        m_closeButton->setFocus();
    }
}

// repaint() paints at once, so the version lines are on screen before revealed() reaches its
// receivers.
void DlgTitle::Reveal() {
    m_revealed = true;
    m_revealTimer.stop();
    repaint();
    emit revealed();
}

void DlgTitle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(rect(), m_picture);
    QFont font = this->font();
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(kNoticeColour);
    p.drawText(kNoticeArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text(m_texts.notice));
    // Until the reveal, only the picture and the notice are painted.
    if (!m_revealed) return;
    p.setPen(kVersionColour);
    p.drawText(kProgramVersionArea, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap,
               Text(m_texts.programVersion));
    p.drawText(kDriverVersionArea, Qt::AlignRight | Qt::AlignTop | Qt::TextWordWrap,
               Text(m_texts.driverVersion));
}

void DlgTitle::done(int result) {
    // This is read before QDialog::done hides the window, so the signal fires only for a splash
    // that was actually shown. Stopping the timers keeps a pending timeout from calling accept()
    // again after the close.
    const bool wasOpen = isVisible();
    m_revealTimer.stop();
    m_displayTimer.stop();
    QDialog::done(result);
    // However the splash is closed, the user hears about devices still logging.
    if (wasOpen && m_mode == TitleMode::Splash) emit splashFinished();
}

void ShowVersionWindow(QWidget* parent, const frame::StartupConfig& config) {
    // The dialog lives on the stack and exec() blocks until it closes. There is no display timer,
    // so only the button or Escape ends it.
    DlgTitle dialog(TitleMode::VersionInfo, frame::LoadTitleTexts(config), parent);
    dialog.exec();
}

void ShowSplash(QWidget* parent, const frame::StartupConfig& config, std::function<void()> afterSplash) {
    // The splash is modeless and is freed when it closes, so the caller keeps no pointer to it.
    auto* splash = new DlgTitle(TitleMode::Splash, frame::LoadTitleTexts(config), parent);
    splash->setAttribute(Qt::WA_DeleteOnClose);
    if (afterSplash) {
        // Queued, so the reminder comes after the splash has gone.
        QObject* context = parent != nullptr ? static_cast<QObject*>(parent) : QCoreApplication::instance();
        QObject::connect(splash, &DlgTitle::splashFinished, context, std::move(afterSplash),
                         Qt::QueuedConnection);
    }
    splash->show();
}

}  // namespace tenrec::ui
