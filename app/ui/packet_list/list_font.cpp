#include "app/ui/packet_list/list_font.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

namespace tenrec::ui {
namespace {

constexpr int kPointSize = 10;
constexpr int kMinimumRowHeight = 16;

// The face the list asks for, then monospace faces with Japanese glyphs.
const char* const kFaces[] = {
    "DotumChe",
    "Noto Sans Mono CJK JP",
    "Noto Sans Mono CJK KR",
    "Noto Sans Mono CJK SC",
    "Noto Sans Mono CJK TC",
    "Sarasa Mono J",
    "VL Gothic",
    "IPAGothic",
};

}  // namespace

QFont PacketListFont(const QFont& listDefault) {
    QFont font = listDefault;
    const QStringList installed = QFontDatabase::families();
    QString face;
    for (const char* candidate : kFaces) {
        if (installed.contains(QLatin1String(candidate), Qt::CaseInsensitive)) {
            face = QLatin1String(candidate);
            break;
        }
    }
    if (face.isEmpty()) face = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    font.setFamilies({face});
    font.setPointSize(kPointSize);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    // Drawn without smoothing, as the list's own face is drawn from its bitmaps at this size;
    // that also halves what a page of text costs to draw.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

int PacketListRowHeight(const QFont& font) {
    return std::max(kMinimumRowHeight, QFontMetrics(font).height());
}

}  // namespace tenrec::ui
