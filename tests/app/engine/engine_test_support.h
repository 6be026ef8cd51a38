#pragma once
// What the engine's tests share: a sink that records what the run reports, a receiver that
// counts (and can slow down) the records the reader hands on, usbsim as a process with the
// device directory pointed at it, and an independent check of a saved capture's stream.

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/document/capture_file_header.h"
#include "app/document/document_sink.h"
#include "app/engine/monitor_obj.h"
#include "protocol/capture_record.h"
#include "protocol/little_endian.h"
#include "usbsim_process.h"

namespace tenrec::engine::test {

class RunSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage message, std::uintptr_t wParam, std::intptr_t lParam) override {
        const std::lock_guard guard(m_lock);
        if (message == document::AppMessage::WM_APP_MONITOR_DONE) m_done = static_cast<std::uint32_t>(lParam);
        if (message == document::AppMessage::WM_APP_PROGRESS && wParam == document::kProgressSetPosition) {
            m_lastPercent = static_cast<std::uint32_t>(lParam);
        }
        return true;
    }
    bool PostStatusText(std::string_view text, std::uint32_t colour) override {
        const std::lock_guard guard(m_lock);
        m_statusTexts.emplace_back(std::string(text), colour);
        return true;
    }
    void ShowMessage(const document::UserMessage& message) override {
        const std::lock_guard guard(m_lock);
        m_messages.push_back(message.text);
    }
    std::optional<std::uint32_t> Done() const {
        const std::lock_guard guard(m_lock);
        return m_done;
    }
    std::vector<std::string> Messages() const {
        const std::lock_guard guard(m_lock);
        return m_messages;
    }
    std::vector<std::pair<std::string, std::uint32_t>> StatusTexts() const {
        const std::lock_guard guard(m_lock);
        return m_statusTexts;
    }

private:
    mutable std::mutex m_lock;
    std::optional<std::uint32_t> m_done;
    std::uint32_t m_lastPercent = 0;
    std::vector<std::string> m_messages;
    std::vector<std::pair<std::string, std::uint32_t>> m_statusTexts;
};

class CountingReceiver : public RecordReceiver {
public:
    explicit CountingReceiver(std::chrono::microseconds delay = {}) : m_delay(delay) {}
    void OnRecord(std::span<const std::uint8_t> record) override {
        // The reader hands whole records: signature, size and trailer agree.
        const bool whole =
            record.size() >= protocol::kRecordOverhead && record[0] == 'Z' &&
            protocol::LoadLe<std::uint32_t>(record.data() + 4) == record.size() &&
            protocol::LoadLe<std::uint32_t>(record.data() + record.size() - 4) == record.size();
        if (!whole) malformed.fetch_add(1);
        count.fetch_add(1);
        if (m_delay.count() > 0) std::this_thread::sleep_for(m_delay);
    }
    std::atomic<std::uint64_t> count{0};
    std::atomic<std::uint64_t> malformed{0};

private:
    std::chrono::microseconds m_delay;
};

/// usbsim as a process whose device directory the application's side uses while it lives.
class UsbsimFixture {
public:
    UsbsimFixture() {
        if (const char* old = std::getenv("TENREC_DEVICE_DIR")) m_oldDir = old;
        ::setenv("TENREC_DEVICE_DIR", usbsim.DeviceDirectory().c_str(), 1);
    }
    ~UsbsimFixture() {
        usbsim.Terminate(std::chrono::seconds(10));
        if (m_oldDir) {
            ::setenv("TENREC_DEVICE_DIR", m_oldDir->c_str(), 1);
        } else {
            ::unsetenv("TENREC_DEVICE_DIR");
        }
    }
    UsbsimFixture(const UsbsimFixture&) = delete;
    UsbsimFixture& operator=(const UsbsimFixture&) = delete;

    /// The usbsim ID of the n-th device it printed ("device ID KIND ...").
    std::string DeviceId(std::size_t n = 0) const {
        std::size_t seen = 0;
        for (const std::string& line : usbsim.Lines()) {
            if (line.rfind("device ", 0) != 0) continue;
            if (seen++ == n) return line.substr(7, line.find(' ', 7) - 7);
        }
        return {};
    }

    usbsim::test::UsbsimProcess usbsim;

private:
    std::optional<std::string> m_oldDir;
};

/// What an independent walk of a saved capture finds.
struct StreamCheck {
    std::uint64_t records = 0;
    std::uint64_t requests = 0;
    std::uint64_t completions = 0;
    std::uint64_t unpairedCompletions = 0;  // SequenceNo not 0 and no earlier request
    std::uint64_t gaps = 0;                 // bytes between records after the first one
    std::uint64_t triggerRecords = 0;
    std::uint64_t leadingBytes = 0;  // bytes before the first record (a free-run ring)
    std::uint32_t lastSequenceNo = 0;
    std::uint16_t headerFlags = 0;
    std::uint32_t streamLengthField = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint64_t streamBytes = 0;
};

/// Walks `path`'s stream from the layout alone: a record is "ZEB?"/"ZEB!", RECORD_VALID, "URB!"
/// at 40 and a trailer repeating its size; the last one may be cut by a full buffer.
inline StreamCheck CheckCapture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StreamCheck check;
    if (file.size() < document::kCaptureHeaderSize) return check;
    const auto* header = file.data();
    check.headerFlags =
        protocol::LoadLe<std::uint16_t>(header + offsetof(document::CaptureFileHeader, HeaderFlags));
    document::CaptureInfo info;
    if (document::ReadCaptureHeader(std::span(file.data(), file.size()), info) ==
        document::HeaderCheck::Accepted) {
        check.vendorId = info.identity.vendorId;
        check.productId = info.identity.productId;
    }
    const std::span<const std::uint8_t> stream(file.data() + document::kCaptureHeaderSize,
                                               file.size() - document::kCaptureHeaderSize);
    check.streamBytes = stream.size();
    std::map<std::uint32_t, bool> requested;
    std::size_t at = 0;
    bool first = true;
    while (at + protocol::kPacketHeaderSize <= stream.size()) {
        const std::uint8_t* p = stream.data() + at;
        const bool signature = p[0] == 'Z' && p[1] == 'E' && p[2] == 'B' && (p[3] == '?' || p[3] == '!');
        const auto flags = protocol::LoadLe<std::uint16_t>(p + 12);
        const auto size = protocol::LoadLe<std::uint32_t>(p + 4);
        const bool urb = p[40] == 'U' && p[41] == 'R' && p[42] == 'B' && p[43] == '!';
        const bool cut = at + size > stream.size();
        const bool trailer = !cut && size >= protocol::kRecordOverhead &&
                             protocol::LoadLe<std::uint32_t>(p + size - 4) == size;
        if (!signature || (flags & protocol::RECORD_VALID) == 0 || !urb || size < protocol::kRecordOverhead ||
            (!cut && !trailer)) {
            if (first) {
                ++check.leadingBytes;
            } else {
                ++check.gaps;
            }
            ++at;
            continue;
        }
        first = false;
        if (cut) break;  // the cut last record
        ++check.records;
        const auto sequenceNo = protocol::LoadLe<std::uint32_t>(p + 8);
        if ((flags & protocol::RECORD_TRIGGER) != 0) ++check.triggerRecords;
        if (p[3] == '?') {
            ++check.requests;
            requested[sequenceNo] = true;
            check.lastSequenceNo = sequenceNo;
        } else {
            ++check.completions;
            if (sequenceNo != 0 && requested.count(sequenceNo) == 0) ++check.unpairedCompletions;
        }
        at += size;
    }
    return check;
}

}  // namespace tenrec::engine::test
