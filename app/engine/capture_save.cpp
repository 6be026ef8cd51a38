#include "app/engine/capture_save.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/document/data_file_save.h"
#include "app/document/document_messages.h"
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

bool WriteFromDriver(const CMonitorObj& monitor, std::uint32_t length, document::CaptureFileWriter& writer,
                     document::DocumentSink& sink) {
    std::vector<std::uint8_t> readBuffer(protocol::kMaxReadChunk);
    const DriverReadEnd end =
        ReadDriverData(monitor.Device(), length, readBuffer,
                       [&writer](std::span<const std::uint8_t> piece) { return writer.Write(piece); });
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

bool SaveDataFile(const std::filesystem::path& path, CMonitorObj* monitor, document::CaptureInfo& info,
                  document::DocumentSink& sink, std::uint64_t& streamLength) {
    if (monitor == nullptr) return false;
    info.monitorStartTime = monitor->StartTime();
    info.monitorEndTime = monitor->StopTime();

    const CRingBuffer* ring = monitor->RingBuffer();
    const bool fromRing = monitor->ApplicationMode() && ring != nullptr;
    std::array<Region, 2> regions{};
    std::uint32_t length = 0;
    if (fromRing) {
        const std::uint8_t* memory = ring->Memory();
        if (ring->IsRing()) {
            const std::uint32_t writePoint = ring->WritePoint();
            regions[0] = {memory + writePoint, ring->Capacity() - writePoint};
            regions[1] = {memory, writePoint};
            length = ring->Capacity();
        } else {
            regions[0] = {memory, ring->Filled()};
            length = ring->Filled();
        }
    } else if (monitor->HoldsCapture()) {
        length = DriverStreamLength(*monitor, sink);
    }

    streamLength = length;
    if (length == 0) {
        sink.ShowMessage(document::EmptyDataMessage());
        return false;
    }

    document::CaptureFileWriter writer(path, sink);
    if (!writer.Create()) return false;
    if (!writer.WriteHeader(info, length)) return false;
    if (fromRing) {
        for (const Region& region : regions) {
            if (region.length == 0) break;
            for (std::uint32_t offset = 0; offset < region.length;) {
                const std::uint32_t piece = std::min<std::uint32_t>(
                    region.length - offset, static_cast<std::uint32_t>(document::kSavePieceSize));
                if (!writer.Write(std::span(region.address + offset, piece))) return false;
                offset += piece;
            }
        }
    } else if (!WriteFromDriver(*monitor, length, writer, sink)) {
        return false;
    }
    return writer.Close();
}

}  // namespace tenrec::engine
