/*
 * Keeps named registry values in memory as a type and bytes for the settings tests, and implements
 * DriverServiceKey over them. Open counts its calls and returns openError, and Query and Set
 * return that same error first, so a nonzero openError makes every call fail. Set refuses the name
 * held in failWriteOf with ERROR_ACCESS_DENIED before storing anything, and appends each
 * successful name to writes, which records the write order. SetDword and Dword store and load four
 * little-endian bytes under REG_DWORD.
 */
#pragma once
// A driver service key in memory for the settings tests, with failures on demand.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/monitoring/settings_driver_key.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/registry_api.h"
#include "protocol/little_endian.h"

namespace tenrec::monitoring::test {

class FakeDriverKey final : public DriverServiceKey {
public:
    struct Stored {
        std::uint32_t type = 0;
        std::vector<std::uint8_t> data;
    };

    std::uint32_t Open() override {
        ++opens;
        return openError;
    }
    std::uint32_t Query(std::string_view name, std::uint32_t& type,
                        std::vector<std::uint8_t>& data) override {
        if (openError != 0) return openError;
        const auto it = values.find(std::string(name));
        // An absent name leaves type and data as the caller had them.
        if (it == values.end()) return win32::ERROR_FILE_NOT_FOUND;
        type = it->second.type;
        data = it->second.data;
        return 0;
    }
    std::uint32_t Set(std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) override {
        if (openError != 0) return openError;
        if (name == failWriteOf) return win32::ERROR_ACCESS_DENIED;
        values[std::string(name)] = {type, std::vector<std::uint8_t>(data.begin(), data.end())};
        writes.emplace_back(name);
        return 0;
    }

    void SetDword(const std::string& name, std::uint32_t value) {
        std::vector<std::uint8_t> bytes(4);
        protocol::StoreLe<std::uint32_t>(bytes.data(), value);
        values[name] = {win32::REG_DWORD, bytes};
    }
    [[nodiscard]] std::uint32_t Dword(const std::string& name) const {
        // values.at throws for a name that was never stored.
        return protocol::LoadLe<std::uint32_t>(values.at(name).data.data());
    }

    std::map<std::string, Stored> values;
    std::vector<std::string> writes;
    std::uint32_t openError = 0;
    std::string failWriteOf;
    int opens = 0;
};

}  // namespace tenrec::monitoring::test
