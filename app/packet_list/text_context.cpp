/*
 * Builds the list's text context from a capture's document info. The URB layout follows the x64
 * flag, InferSetupPacket counts when nonzero, and SetupOnRequest counts only when exactly 1.
 */
#include "app/packet_list/text_context.h"

namespace tenrec::packet_list {

ListTextContext TextContextOf(const document::CaptureInfo& info, TimeMode timeMode) noexcept {
    const document::MonitorSettings& monitor = info.settings.Monitor;
    return ListTextContext{
        .layout = info.x64Layout ? decode::UrbLayout::Bits64 : decode::UrbLayout::Bits32,
        .inferSetupPacket = monitor.InferSetupPacket != 0,
        .setupOnRequest = monitor.SetupOnRequest == 1,
        .timeMode = timeMode,
        .monitorStart = info.monitorStartTime,
    };
}

}  // namespace tenrec::packet_list
