/*
 * Keeps a per-font table of glyph indexes for ' ' through '~' and one shared advance, set only
 * when every one of those characters is in the raw font with the space's advance. Width, Elided
 * and Draw take the table path when m_advance is nonzero and every character of the text is in
 * that range. Otherwise they fall back to QFontMetricsF and QPainter::drawText. Draw refills a
 * single reused QGlyphRun, whose position list only grows; UseFont resets that run whenever the
 * font changes.
 */
#include "app/ui/packet_list/fixed_pitch_text.h"

#include <QGlyphRun>
#include <QPainter>

namespace tenrec::ui {
namespace {

const QString kDots = QStringLiteral("...");

}  // namespace

void FixedPitchText::UseFont(const QFont& font) {
    // The first call always builds the table because m_ready starts false.
    if (m_ready && font == m_font) return;
    m_ready = true;
    m_font = font;
    m_metrics = QFontMetricsF(font);
    m_ascent = m_metrics.ascent();
    m_descent = m_metrics.descent();
    m_raw = QRawFont::fromFont(font);
    // Cleared before the checks, so every early return below leaves the table path off.
    m_advance = 0;
    if (!m_raw.isValid()) return;

    QString table;
    for (char16_t c = kFirst; c <= kLast; ++c) table.append(QChar(c));
    const QList<quint32> glyphs = m_raw.glyphIndexesForString(table);
    // Any mismatch between glyph and character counts leaves the advance at 0.
    if (glyphs.size() != table.size()) return;
    const qreal advance = m_metrics.horizontalAdvance(QLatin1Char(' '));
    for (qsizetype i = 0; i < table.size(); ++i) {
        // A character the face lacks would come from another font; leave those to the painter.
        if (glyphs[i] == 0) return;
        // Each character must match the space's advance. If 'i' were narrower than ' ', the table
        // would stay off.
        if (m_metrics.horizontalAdvance(table[i]) != advance) return;
        m_glyphs[static_cast<std::size_t>(i)] = glyphs[i];
    }
    m_advance = advance;
    // A fresh run bound to the new raw font. The old positions are dropped because they were
    // multiples of the old advance.
    m_run = QGlyphRun();
    m_run.setRawFont(m_raw);
    m_runPositions.clear();
}

bool FixedPitchText::Uniform(const QString& text) const {
    // Empty text counts as uniform when the table is on, so its width is 0.
    if (m_advance == 0) return false;
    for (const QChar c : text) {
        if (c.unicode() < kFirst || c.unicode() > kLast) return false;
    }
    return true;
}

qreal FixedPitchText::Width(const QString& text) const {
    // Ten characters at an advance of 7 give a width of 70.
    if (Uniform(text)) return static_cast<qreal>(text.size()) * m_advance;
    return m_metrics.horizontalAdvance(text);
}

QString FixedPitchText::Elided(const QString& text, qreal width) const {
    if (Uniform(text)) {
        // The dots are always added. With a width of 50 and an advance of 7, room is 29, so 4
        // characters are kept and the result is 49 wide.
        const qreal room = width - 3 * m_advance;
        const auto keep = room > 0 ? static_cast<qsizetype>(room / m_advance) : 0;
        return text.left(keep) + kDots;
    }
    qsizetype keep = text.size();
    while (keep > 0 && m_metrics.horizontalAdvance(text.left(keep) + kDots) > width) --keep;
    return text.left(keep) + kDots;
}

void FixedPitchText::Draw(QPainter& painter, const QRect& rect, Qt::Alignment alignment,
                          const QString& text) {
    const auto room = static_cast<qreal>(rect.width());
    const bool fits = Width(text) <= room;
    if (!Uniform(text)) {
        const int flags = static_cast<int>(alignment | Qt::AlignVCenter) | Qt::TextSingleLine;
        painter.drawText(rect, flags, fits ? text : Elided(text, room));
        return;
    }
    const QString shown = fits ? text : Elided(text, room);
    const qreal width = static_cast<qreal>(shown.size()) * m_advance;
    qreal x = rect.left();
    if (alignment & Qt::AlignRight) {
        x = rect.left() + room - width;
    } else if (alignment & Qt::AlignHCenter) {
        x = rect.left() + (room - width) / 2;
    }
    // Centres the ascent-plus-descent box in the rect. With top 0, height 20, ascent 11 and
    // descent 3, the baseline is 3 + 11 = 14.
    const qreal baseline = rect.top() + (rect.height() - (m_ascent + m_descent)) / 2 + m_ascent;

    // The run shares its lists with these members; it lets go of them first, so that
    // refilling them does not copy.
    m_run.setGlyphIndexes({});
    m_runGlyphs.resize(shown.size());
    quint32* glyphs = m_runGlyphs.data();
    const QChar* characters = shown.constData();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        glyphs[i] = m_glyphs[static_cast<std::size_t>(characters[i].unicode() - kFirst)];
    }
    // Positions are added only when this text is longer than any drawn before; shorter texts reuse
    // a prefix.
    if (m_runPositions.size() < shown.size()) {
        // Releases the run's copy before resizing, for the same reason as the glyph list above.
        m_run.setPositions({});
        const qsizetype from = m_runPositions.size();
        m_runPositions.resize(shown.size());
        for (qsizetype i = from; i < shown.size(); ++i)
            m_runPositions[i] = QPointF(static_cast<qreal>(i) * m_advance, 0);
        m_run.setPositions(m_runPositions);
    }
    m_run.setGlyphIndexes(m_runGlyphs);
    painter.drawGlyphRun(QPointF(x, baseline), m_run);
}

}  // namespace tenrec::ui
