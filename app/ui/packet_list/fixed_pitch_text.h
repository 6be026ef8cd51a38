#pragma once
// Draws the list's cell texts in its fixed-pitch font without laying them out: every
// printable ASCII character has the same advance, so a text's width is its length times that
// advance and its glyphs are placed from a table. Texts with other characters take the
// painter's ordinary path.
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QString>
#include <array>

class QPainter;

namespace tenrec::ui {

class FixedPitchText {
public:
    /// Follows `font` (cheap when it is the font already in use).
    void UseFont(const QFont& font);

    /// Width of `text` in the font.
    [[nodiscard]] qreal Width(const QString& text) const;
    /// `text` cut to fit `width` with "..." at its end, as the list cuts what does not fit.
    [[nodiscard]] QString Elided(const QString& text, qreal width) const;
    /// Draws `text` on one line inside `rect`, vertically centred and aligned horizontally by
    /// `alignment`, cut with "..." when it does not fit. Uses the painter's pen.
    void Draw(QPainter& painter, const QRect& rect, Qt::Alignment alignment, const QString& text);

private:
    static constexpr char16_t kFirst = u' ';
    static constexpr char16_t kLast = u'~';

    /// Whether every character of `text` is one of the table's.
    [[nodiscard]] bool Uniform(const QString& text) const;

    QFont m_font;
    bool m_ready = false;
    QFontMetricsF m_metrics{QFont()};
    qreal m_ascent = 0;
    qreal m_descent = 0;
    QRawFont m_raw;
    qreal m_advance = 0;  // 0: the characters' advances differ, no table
    std::array<quint32, kLast - kFirst + 1> m_glyphs{};
    // One glyph run reused for every text: the glyphs of the text drawn last, and positions at
    // multiples of the advance for the longest text so far (a run draws as many glyphs as it
    // has of both).
    QGlyphRun m_run;
    QList<quint32> m_runGlyphs;
    QList<QPointF> m_runPositions;
};

}  // namespace tenrec::ui
