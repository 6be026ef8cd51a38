#include "app/pcap_import/usbmon_status.h"

#include <cerrno>

namespace tenrec::pcap_import {

std::uint32_t UsbdStatusOfErrno(std::int32_t status) noexcept {
    if (status == 0) return 0x00000000;  // USBD_STATUS_SUCCESS
    // The meanings are those of the Linux USB error-code documentation. Negated in 64 bits:
    // a damaged capture may hold INT32_MIN, whose negation does not fit.
    switch (-static_cast<std::int64_t>(status)) {
        case EINPROGRESS:
            return 0x40000000;  // USBD_STATUS_PENDING
        case EPIPE:
            return 0xC0000004;  // endpoint stalled: USBD_STATUS_STALL_PID
        case ENOENT:
        case ECONNRESET:
            return 0xC0010000;  // unlinked: USBD_STATUS_CANCELED
        case ESHUTDOWN:
        case ENODEV:
            return 0xC0007000;  // USBD_STATUS_DEVICE_GONE
        case EPROTO:
            return 0xC0000011;  // bitstuff or missing handshake: USBD_STATUS_XACT_ERROR
        case EILSEQ:
            return 0xC0000001;  // USBD_STATUS_CRC
        case ETIME:
            return 0xC0000005;  // no response: USBD_STATUS_DEV_NOT_RESPONDING
        case ECOMM:
            return 0xC000000C;  // IN data faster than memory: USBD_STATUS_BUFFER_OVERRUN
        case ENOSR:
            return 0xC000000D;  // OUT data slower than the bus: USBD_STATUS_BUFFER_UNDERRUN
        case EOVERFLOW:
            return 0xC0000012;  // USBD_STATUS_BABBLE_DETECTED
        case EREMOTEIO:
            return 0xC0000009;  // short packet refused: USBD_STATUS_DATA_UNDERRUN
        case EXDEV:
            return 0xC0000B00;  // isochronous transfer partly done: USBD_STATUS_ISOCH_REQUEST_FAILED
        case EINVAL:
        case EMSGSIZE:
            return 0x80000300;  // USBD_STATUS_INVALID_PARAMETER
        case ENOMEM:
            return 0x80000100;  // USBD_STATUS_NO_MEMORY
        case EBUSY:
            return 0x80000400;  // USBD_STATUS_ERROR_BUSY
        default:
            return kUsbdStatusNotMapped;
    }
}

}  // namespace tenrec::pcap_import
