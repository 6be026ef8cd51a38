#include "app/engine/capture_save.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/document/data_file_save.h"
#include "app/document/document_messages.h"
#include "app/engine/capture_store.h"
#include "app/engine/driver_read.h"
#include "app/engine/win32_error_box.h"
#include "platform/win32/control_device.h"
#include "platform/win32/error_codes.h"
#include "protocol/control_codes.h"

namespace tenrec::engine {
namespace {

struct Region {
    const std::uint8_t* address = nullptr;
    std::uint32_t length = 0;
};

// The driver's stored length after the read-point correction; 0 when it cannot be asked.
std::uint32_t DriverStreamLength(const CMonitorObj& monitor, document::DocumentSink& sink) {
    std::uint32_t returned = 0;
    if (!win32::DeviceIoControl(monitor.Device(), protocol::IOCTL_ZEB_DRIVER_READPOINT_HOSEI, {}, {},
                                returned)) {
        ShowLastWin32Error(sink, kReadPointHoseiFailedPrefix);
    }
    protocol::MonitorStatus block{};
    block.size = sizeof block;
    const std::span bytes(reinterpret_cast<std::uint8_t*>(&block), sizeof block);
    if (!monitor.Request(protocol::IOCTL_ZEB_MONITOR_STATUS, bytes)) {
        ShowLastWin32Error(sink, kSaveStatusFailedPrefix);
        return 0;  // nothing can be known to be stored
    }
    return block.dwMonitorLength;
}

/// A free-run ring that has come round: its oldest bytes are those at the write point. Until
/// then it holds what was written from its start and nothing but zeros after it, which are
/// not saved.
bool HasWrapped(const CRingBuffer& ring) { return ring.IsRing() && ring.Filled() == ring.Capacity(); }

/// The stream's length: the ring's, or what the driver stores; 0 when nothing can be read.
std::uint32_t MeasureStream(const CMonitorObj& monitor, document::DocumentSink& sink) {
    const CRingBuffer* ring = monitor.RingBuffer();
    if (monitor.ApplicationMode() && ring != nullptr)
        return HasWrapped(*ring) ? ring->Capacity() : ring->Filled();
    if (monitor.HoldsCapture()) return DriverStreamLength(monitor, sink);
    return 0;
}

/// Takes the ring's stream from stream offset `from` into `store`, in pieces of 256 KiB.
void TakeFromRing(const CRingBuffer& ring, std::uint64_t from, CaptureStore& store) {
    std::array<Region, 2> regions{};
    const std::uint8_t* memory = ring.Memory();
    if (HasWrapped(ring)) {
        const std::uint32_t writePoint = ring.WritePoint();
        regions[0] = {memory + writePoint, ring.Capacity() - writePoint};
        regions[1] = {memory, writePoint};
    } else {
        regions[0] = {memory, ring.Filled()};
    }
    std::uint64_t regionStart = 0;
    for (const Region& region : regions) {
        if (region.length == 0) break;
        const std::uint64_t regionEnd = regionStart + region.length;
        for (std::uint64_t at = std::max(from, regionStart); at < regionEnd;) {
            if (!store.KeepsInFiles()) return;
            const auto piece =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(regionEnd - at, document::kSavePieceSize));
            store.Put(std::span(region.address + (at - regionStart), piece));
            at += piece;
        }
        regionStart = regionEnd;
    }
}

/// Reads the rest of the driver's stream into `store`; stops taking more once the store can
/// only hold it in memory. Whether the driver has given all it will.
bool TakeFromDriver(const CMonitorObj& monitor, std::uint64_t remaining, CaptureStore& store,
                    document::DocumentSink& sink) {
    std::vector<std::uint8_t> readBuffer(protocol::kMaxReadChunk);
    const DriverReadEnd end = ReadDriverData(monitor.Device(), static_cast<std::uint32_t>(remaining),
                                             readBuffer, [&store](std::span<const std::uint8_t> piece) {
                                                 store.Put(piece);
                                                 return store.KeepsInFiles();
                                             });
    switch (end) {
        case DriverReadEnd::Complete:
            return true;
        case DriverReadEnd::ReadFailed:
            // The stream ends early; what was read is kept.
            ShowLastWin32Error(sink, kReadMonitorDataFailedPrefix);
            return true;
        case DriverReadEnd::Refused:
            return false;
    }
    return false;
}

}  // namespace

bool SaveCapture(const std::filesystem::path& path, CMonitorObj* monitor, document::CaptureInfo& info,
                 document::DocumentSink& sink, std::uint64_t& streamLength, CaptureRescue& rescue) {
    if (monitor == nullptr) return false;
    info.monitorStartTime = monitor->StartTime();
    info.monitorEndTime = monitor->StopTime();

    // The driver is asked for its length once: its read point moves with every read.
    if (!rescue.measured) {
        rescue.streamLength = MeasureStream(*monitor, sink);
        rescue.measured = true;
    }
    streamLength = rescue.streamLength;
    if (rescue.streamLength == 0) {
        sink.ShowMessage(document::EmptyDataMessage());
        return false;
    }

    CaptureStore store(path, info, sink, rescue);
    store.Begin();
    const CRingBuffer* ring = monitor->RingBuffer();
    const std::uint64_t from = rescue.Taken() + rescue.lost;
    if (monitor->ApplicationMode() && ring != nullptr) {
        TakeFromRing(*ring, from, store);
    } else if (!rescue.sourceEnded && from < rescue.streamLength && store.KeepsInFiles()) {
        rescue.sourceEnded = TakeFromDriver(*monitor, rescue.streamLength - from, store, sink);
    }
    return store.Finish();
}

bool SaveCapture(const std::filesystem::path& path, CMonitorObj* monitor, document::CaptureInfo& info,
                 document::DocumentSink& sink, std::uint64_t& streamLength) {
    CaptureRescue rescue;
    return SaveCapture(path, monitor, info, sink, streamLength, rescue);
}

}  // namespace tenrec::engine
