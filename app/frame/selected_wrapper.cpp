/*
 * Classifies the selected record by handing its bytes, with the capture's interface class and
 * protocol, to the Bulk-Only decoder, and reports a command wrapper, a status wrapper or neither.
 */
#include "app/frame/selected_wrapper.h"

#include "app/decode/bulk_only.h"

namespace tenrec::frame {
namespace {

decode::InterfaceCodes CodesOf(const document::CaptureInfo& info) noexcept {
    return {info.identity.interfaceClass, info.identity.interfaceProtocol};
}

}  // namespace

bool IsBulkOnlyCapture(const document::CaptureInfo& info) noexcept {
    return decode::IsBulkOnlyDevice(CodesOf(info));
}

SelectedWrapper WrapperOf(std::span<const std::uint8_t> record, const document::CaptureInfo& info) noexcept {
    const auto view = decode::RecordView::FromBytes(record);
    // Bytes that do not form a record view give None before any classification.
    if (!view) return SelectedWrapper::None;
    // A command wrapper of another LUN is still reported as Cbw.
    switch (decode::ClassifyBulkOnly(*view, CodesOf(info), false, 0)) {
        case decode::BulkOnlyKind::Cbw:
        case decode::BulkOnlyKind::CbwOfOtherLun:
            return SelectedWrapper::Cbw;
        case decode::BulkOnlyKind::Csw:
            return SelectedWrapper::Csw;
        case decode::BulkOnlyKind::Neither:
            return SelectedWrapper::None;
    }
    return SelectedWrapper::None;
}

}  // namespace tenrec::frame
