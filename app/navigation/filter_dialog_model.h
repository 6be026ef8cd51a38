#pragma once
// The filter dialog without its widgets: the state its controls show, the rules by which one
// control enables or clears others, and what "OK" writes into the filter settings.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/document/endpoint_table.h"
#include "app/document/settings_record.h"

namespace tenrec::navigation {

inline constexpr std::string_view kInvalidPacketIndexText = " invalid packet(index) no!";
inline constexpr std::string_view kNoEndpointPacketText = "No Endpoint Packet";

struct FilterEndpointItem {
    std::string text;
    std::uint8_t address = 0;
    bool noEndpoint = false;  // the "No Endpoint Packet" entry, whatever address a record claims
    bool checked = false;
};

struct FilterForm {
    bool enabled = false;
    std::uint8_t side = document::kFilterDirectionBoth;
    bool rangeOn = false;
    std::string rangeStart;
    std::string rangeEnd;
    bool endpointOn = false;
    std::vector<FilterEndpointItem> endpoints;
    bool functionOn = false;
    std::array<bool, document::kFilterFunctionCount> functions{};
    bool cbwCswOn = false;
    bool lunOnly = false;
    std::string lun;
    bool cbwCswClicked = false;  // the CBW/CSW box was clicked: the running state starts over
};

/// The form for `settings`, the range set to all `validCount` records, the endpoint list from
/// the table of every valid record.
[[nodiscard]] FilterForm FilterFormOf(const document::FilterSettings& settings, std::uint32_t validCount,
                                      const document::EndpointTable& allEndpoints);

/// Which controls can be used now.
struct FilterEnables {
    bool range = false;  // the range box and the side radios
    bool rangeNumbers = false;
    bool conditions = false;  // the endpoint, function and CBW/CSW boxes
    bool endpointList = false;
    bool functionList = false;  // with "Check all" and "Uncheck all"
    bool lunBox = false;
    bool lunNumber = false;
};
[[nodiscard]] FilterEnables FilterEnablesOf(const FilterForm& form) noexcept;

/// The control rules: call after the user changed the named box.
void OnFilterEnabledChanged(FilterForm& form) noexcept;
void OnEndpointBoxChanged(FilterForm& form) noexcept;
void OnFunctionBoxChanged(FilterForm& form) noexcept;
void OnCbwCswBoxClicked(FilterForm& form) noexcept;
void SetAllFunctions(FilterForm& form, bool checked) noexcept;

/// "OK": the settings to store, or the message to show with the dialog kept open.
struct FilterAccept {
    std::optional<document::FilterSettings> settings;
    std::string_view message;
};
[[nodiscard]] FilterAccept AcceptFilter(const document::FilterSettings& current, const FilterForm& form);

}  // namespace tenrec::navigation
