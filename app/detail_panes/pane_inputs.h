#pragma once
// What the panes take from the capture as a whole: its URB layout, its device's interface
// codes and the settings that change what the grids show.
#include "app/decode/interface_codes.h"
#include "app/decode/urb_layout.h"
#include "app/detail_panes/urb_info.h"
#include "app/document/capture_info.h"

namespace tenrec::detail_panes {

[[nodiscard]] decode::UrbLayout LayoutOf(const document::CaptureInfo& info) noexcept;
[[nodiscard]] decode::InterfaceCodes DeviceOf(const document::CaptureInfo& info) noexcept;
[[nodiscard]] UrbInfoOptions UrbInfoOptionsOf(const document::CaptureInfo& info) noexcept;
[[nodiscard]] bool SenseDataSearchOf(const document::CaptureInfo& info) noexcept;

}  // namespace tenrec::detail_panes
