#pragma once
// The packet list's font: "DotumChe" 10 point, fixed pitch, built from the list's default
// font; where that face is missing, an installed CJK monospace face stands in. Text in it is
// drawn without smoothing.
#include <QFont>

namespace tenrec::ui {

/// The list's font derived from `listDefault`.
[[nodiscard]] QFont PacketListFont(const QFont& listDefault);

/// Row height for `font`: at least 16 pixels.
[[nodiscard]] int PacketListRowHeight(const QFont& font);

}  // namespace tenrec::ui
