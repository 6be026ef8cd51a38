#pragma once
// The 16 x 16 pictures of the toolbar "標準", drawn rather than loaded, so they need no files.

#include <QIcon>

#include "app/frame/command_ids.h"

namespace tenrec::ui {

/// The toolbar picture of `id`; a null icon for a command the toolbar does not hold.
[[nodiscard]] QIcon ToolbarIcon(frame::CommandId id);

}  // namespace tenrec::ui
