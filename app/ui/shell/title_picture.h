#pragma once
// The picture of the title window, drawn rather than stored: a dark field with the program's
// name over a stylised trace of requests and completions, and a light band for the notice.

#include <QPixmap>
#include <QRect>
#include <QSize>

namespace tenrec::ui {

/// The window's client size; the areas below are laid out on it.
inline constexpr QSize kTitlePictureSize{540, 340};
/// Where the notice is drawn (the light band at the bottom).
inline constexpr QRect kNoticeArea{18, 246, 504, 86};
/// The two version lines: above the notice, to the right, on the dark field.
inline constexpr QRect kProgramVersionArea{200, 188, 322, 18};
inline constexpr QRect kDriverVersionArea{200, 208, 322, 18};
/// The "閉じる" button of the version window.
inline constexpr QRect kCloseButtonArea{434, 14, 92, 28};

[[nodiscard]] QPixmap DrawTitlePicture(QSize size);

}  // namespace tenrec::ui
