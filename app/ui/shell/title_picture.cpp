/*
 * Paints the splash's title picture into a pixmap of the given size. The layers go down in order:
 * a dark gradient field with a faint grid above kBandTop, then a trace of request and completion
 * blocks along a time line, then the program's name and subtitle. Last come a light band with a
 * gold rule from kBandTop down, and a thin translucent border. The trace comes from a seeded
 * generator, so every start draws the same blocks for the same width.
 */
#include "app/ui/shell/title_picture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdint>

namespace tenrec::ui {
namespace {

constexpr int kBandTop = 236;  // the light band of the notice starts here

// A fixed sequence, so the trace looks the same at every start.
class TraceRandom {
public:
    int Next(int range) {
        // Unsigned arithmetic wraps modulo 2^32, giving the generator's next state.
        m_state = m_state * 1664525u + 1013904223u;
        // Uses the bits from 16 up, reduced into [0, range); range must be at least 1.
        return static_cast<int>((m_state >> 16) % static_cast<std::uint32_t>(range));
    }

private:
    std::uint32_t m_state = 0x7E4EC;
};

void DrawField(QPainter& p, QSize size) {
    // The gradient runs diagonally from the top left towards 40% of the width at the band's top;
    // for a width of 500 that is (200, 236).
    QLinearGradient field(0, 0, size.width() * 0.4, kBandTop);
    field.setColorAt(0.0, QColor(10, 22, 40));
    field.setColorAt(1.0, QColor(22, 58, 74));
    p.fillRect(QRect(0, 0, size.width(), kBandTop), field);

    // A faint time grid, as on an analyser's screen.
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    // Grid lines every 24 pixels, starting 12 in, at an alpha of 16 out of 255.
    for (int x = 12; x < size.width(); x += 24) p.drawLine(x, 0, x, kBandTop);
    for (int y = 12; y < kBandTop; y += 24) p.drawLine(0, y, size.width(), y);
}

// Requests above the time line, their completions below it, joined where they pair.
void DrawTrace(QPainter& p, QSize size) {
    // The time line sits at y 150, inset 18 pixels from each side.
    constexpr int kLine = 150;
    p.setPen(QPen(QColor(120, 170, 190, 120), 1));
    p.drawLine(18, kLine, size.width() - 18, kLine);

    const QColor request(76, 201, 240);
    const QColor completion(128, 237, 153);
    TraceRandom random;
    int x = 22;
    // New requests stop 40 pixels before the right edge.
    while (x < size.width() - 40) {
        // Next(n) returns 0 to n-1, so widths are 6 to 27, gaps 4 to 21 and heights 8 to 21. With
        // a gap of 10 the latency is 2 to 11.
        const int width = 6 + random.Next(22);
        const int gap = 4 + random.Next(18);
        const int height = 8 + random.Next(14);
        // A completion starts before the next request, so completions never overlap.
        const int latency = 2 + random.Next(gap);
        p.setPen(Qt::NoPen);
        p.setBrush(request);
        // The request sits 3 pixels above the line, its top at 150 - 3 - height.
        p.drawRoundedRect(QRectF(x, kLine - 3 - height, width, height), 2, 2);
        // A completion is drawn only when it ends before the time line's right end, 18 pixels from
        // the edge.
        if (x + latency + width < size.width() - 18) {
            p.setBrush(completion);
            // A completion is 60% of its request's height, 3 pixels below the line.
            p.drawRoundedRect(QRectF(x + latency, kLine + 3, width, height * 0.6), 2, 2);
            p.setPen(QPen(QColor(255, 255, 255, 40), 1));
            // The connector joins the middle of the request's bottom to the middle of the
            // completion's top.
            p.drawLine(QPointF(x + width / 2.0, kLine - 3), QPointF(x + latency + width / 2.0, kLine + 3));
        }
        x += width + gap;
    }
}

void DrawName(QPainter& p) {
    QFont name(QStringLiteral("Sans Serif"));
    // The size is set in pixels, so the name does not scale with the screen's DPI.
    name.setPixelSize(50);
    name.setBold(true);
    name.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(name);
    p.setPen(QColor(240, 246, 250));
    // The point gives the text's baseline, not its top.
    p.drawText(QPoint(30, 76), QStringLiteral("Tenrec"));

    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(15);
    subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(subtitle);
    p.setPen(QColor(150, 200, 220));
    p.drawText(QPoint(34, 102), QStringLiteral("USB REQUEST MONITOR"));
}

void DrawBand(QPainter& p, QSize size) {
    QLinearGradient band(0, kBandTop, 0, size.height());
    band.setColorAt(0.0, QColor(250, 246, 238));
    band.setColorAt(1.0, QColor(238, 232, 220));
    p.fillRect(QRect(0, kBandTop, size.width(), size.height() - kBandTop), band);
    // A 3-pixel gold rule along the band's top edge, drawn after the fill so it stays visible.
    p.fillRect(QRect(0, kBandTop, size.width(), 3), QColor(224, 176, 64));
}

}  // namespace

QPixmap DrawTitlePicture(QSize size) {
    QPixmap picture(size);
    // A new QPixmap's contents are undefined, so it is cleared to black before any layer is drawn.
    picture.fill(Qt::black);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    DrawField(p, size);
    DrawTrace(p, size);
    DrawName(p);
    DrawBand(p, size);
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.setBrush(Qt::NoBrush);
    // The rectangle is one pixel smaller than the pixmap, so the outline's right and bottom edges
    // stay inside it.
    p.drawRect(QRect(0, 0, size.width() - 1, size.height() - 1));
    return picture;
}

}  // namespace tenrec::ui
