/*
 * Wraps a HexByteField model in a fixed-size widget: the model holds the text, the caret and how
 * many leading columns are drawn black, and the widget forwards input to it and repaints. Every
 * setter and every key or click handler changes the model first and then calls update(), so
 * paintEvent always redraws from the model's current state. Up and Down hand the caret column to a
 * linked field and move focus there, so stacked fields behave like one grid. Input other than keys
 * and left clicks (input methods, drops, the context menu, double-clicks) is switched off or
 * swallowed.
 */
#include "app/ui/navigation/hex_byte_edit.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace tenrec::ui {
namespace {

// Pixels between the widget's edge and the text; sizeHint, TextLeft and so ColumnAt all use it, so
// drawing and click mapping shift together when it changes.
constexpr int kMargin = 3;

}  // namespace

HexByteEdit::HexByteEdit(std::size_t byteCount, QWidget* parent) : QWidget(parent), m_field(byteCount) {
    // StrongFocus lets both Tab and clicks give the field focus, which matters because paintEvent
    // draws the caret only while the field has focus.
    setFocusPolicy(Qt::StrongFocus);
    // With input methods off, composed text never reaches the field; inputMethodQuery and
    // inputMethodEvent back this up.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFont(FieldFont());
    // A fixed size policy keeps the widget at sizeHint's width instead of letting a layout stretch
    // it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
}

// Tries the named font at 8 points. QFontInfo reports the font actually resolved, so if a
// proportional font was substituted, the system fixed font is used at the same point size. All
// column math here assumes every character advances like '0', which holds only for fixed pitch.
QFont HexByteEdit::FieldFont() {
    QFont font(QStringLiteral("Lucida Console"));
    font.setPointSize(8);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    if (!QFontInfo(font).fixedPitch()) {
        const int size = font.pointSize();
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(size);
    }
    return font;
}

void HexByteEdit::SetBytes(std::span<const std::uint8_t> bytes) {
    m_field.SetBytes(bytes);
    update();
}

QString HexByteEdit::Text() const { return QString::fromStdString(m_field.Text()); }

void HexByteEdit::SetLengthChoice(std::size_t length) {
    m_field.SetLengthChoice(length);
    update();
}

void HexByteEdit::SetCaret(std::size_t column) {
    m_field.SetCaret(column);
    update();
}

// Width is one '0' advance per character plus one spare column and both margins. For example, a
// 6-pixel advance and 8 characters give 6*9 + 6 = 60 pixels.
QSize HexByteEdit::sizeHint() const {
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QLatin1Char('0')) * static_cast<int>(m_field.Text().size() + 1) +
                2 * kMargin,
            metrics.height() + 2 * kMargin};
}

QVariant HexByteEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Reporting ImEnabled as false tells Qt this widget takes no input-method text.
    if (query == Qt::ImEnabled) return false;
    return QWidget::inputMethodQuery(query);
}

int HexByteEdit::TextLeft() const { return kMargin; }

// Maps an x coordinate to a character column by integer division of its distance from the text's
// left edge; with an advance of 6, x = 20 gives (20-3)/6 = 2. A click past the text gives a column
// beyond it, passed to the model as is. A zero advance returns 0 instead of dividing by zero.
int HexByteEdit::ColumnAt(int x) const {
    const int advance = QFontMetrics(font()).horizontalAdvance(QLatin1Char('0'));
    return advance > 0 ? (x - TextLeft()) / advance : 0;
}

void HexByteEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame frame;
    frame.initFrom(this);
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
    // The sunken line-edit panel makes the widget look like an ordinary text field.
    frame.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);

    const QFontMetrics metrics(font());
    const int advance = metrics.horizontalAdvance(QLatin1Char('0'));
    // Centres the font's height vertically and then moves down by the ascent to reach the text
    // baseline.
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const std::string& text = m_field.Text();
    const QColor grey(0xC0, 0xC0, 0xC0);
    for (std::size_t column = 0; column < text.size(); ++column) {
        const int x = TextLeft() + static_cast<int>(column) * advance;
        // The caret cell shows only while focused, which is why focusInEvent and focusOutEvent
        // repaint.
        const bool caret = hasFocus() && column == m_field.Caret();
        if (caret) {
            painter.fillRect(QRect(x, (height() - metrics.height()) / 2, advance, metrics.height()),
                             palette().color(QPalette::Highlight));
        }
        // The caret colour overrides both others. Columns before BlackColumns are black and the
        // rest grey, the grey marking bytes beyond the length choice.
        painter.setPen(caret ? palette().color(QPalette::HighlightedText)
                             : (column < m_field.BlackColumns() ? QColor(Qt::black) : grey));
        // Drawing each character at its own x keeps the drawn columns exactly where ColumnAt puts
        // them.
        painter.drawText(x, baseline, QString(QLatin1Char(text[column])));
    }
}

void HexByteEdit::keyPressEvent(QKeyEvent* event) {
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
        case Qt::Key_Left:
            // The result of Key is discarded; the repaint below shows any caret change.
            static_cast<void>(m_field.Key(navigation::FieldKey::Left, control));
            break;
        case Qt::Key_Right:
            static_cast<void>(m_field.Key(navigation::FieldKey::Right, control));
            break;
        case Qt::Key_Up:
            // Up and Down copy this field's caret column to the linked field before focusing it,
            // so the caret keeps its column. With no link the key is still accepted and does
            // nothing.
            if (m_above != nullptr) {
                m_above->SetCaret(m_field.Caret());
                m_above->setFocus(Qt::OtherFocusReason);
            }
            break;
        case Qt::Key_Down:
            if (m_below != nullptr) {
                m_below->SetCaret(m_field.Caret());
                m_below->setFocus(Qt::OtherFocusReason);
            }
            break;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Dialog keys: focus moves, the default button, cancel.
            QWidget::keyPressEvent(event);
            return;
        default: {
            // Only a single typed digit edits; shortcuts such as Ctrl+V carry a modifier.
            const QString typed = event->text();
            // Shift is not excluded, so a shifted character still arrives. Type gets the UTF-16
            // code unit and decides what it accepts; its result is unused.
            if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) == 0 &&
                typed.size() == 1) {
                static_cast<void>(m_field.Type(typed.at(0).unicode()));
            }
            break;
        }
    }
    // Accepting every handled key keeps it from propagating to the parent, so the arrow keys never
    // reach the dialog.
    event->accept();
    update();
}

void HexByteEdit::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Focus is taken before the click so the caret highlight shows at the new column.
        setFocus(Qt::MouseFocusReason);
        m_field.Click(ColumnAt(event->position().toPoint().x()));
        update();
    }
    event->accept();  // the middle button's selection paste has no way in
}

// The base class would pass the second press of a double-click to mousePressEvent; accepting it
// here makes that press do nothing.
void HexByteEdit::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void HexByteEdit::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void HexByteEdit::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Ignored so that no composed text is ever inserted.
void HexByteEdit::inputMethodEvent(QInputMethodEvent* event) { event->ignore(); }

}  // namespace tenrec::ui
