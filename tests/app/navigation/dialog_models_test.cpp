/*
 * Tests the models behind the search dialogs and the filter dialog. The Accept functions parse the
 * dialog's text fields into SearchState or FilterSettings. They refuse bad numbers with a message
 * code, and on success they set the last search kind and direction. The FormOf functions go the
 * other way and fill a form from stored state. For the filter, the On handlers enforce which boxes
 * exclude each other, and FilterEnablesOf derives which controls are enabled from the form.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/document/settings_record.h"
#include "app/navigation/filter_dialog_model.h"
#include "app/navigation/search_dialog_models.h"

namespace tenrec::navigation {
namespace {

TEST(SearchDialogs, DataSearchAcceptWritesLengthPatternDirectionAndKeepsTheOffset) {
    SearchState state;
    // An offset left from an earlier hit, used to show that accepting a new pattern does not reset
    // it.
    state.dataOffset = 12;
    // A leading space and colon separators are accepted, so AA:BB gives two bytes, 0xAA then 0xBB.
    AcceptDataSearch(state, 1, " AA:BB", 0, Direction::Previous);
    EXPECT_EQ(state.dataLength, 2);
    EXPECT_EQ(state.dataPattern[0], 0xAA);
    EXPECT_EQ(state.dataPattern[1], 0xBB);
    EXPECT_EQ(state.dataDirection, kDataBoth);
    EXPECT_EQ(state.dataOffset, 12);
    EXPECT_EQ(state.lastKind, SearchKind::Data);
    EXPECT_EQ(state.direction, Direction::Previous);
}

TEST(SearchDialogs, TransferLengthFormAndAccept) {
    SearchState state;
    // A fresh state opens with relation index 0, the number 31, any length off and both
    // directions.
    DataLengthForm form = DataLengthFormOf(state);
    EXPECT_EQ(form.relationIndex, 0);
    EXPECT_FALSE(form.anyLength);
    EXPECT_EQ(form.number, "31");
    EXPECT_EQ(form.directionChoice, kDataBoth);

    form.number = "-1";
    // A negative number is refused with kMsgInvalidParameter and leaves lastKind at None, so
    // nothing was accepted.
    EXPECT_EQ(AcceptDataLength(state, form, Direction::Next), kMsgInvalidParameter);
    EXPECT_EQ(state.lastKind, SearchKind::None);
    form.number = "0x200";
    form.relationIndex = 2;
    // 0x200 is read as hex, 512, and relation index 2 stores kRelationAtLeast.
    EXPECT_EQ(AcceptDataLength(state, form, Direction::Next), 0u);
    EXPECT_EQ(state.lengthValue, 512u);
    EXPECT_EQ(state.lengthRelation, kRelationAtLeast);

    form.anyLength = true;
    form.relationIndex = 0;
    // Any length stores kAnyLength in place of the number and keeps the stored relation, even
    // though the form's relation index is now 0.
    EXPECT_EQ(AcceptDataLength(state, form, Direction::Next), 0u);
    EXPECT_EQ(state.lengthValue, kAnyLength);
    EXPECT_EQ(state.lengthRelation, kRelationAtLeast);  // kept
    // Reopening shows any length with an empty number and brings back relation index 2 from the
    // kept relation.
    const DataLengthForm again = DataLengthFormOf(state);
    EXPECT_TRUE(again.anyLength);
    EXPECT_TRUE(again.number.empty());
    EXPECT_EQ(again.relationIndex, 2);
}

TEST(SearchDialogs, SequenceNumberRefusesAllOnes) {
    SearchState state;
    // 4294967295 is all ones in 32 bits and 99999999999 does not fit in 32 bits, so both are
    // refused.
    EXPECT_EQ(AcceptSequenceNo(state, "4294967295", 1, Direction::Next), kMsgInvalidParameter);
    EXPECT_EQ(AcceptSequenceNo(state, "99999999999", 1, Direction::Next), kMsgInvalidParameter);
    // 0x10 is read as 16, and side choice 2 stores kSideCompletion.
    EXPECT_EQ(AcceptSequenceNo(state, "0x10", 2, Direction::Previous), 0u);
    EXPECT_EQ(state.sequenceNo, 16u);
    EXPECT_EQ(state.packetSide, kSideCompletion);
    EXPECT_EQ(state.lastKind, SearchKind::SequenceNo);
}

TEST(SearchDialogs, EndpointChoicesFromTheTable) {
    // Each entry is an endpoint address with a type code. Here 0 shows as Control, 1 as
    // Isochronous, 2 as Bulk and 3 as Interrupt, and 9 shows as unknown.
    document::EndpointTable table;
    static_cast<void>(table.Enter(0x81, 2));
    static_cast<void>(table.Enter(0x02, 2));
    static_cast<void>(table.Enter(0x00, 0));
    static_cast<void>(table.Enter(0x83, 3));
    static_cast<void>(table.Enter(0x84, 1));
    static_cast<void>(table.Enter(0x05, 9));
    const auto choices = EndpointChoices(table);
    ASSERT_EQ(choices.size(), 6u);
    // The list keeps the order of entry. IN is added for 0x81 and 0x84, which have the top bit
    // set, and OUT for 0x02. Control and Interrupt get no suffix, and 0x83 Interrupt shows no IN.
    EXPECT_EQ(choices[0].text, " 81H  Bulk IN");
    EXPECT_EQ(choices[1].text, " 02H  Bulk OUT");
    EXPECT_EQ(choices[2].text, " 00H  Control");
    EXPECT_EQ(choices[3].text, " 83H  Interrupt");
    EXPECT_EQ(choices[4].text, " 84H  Isochronous IN");
    EXPECT_EQ(choices[5].text, " 05H  (unknown)");
    // A known address selects its list index; an unknown one falls back to 0; an empty list gives
    // -1.
    EXPECT_EQ(EndpointSelection(choices, 0x02), 1);
    EXPECT_EQ(EndpointSelection(choices, 0x77), 0);
    EXPECT_EQ(EndpointSelection({}, 0), -1);
}

TEST(SearchDialogs, CodeListsSelectTheStoredValueOrOther) {
    const auto functions = UrbFunctionChoiceList();
    ASSERT_EQ(functions.size(), 46u);
    EXPECT_EQ(functions.back().text, "other function...");
    // Code 0x16 is not in the list, so the selection is the last entry, other function, whose
    // value is -1; code 0x09 selects its own entry.
    EXPECT_EQ(functions[static_cast<std::size_t>(CodeSelection(functions, 0x16))].value, -1);
    EXPECT_EQ(functions[static_cast<std::size_t>(CodeSelection(functions, 0x09))].value, 0x09);
    const auto statuses = UsbdStatusChoiceList();
    ASSERT_EQ(statuses.size(), 64u);
    EXPECT_EQ(statuses[5].text, "USBD_STATUS_STALL_PID (0xC0000004)");

    SearchState state;
    // A value of -1 means the other entry, so the typed text is parsed and 0x1234 is stored.
    AcceptUrbFunction(state, -1, "0x1234", 1, Direction::Next);
    EXPECT_EQ(state.functionValue, 0x1234);
    // With a list value of 9, the text is not read, so junk causes no refusal.
    AcceptUrbFunction(state, 9, "junk", 9, Direction::Next);
    EXPECT_EQ(state.functionValue, 9);
    EXPECT_EQ(state.packetSide, kSideBoth);
    // Status value -1 parses the typed code, and false leaves allErrors at 0.
    AcceptUrbStatus(state, -1, "0xC0000004", false, Direction::Next);
    EXPECT_EQ(state.statusValue, 0xC0000004u);
    EXPECT_EQ(state.allErrors, 0);
    EXPECT_EQ(state.lastKind, SearchKind::UrbStatus);
}

TEST(SearchDialogs, SetupAndCommandBlock) {
    SearchState state;
    // The value text gives only two bytes. The mask text zeroes bytes 2 onward, so only the first
    // two setup bytes are compared.
    AcceptSetup(state, "80 06", "FF FF 00 00 00 00 00 00", Direction::Next);
    EXPECT_EQ(state.setupValue[0], 0x80);
    EXPECT_EQ(state.setupMask[2], 0x00);
    EXPECT_EQ(state.lastKind, SearchKind::SetupPacket);
    // Lengths 1 to 16 map to index length - 1, so 10 gives 9. Both 0 and 17 fall back to the index
    // of the second argument, 6, which is 5.
    EXPECT_EQ(LengthListIndex(0, 6), 5);
    EXPECT_EQ(LengthListIndex(17, 6), 5);
    EXPECT_EQ(LengthListIndex(10, 6), 9);
    // Index 0 stores a command block of length 1, and the text 28 becomes 0x28.
    AcceptCdb(state, 0, "28", Direction::Next);
    EXPECT_EQ(state.commandBlockLength, 1);
    EXPECT_EQ(state.commandBlock[0], 0x28);
    EXPECT_EQ(state.lastKind, SearchKind::CbwWithCdb);
}

// --- filter dialog -----------------------------------------------------------------------------

document::FilterSettings Settings() { return document::DefaultSettingsRecord().Filter; }

// Two bulk endpoints. A filter form lists them in this order with the No Endpoint entry appended,
// three entries in all.
document::EndpointTable Table() {
    document::EndpointTable table;
    static_cast<void>(table.Enter(0x81, 2));
    static_cast<void>(table.Enter(0x02, 2));
    return table;
}

TEST(FilterDialog, OpensWithTheFullRangeAndTheEndpointsSeen) {
    document::FilterSettings settings = Settings();
    settings.FilterEnabled = 1;
    settings.FilterDirection = 0;
    settings.FilterEndpoints.fill(document::kNoEndpoint);
    settings.FilterEndpoints[0] = 0x02;
    settings.FilterNoEndpoint = 1;
    settings.FilterRangeOn = 1;
    // The stored range is on, but the form opens with range off and the full span 0 to 499 for 500
    // packets. Stored direction 0 opens as side 3.
    const FilterForm form = FilterFormOf(settings, 500, Table());
    EXPECT_TRUE(form.enabled);
    EXPECT_EQ(form.side, 3);
    EXPECT_FALSE(form.rangeOn);
    EXPECT_EQ(form.rangeStart, "0");
    EXPECT_EQ(form.rangeEnd, "499");
    ASSERT_EQ(form.endpoints.size(), 3u);
    // 0x81 is not in the stored endpoint list, so it is unchecked; 0x02 is in it, so it is
    // checked.
    EXPECT_FALSE(form.endpoints[0].checked);
    EXPECT_TRUE(form.endpoints[1].checked);
    EXPECT_EQ(form.endpoints[2].text, "No Endpoint Packet");
    EXPECT_TRUE(form.endpoints[2].noEndpoint);
    // The appended No Endpoint entry takes its check from FilterNoEndpoint.
    EXPECT_TRUE(form.endpoints[2].checked);
    EXPECT_EQ(form.lun, "0");
}

TEST(FilterDialog, ControlRules) {
    FilterForm form = FilterFormOf(Settings(), 10, Table());
    form.enabled = true;
    form.endpointOn = true;
    OnEndpointBoxChanged(form);
    form.cbwCswOn = true;
    // Checking the CBW/CSW box clears the endpoint box.
    OnCbwCswBoxClicked(form);
    EXPECT_FALSE(form.endpointOn);
    EXPECT_TRUE(form.cbwCswClicked);
    form.functionOn = true;
    // Checking the function box then clears the CBW/CSW box.
    OnFunctionBoxChanged(form);
    EXPECT_FALSE(form.cbwCswOn);
    FilterEnables enables = FilterEnablesOf(form);
    EXPECT_TRUE(enables.functionList);
    EXPECT_FALSE(enables.endpointList);
    // Range numbers stay disabled because the range box is off.
    EXPECT_FALSE(enables.rangeNumbers);
    form.enabled = false;
    // Turning the filter off clears the function box and disables both the range and the condition
    // controls.
    OnFilterEnabledChanged(form);
    EXPECT_FALSE(form.functionOn);
    enables = FilterEnablesOf(form);
    EXPECT_FALSE(enables.range);
    EXPECT_FALSE(enables.conditions);
    SetAllFunctions(form, true);
    // Select all sets every function box, up to index 44.
    EXPECT_TRUE(form.functions[44]);
}

TEST(FilterDialog, AcceptValidatesTheRangeAndTheLun) {
    const document::FilterSettings current = Settings();
    FilterForm form = FilterFormOf(current, 100, Table());
    form.enabled = true;
    form.rangeOn = true;
    form.rangeStart = "20";
    // A start after the end is refused with kInvalidPacketIndexText, and so is a negative end.
    form.rangeEnd = "10";
    EXPECT_EQ(AcceptFilter(current, form).message, kInvalidPacketIndexText);
    form.rangeEnd = "-1";
    EXPECT_EQ(AcceptFilter(current, form).message, kInvalidPacketIndexText);
    // The end 0x20 is read as hex, which is why the accepted range below ends at 32.
    form.rangeEnd = "0x20";
    form.cbwCswOn = true;
    form.lunOnly = true;
    // 256 is refused while 255 is accepted, so the LUN must fit in one byte.
    form.lun = "256";
    EXPECT_FALSE(AcceptFilter(current, form).settings);
    form.lun = "255";
    auto accepted = AcceptFilter(current, form);
    ASSERT_TRUE(accepted.settings);
    EXPECT_EQ(accepted.settings->FilterLun, 0);
    // The settings block is packed: compare copies, not references into it.
    EXPECT_EQ(std::uint32_t{accepted.settings->FilterRangeFirst}, 20u);
    EXPECT_EQ(std::uint32_t{accepted.settings->FilterRangeLast}, 32u);
    EXPECT_EQ(accepted.settings->FilterRangeOn, 1);
    form.lun = "3";
    EXPECT_EQ(AcceptFilter(current, form).settings->FilterLun, 3);
}

TEST(FilterDialog, AcceptTakesTheEndpointsInListOrderAndTheNoEndpointEntryByItsRole) {
    const document::FilterSettings current = Settings();
    FilterForm form = FilterFormOf(current, 100, Table());
    form.enabled = true;
    form.endpointOn = true;
    // All boxes are cleared first, so only the two checked below count.
    for (auto& item : form.endpoints) item.checked = false;
    form.endpoints[1].checked = true;
    form.endpoints[2].checked = true;  // No Endpoint Packet
    const auto accepted = AcceptFilter(current, form);
    ASSERT_TRUE(accepted.settings);
    EXPECT_EQ(accepted.settings->FilterEndpointOn, 1);
    // Checked endpoints go into FilterEndpoints in list order. List entry 1 is 0x02, and the No
    // Endpoint entry is stored as kNoEndpoint in the next slot and also sets FilterNoEndpoint.
    EXPECT_EQ(accepted.settings->FilterEndpoints[0], 0x02);
    EXPECT_EQ(accepted.settings->FilterEndpoints[1], document::kNoEndpoint);
    EXPECT_EQ(accepted.settings->FilterNoEndpoint, 1);
}

TEST(FilterDialog, FilterOffChangesOnlyTheSwitch) {
    document::FilterSettings current = Settings();
    current.FilterEnabled = 1;
    current.FilterRangeOn = 1;
    FilterForm form = FilterFormOf(current, 100, Table());
    form.enabled = false;
    form.rangeOn = true;
    // Junk range text is not read while the filter is off, so it causes no refusal.
    form.rangeStart = "junk";
    const auto accepted = AcceptFilter(current, form);
    ASSERT_TRUE(accepted.settings);
    document::FilterSettings expected = current;
    expected.FilterEnabled = 0;
    // memcmp over the whole settings block shows that FilterEnabled is the only byte that changes.
    EXPECT_EQ(std::memcmp(&*accepted.settings, &expected, sizeof expected), 0);
}

}  // namespace
}  // namespace tenrec::navigation
