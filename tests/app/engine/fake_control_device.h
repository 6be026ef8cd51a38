#pragma once
// Control devices served in-process with scripted answers, in a private device directory
// that TENREC_DEVICE_DIR points to while the fixture lives. They let a test make any single
// request fail or answer oddly, which a real driver does not do on demand.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/document/document_sink.h"
#include "platform/devio/devio.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"

namespace tenrec::engine::test {

inline constexpr std::uint32_t kStatusSuccess = 0;
inline constexpr std::uint32_t kStatusUnsuccessful = 0xC0000001;  // gives ERROR_GEN_FAILURE

/// What one fake device answers. Strings are UTF-16; lists hold their NULs and end with an
/// empty string, as the driver returns them.
struct FakeDeviceAnswers {
    std::uint16_t idVendor = 0xFFFF;
    std::uint16_t idProduct = 0xFFFF;
    std::u16string deviceId;
    std::u16string instanceId;
    std::u16string hardwareIds;
    std::u16string compatibleIds;
    std::u16string description;  // device text
    std::u16string location;     // device text
    std::u16string descriptionProperty;
    std::u16string manufacturerProperty;
    std::uint16_t monitorFlag = 0;
    std::uint16_t statusSize = 20;
    std::uint32_t bufferSize = 16u << 20;
    std::set<std::uint32_t> failing;  // control codes answered with STATUS_UNSUCCESSFUL
    // The capture the driver stores: IOCTL_ZEB_MONITOR_STATUS counts what is left of it and
    // each IOCTL_ZEB_READ_MONITOR_DATA takes the next bytes. The stop request succeeds.
    std::vector<std::uint8_t> stored;
    // Called with the number of reads answered so far, before each read is answered.
    std::function<void(std::size_t)> beforeRead;
};

/// A multi-string list: each string with its NUL, then the empty string.
inline std::u16string IdList(std::initializer_list<std::u16string_view> strings) {
    std::u16string list;
    for (auto s : strings) {
        list += s;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

class FakeControlDevices {
public:
    FakeControlDevices() {
        static std::atomic<int> counter{0};
        m_dir = std::filesystem::temp_directory_path() /
                ("tenrec-fake-devices-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all);
        if (const char* old = std::getenv("TENREC_DEVICE_DIR")) m_oldDir = old;
        ::setenv("TENREC_DEVICE_DIR", m_dir.c_str(), 1);
    }
    ~FakeControlDevices() {
        m_servers.clear();
        if (m_oldDir) {
            ::setenv("TENREC_DEVICE_DIR", m_oldDir->c_str(), 1);
        } else {
            ::unsetenv("TENREC_DEVICE_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    FakeControlDevices(const FakeControlDevices&) = delete;
    FakeControlDevices& operator=(const FakeControlDevices&) = delete;

    /// Serves VAVARUZOD<number> with `answers`; false when the socket cannot be made.
    bool Add(int number, FakeDeviceAnswers answers) {
        auto state = std::make_shared<State>();
        state->answers = std::move(answers);
        devio::DeviceCallbacks callbacks;
        callbacks.control = [state](std::uint64_t, const devio::Request& request) {
            state->codes.push_back(request.code);
            if (request.code == protocol::IOCTL_ZEB_READ_MONITOR_DATA) return ReadStored(*state, request);
            devio::Reply reply = Answer(state->answers, request);
            if (request.code == protocol::IOCTL_ZEB_MONITOR_STATUS && reply.status == kStatusSuccess) {
                Put32(reply.output, 8,
                      static_cast<std::uint32_t>(state->answers.stored.size() - state->readPoint));
            }
            return reply;
        };
        int err = 0;
        auto server = devio::Serve(m_dir / ("VAVARUZOD" + std::to_string(number)), std::move(callbacks), err);
        if (!server) return false;
        m_states[number] = state;
        m_servers[number] = std::move(server);
        return true;
    }

    void Remove(int number) { m_servers.erase(number); }

    /// Control codes device `number` was sent, in order.
    [[nodiscard]] std::vector<std::uint32_t> Codes(int number) const { return m_states.at(number)->codes; }
    /// Stored bytes device `number` has given out.
    [[nodiscard]] std::size_t ReadPoint(int number) const { return m_states.at(number)->readPoint; }

private:
    struct State {
        FakeDeviceAnswers answers;
        std::vector<std::uint32_t> codes;
        std::size_t readPoint = 0;
        std::size_t reads = 0;
    };

    static devio::Reply ReadStored(State& state, const devio::Request& request) {
        if (state.answers.failing.count(request.code) != 0) return {kStatusUnsuccessful, 0, {}};
        if (state.answers.beforeRead) state.answers.beforeRead(state.reads);
        ++state.reads;
        const std::size_t wanted = std::min<std::size_t>(Get32(request.input, 0), request.outputLength);
        const std::size_t n = std::min(wanted, state.answers.stored.size() - state.readPoint);
        const auto from = state.answers.stored.begin() + static_cast<std::ptrdiff_t>(state.readPoint);
        state.readPoint += n;
        return {kStatusSuccess, static_cast<std::uint32_t>(n),
                std::vector<std::uint8_t>(from, from + static_cast<std::ptrdiff_t>(n))};
    }

    static void Put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
        if (at + 2 <= b.size()) std::memcpy(b.data() + at, &v, 2);
    }
    static void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
    }
    static std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
        std::uint32_t v = 0;
        if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
        return v;
    }

    // A string answer at `at` with its count at `countAt`, cut to the output as the driver does.
    static devio::Reply StringAnswer(std::vector<std::uint8_t> block, std::size_t at, std::size_t countAt,
                                     std::u16string_view text) {
        std::size_t n = text.size() * 2;
        n = std::min(n, block.size() > at ? block.size() - at : 0);
        if (n > 0) std::memcpy(block.data() + at, text.data(), n);
        Put16(block, countAt, static_cast<std::uint16_t>(n));
        Put16(block, 0, static_cast<std::uint16_t>(n + at));
        return {kStatusSuccess, static_cast<std::uint32_t>(n + at), std::move(block)};
    }

    static std::u16string WithNul(std::u16string_view text) {
        if (text.empty()) return {};
        std::u16string s(text);
        s.push_back(0);
        return s;
    }

    static devio::Reply Answer(const FakeDeviceAnswers& a, const devio::Request& request) {
        if (a.failing.count(request.code) != 0) return {kStatusUnsuccessful, 0, {}};
        std::vector<std::uint8_t> block = request.input;
        block.resize(request.outputLength, 0);
        switch (request.code) {
            case protocol::IOCTL_ZEB_GET_USB_DEVICE_INFO:
                Put16(block, 8, a.idVendor);
                Put16(block, 10, a.idProduct);
                return {kStatusSuccess, request.outputLength, std::move(block)};
            case protocol::IOCTL_ZEB_GET_DEVICE_ID: {
                const std::uint32_t type = Get32(block, 6);
                std::u16string text;
                if (type == protocol::BusQueryDeviceID) text = WithNul(a.deviceId);
                if (type == protocol::BusQueryInstanceID) text = WithNul(a.instanceId);
                if (type == protocol::BusQueryHardwareIDs) text = a.hardwareIds;
                if (type == protocol::BusQueryCompatibleIDs) text = a.compatibleIds;
                return StringAnswer(std::move(block), 12, 10, text);
            }
            case protocol::IOCTL_ZEB_GET_DEVICE_TEXT: {
                const std::uint32_t type = Get32(block, 4);
                return StringAnswer(
                    std::move(block), 14, 12,
                    WithNul(type == protocol::DeviceTextDescription ? a.description : a.location));
            }
            case protocol::IOCTL_ZEB_GET_DEVICE_PROPERTY: {
                const std::uint32_t property = Get32(block, 6);
                const std::u16string& text = property == protocol::DevicePropertyDeviceDescription
                                                 ? a.descriptionProperty
                                                 : a.manufacturerProperty;
                return StringAnswer(std::move(block), 12, 10, WithNul(text));
            }
            case protocol::IOCTL_ZEB_MONITOR_STATUS:
                block.assign(20, 0);
                Put16(block, 0, a.statusSize);
                Put16(block, 2, a.monitorFlag);
                Put32(block, 12, a.bufferSize);
                return {kStatusSuccess, 20, std::move(block)};
            case protocol::IOCTL_ZEB_STOP_MONITOR:
                return {kStatusSuccess, request.outputLength, std::move(block)};  // result 0: done
            case protocol::IOCTL_ZEB_DRIVER_READPOINT_HOSEI:
                return {kStatusSuccess, 0, {}};
            default:
                return {0xC0000002, 0, {}};
        }
    }

    std::filesystem::path m_dir;
    std::optional<std::string> m_oldDir;
    std::map<int, std::shared_ptr<State>> m_states;
    std::map<int, std::unique_ptr<devio::Server>> m_servers;
};

/// A sink that keeps the message boxes it was asked to show.
class RecordingSink : public document::DocumentSink {
public:
    bool Post(document::AppMessage, std::uintptr_t, std::intptr_t) override { return true; }
    bool PostStatusText(std::string_view, std::uint32_t) override { return true; }
    void ShowMessage(const document::UserMessage& message) override { messages.push_back(message); }

    std::vector<document::UserMessage> messages;
};

}  // namespace tenrec::engine::test
