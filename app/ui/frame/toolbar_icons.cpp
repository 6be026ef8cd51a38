/*
 * Paints the toolbar's four command pictures at run time instead of loading image files.
 * ToolbarIcon chooses a drawing function by command id. Drawn gives that function an antialiased
 * painter on a fresh transparent 16 by 16 pixmap and wraps the result in a QIcon. Any other
 * command gets a null icon, which callers can test to tell that the toolbar has no picture for it.
 */
#include "app/ui/frame/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace tenrec::ui {
namespace {

constexpr int kSize = 16;

QIcon Drawn(const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // The painter is ended before QIcon takes the pixmap so that no painting is still active on
    // it.
    painter.end();
    return QIcon(pixmap);
}

// Start: a green triangle pointing right, as on a recorder.
void DrawStart(QPainter& p) {
    QPainterPath path;
    path.moveTo(4, 2);
    path.lineTo(14, 8);
    path.lineTo(4, 14);
    path.closeSubpath();
    p.setPen(QPen(QColor(0, 100, 0), 1));
    p.setBrush(QColor(40, 170, 60));
    p.drawPath(path);
}

// Stop: a red square.
void DrawStop(QPainter& p) {
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(210, 40, 40));
    // Half-pixel coordinates put the 1-pixel outline on pixel centres, so antialiasing draws it
    // crisp rather than smeared across two pixels; this square spans 3.5 to 12.5.
    p.drawRect(QRectF(3.5, 3.5, 9, 9));
}

// Pause: two blue bars.
void DrawPause(QPainter& p) {
    p.setPen(QPen(QColor(0, 40, 120), 1));
    p.setBrush(QColor(50, 100, 210));
    p.drawRect(QRectF(3.5, 2.5, 3, 11));
    p.drawRect(QRectF(9.5, 2.5, 3, 11));
}

// Version information: a question mark in a circle.
void DrawAbout(QPainter& p) {
    p.setPen(QPen(QColor(0, 60, 140), 1));
    p.setBrush(QColor(70, 130, 220));
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    QFont font = p.font();
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Using the same rectangle as the circle centres the glyph inside it.
    p.drawText(QRectF(1.5, 1.5, 13, 13), Qt::AlignCenter, QStringLiteral("?"));
}

}  // namespace

QIcon ToolbarIcon(frame::CommandId id) {
    if (id == frame::CommandId::MonitorStart) return Drawn(DrawStart);
    if (id == frame::CommandId::MonitorStop) return Drawn(DrawStop);
    if (id == frame::CommandId::DisplayPause) return Drawn(DrawPause);
    if (id == frame::CommandId::AppAbout) return Drawn(DrawAbout);
    return {};
}

}  // namespace tenrec::ui
