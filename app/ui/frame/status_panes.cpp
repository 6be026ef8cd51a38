/*
 * Builds the status bar's three panes and updates them from the frame. The message pane is a
 * plain-text label. The status pane is a raised, stretching label whose text colour is unpacked
 * from a 0x00BBGGRR value. The progress pane is a bar whose range and position are clamped into
 * int. Each pane reports a fixed preferred width but a zero minimum width, so the status bar can
 * squeeze the panes when the window is narrow.
 */
#include "app/ui/frame/status_panes.h"

#include <algorithm>

namespace tenrec::ui {
namespace {

/// A pane that asks for its width but, like the panes of a status bar, gives way when the
/// window is narrower than all of them.
class PaneLabel : public QLabel {
public:
    PaneLabel(int width, QWidget* parent) : QLabel(parent), m_width(width) {}

    [[nodiscard]] QSize sizeHint() const override { return {m_width, QLabel::sizeHint().height()}; }
    // Zero minimum width is what lets the layout shrink the label below m_width instead of forcing
    // the window wider.
    [[nodiscard]] QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    int m_width;
};

class PaneProgressBar : public QProgressBar {
public:
    PaneProgressBar(int width, QWidget* parent) : QProgressBar(parent), m_width(width) {}

    [[nodiscard]] QSize sizeHint() const override { return {m_width, QProgressBar::sizeHint().height()}; }
    [[nodiscard]] QSize minimumSizeHint() const override {
        return {0, QProgressBar::minimumSizeHint().height()};
    }

private:
    int m_width;
};

QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// QProgressBar takes int, so larger unsigned values are clamped; for example 0x80000000 becomes
// 0x7FFFFFFF rather than wrapping to a negative number.
int BarValue(std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, 0x7FFFFFFF)); }

}  // namespace

StatusPanes::StatusPanes(QStatusBar& bar)
    : m_message(new PaneLabel(kMessageWidth, &bar)),
      m_status(new PaneLabel(kStatusWidth, &bar)),
      m_progress(new PaneProgressBar(kProgressWidth, &bar)) {
    m_message->setObjectName(QStringLiteral("messagePane"));
    m_status->setObjectName(QStringLiteral("statusPane"));
    m_progress->setObjectName(QStringLiteral("progressPane"));
    m_message->setTextFormat(Qt::PlainText);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setFrameStyle(QFrame::Panel | QFrame::Raised);
    m_progress->setTextVisible(true);
    // A default-constructed ProgressPane sets the bar's initial range and position before the bar
    // is first shown.
    SetProgress({});
    bar.addWidget(m_message, 0);
    // Only the status pane has a stretch factor, so it takes all spare width while the other two
    // keep their hinted widths.
    bar.addWidget(m_status, 1);
    bar.addWidget(m_progress, 0);
}

void StatusPanes::SetMessage(std::string_view text) { m_message->setText(Utf8(text)); }

void StatusPanes::SetStatus(std::string_view text, std::uint32_t colour) {
    // The low byte is red, the next is green and the third is blue; the top byte is ignored. For
    // example 0x0000FF00 gives pure green (0, 255, 0).
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                            static_cast<int>((colour >> 16) & 0xFF)));
    m_status->setPalette(palette);
    m_status->setText(Utf8(text));
}

void StatusPanes::SetProgress(const frame::ProgressPane& pane) {
    // The range is set before the value because QProgressBar ignores a value outside its current
    // range; a range of 0 to 0 makes Qt show a busy indicator.
    m_progress->setRange(0, BarValue(pane.range));
    m_progress->setValue(BarValue(pane.position));
}

}  // namespace tenrec::ui
