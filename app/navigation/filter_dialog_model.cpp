/*
 * Models the filter dialog without widgets, with all state held in one FilterForm passed by
 * reference. FilterFormOf fills the form from stored settings. The On... rules run after the user
 * changes a box and keep the CBW/CSW condition apart from the endpoint and function conditions.
 * FilterEnablesOf derives the usable controls from the form alone, and AcceptFilter checks the
 * typed numbers and writes the form into a copy of the current settings.
 */
#include "app/navigation/filter_dialog_model.h"

#include <algorithm>

#include "app/navigation/hex_byte_field.h"
#include "app/navigation/search_dialog_models.h"

namespace tenrec::navigation {

FilterForm FilterFormOf(const document::FilterSettings& settings, std::uint32_t validCount,
                        const document::EndpointTable& allEndpoints) {
    FilterForm form;
    form.enabled = settings.FilterEnabled != 0;
    form.side = ChoiceOf(settings.FilterDirection);
    form.rangeOn = false;
    form.rangeStart = DecimalText(0);
    form.rangeEnd = DecimalText(validCount - 1);
    form.endpointOn = settings.FilterEndpointOn != 0;
    // Every table endpoint except the kNoEndpoint address gets a row, checked if its address is
    // among the stored filter endpoints; the "No Endpoint Packet" row always comes last.
    for (const document::EndpointEntry& entry : allEndpoints.Entries()) {
        if (entry.address == document::kNoEndpoint) continue;
        const bool selected = std::find(settings.FilterEndpoints.begin(), settings.FilterEndpoints.end(),
                                        entry.address) != settings.FilterEndpoints.end();
        form.endpoints.push_back(
            {EndpointText(entry.address, entry.pipeType), entry.address, false, selected});
    }
    form.endpoints.push_back({std::string(kNoEndpointPacketText), 0, true, settings.FilterNoEndpoint != 0});
    form.functionOn = settings.FilterFunctionOn != 0;
    for (std::size_t i = 0; i < form.functions.size(); ++i)
        form.functions[i] = settings.FilterFunctions[i] != 0;
    form.cbwCswOn = settings.FilterCbwCswOn != 0;
    form.lunOnly = settings.FilterLunOnly != 0;
    // Without the LUN-only setting the box shows 0, not the stored LUN.
    form.lun = DecimalText(form.lunOnly ? settings.FilterLun : 0);
    return form;
}

FilterEnables FilterEnablesOf(const FilterForm& form) noexcept {
    FilterEnables enables;
    enables.range = form.enabled;
    enables.rangeNumbers = form.enabled && form.rangeOn;
    enables.conditions = form.enabled;
    enables.endpointList = form.enabled && form.endpointOn;
    enables.functionList = form.enabled && form.functionOn;
    enables.lunBox = form.enabled && form.cbwCswOn;
    enables.lunNumber = enables.lunBox && form.lunOnly;
    return enables;
}

void OnFilterEnabledChanged(FilterForm& form) noexcept {
    // Turning the filter on restores no condition; turning it off clears all three.
    if (form.enabled) return;
    form.endpointOn = false;
    form.functionOn = false;
    form.cbwCswOn = false;
}

void OnEndpointBoxChanged(FilterForm& form) noexcept {
    if (form.endpointOn) form.cbwCswOn = false;
}

void OnFunctionBoxChanged(FilterForm& form) noexcept {
    if (form.functionOn) form.cbwCswOn = false;
}

void OnCbwCswBoxClicked(FilterForm& form) noexcept {
    // This is set before the early return, so unchecking the box also counts as a click for
    // AcceptFilter.
    form.cbwCswClicked = true;
    if (!form.cbwCswOn) return;
    form.endpointOn = false;
    form.functionOn = false;
}

void SetAllFunctions(FilterForm& form, bool checked) noexcept { form.functions.fill(checked); }

FilterAccept AcceptFilter(const document::FilterSettings& current, const FilterForm& form) {
    // Settings the form leaves alone keep their current values, such as the function flags while
    // the function condition is off.
    document::FilterSettings s = current;
    s.FilterEnabled = form.enabled ? 1 : 0;
    // This runs before the disabled return, so the CBW/CSW running state is reset even when the
    // filter is switched off.
    if (form.cbwCswClicked) s.FilterCbwCswState = 0;
    if (!form.enabled) return {s, {}};

    if (form.rangeOn) {
        const std::uint32_t first = ReadUnsigned(form.rangeStart);
        const std::uint32_t last = ReadUnsigned(form.rangeEnd);
        // 0xFFFFFFFF marks an overflowing number, and "-1" reads as it too. An end before its
        // start, such as 10 to 5, is refused and no settings are returned.
        if (first == 0xFFFFFFFF || last == 0xFFFFFFFF || last < first)
            return {std::nullopt, kInvalidPacketIndexText};
        s.FilterRangeFirst = first;
        s.FilterRangeLast = last;
    }
    s.FilterRangeOn = form.rangeOn ? 1 : 0;
    s.FilterDirection = ChoiceOf(form.side);

    s.FilterEndpointOn = form.endpointOn ? 1 : 0;
    if (form.endpointOn) {
        // The list is rebuilt. Unused slots hold kNoEndpoint, checked addresses fill from the
        // front in row order, and rows beyond the array's capacity are dropped.
        s.FilterEndpoints.fill(document::kNoEndpoint);
        s.FilterNoEndpoint = 0;
        std::size_t n = 0;
        for (const FilterEndpointItem& item : form.endpoints) {
            if (!item.checked) continue;
            if (item.noEndpoint) {
                s.FilterNoEndpoint = 1;
            } else if (n < s.FilterEndpoints.size()) {
                s.FilterEndpoints[n++] = item.address;
            }
        }
    }
    s.FilterFunctionOn = form.functionOn ? 1 : 0;
    if (form.functionOn) {
        for (std::size_t i = 0; i < form.functions.size(); ++i)
            s.FilterFunctions[i] = form.functions[i] ? 1 : 0;
    }
    s.FilterCbwCswOn = form.cbwCswOn ? 1 : 0;
    s.FilterLunOnly = form.lunOnly ? 1 : 0;
    if (form.lunOnly) {
        const std::uint32_t lun = ReadUnsigned(form.lun);
        // A LUN that does not fit a byte is refused rather than cut to one.
        if (lun > 0xFF) return {std::nullopt, kInvalidParameterText};
        // A LUN of 255 is stored as 0; "0x10" stores 16, and "256" is refused above.
        s.FilterLun = lun == 0xFF ? 0 : static_cast<std::uint8_t>(lun);
    }
    return {s, {}};
}

}  // namespace tenrec::navigation
