#pragma once
// List rows held in memory for the navigation tests: one record per row, packet numbers
// counting from a chosen first number unless set.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/navigation/packet_rows.h"

namespace tenrec::navigation::test_rows {

class MemoryRows final : public PacketRows {
public:
    void Add(std::vector<std::uint8_t> record, std::optional<std::uint32_t> number = std::nullopt) {
        m_numbers.push_back(number.value_or(static_cast<std::uint32_t>(m_records.size())));
        m_records.push_back(std::move(record));
    }
    [[nodiscard]] std::uint32_t RowCount() const override {
        return static_cast<std::uint32_t>(m_records.size());
    }
    [[nodiscard]] std::span<const std::uint8_t> Record(std::uint32_t row) override {
        if (row >= m_records.size()) return {};
        return m_records[row];
    }
    [[nodiscard]] std::optional<std::uint32_t> PacketNumber(std::uint32_t row) override {
        if (row >= m_numbers.size()) return std::nullopt;
        return m_numbers[row];
    }
    std::vector<std::uint8_t>& At(std::uint32_t row) { return m_records[row]; }

private:
    std::vector<std::vector<std::uint8_t>> m_records;
    std::vector<std::uint32_t> m_numbers;
};

}  // namespace tenrec::navigation::test_rows
