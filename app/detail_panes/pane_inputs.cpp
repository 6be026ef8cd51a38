/*
 * Reads the whole-capture values the panes need out of a CaptureInfo: the URB layout from its x64
 * flag, the device's interface class and protocol, and the monitor settings as booleans, where any
 * nonzero setting counts as on.
 */
#include "app/detail_panes/pane_inputs.h"

namespace tenrec::detail_panes {

decode::UrbLayout LayoutOf(const document::CaptureInfo& info) noexcept {
    return info.x64Layout ? decode::UrbLayout::Bits64 : decode::UrbLayout::Bits32;
}

decode::InterfaceCodes DeviceOf(const document::CaptureInfo& info) noexcept {
    return {info.identity.interfaceClass, info.identity.interfaceProtocol};
}

UrbInfoOptions UrbInfoOptionsOf(const document::CaptureInfo& info) noexcept {
    return {LayoutOf(info), info.settings.Monitor.InferSetupPacket != 0,
            info.settings.Monitor.SetupOnRequest != 0, DeviceOf(info)};
}

bool SenseDataSearchOf(const document::CaptureInfo& info) noexcept {
    return info.settings.Monitor.SenseDataSearch != 0;
}

}  // namespace tenrec::detail_panes
