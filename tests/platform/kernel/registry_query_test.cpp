// RtlQueryRegistryValues over the file-backed registry, as the driver reads its service key.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/platform/kernel/kernel_test_support.h"

namespace tenrec::kernel {
namespace {

// kServiceKey is the hive-relative path used to write through registry::Registry under
// Hive::LocalMachine. kServicePath names the same key in the absolute kernel form under
// \Registry\Machine. The tests store with the first and query with the second, so every read shows
// that the two forms meet in one place.
constexpr const char* kServiceKey = "System\\CurrentControlSet\\Services\\TapUsbFilter";
constexpr PCWSTR kServicePath = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\TapUsbFilter";

// SetUp points the kernel's registry root at the temporary folder, and m_registry writes into that
// same folder, so anything Stored is what RtlQueryRegistryValues later reads. TearDown puts the
// root back so the next test starts clean.
class RegistryQueryTest : public ::testing::Test {
protected:
    void SetUp() override { SetRegistryRoot(m_folder.Path()); }
    void TearDown() override { ResetRegistryRoot(); }

    // Writes one value under the service key in the LocalMachine hive. Because ASSERT_EQ sits in a
    // void helper, a failure ends only this helper; gtest still marks the test as failed.
    void Store(const char* name, const registry::Value& value) {
        ASSERT_EQ(m_registry.Set(registry::Hive::LocalMachine, kServiceKey, name, value),
                  registry::Status::Success);
    }

    testing::TempDirectory m_folder;
    // m_folder is declared before m_registry, so its path exists when this initializer runs.
    // Reordering the two fields would hand the Registry an unconstructed folder.
    registry::Registry m_registry{m_folder.Path()};
};

// The driver's three reads: a DWORD with a default, a string with a default, a 72-byte binary.
struct DriverValues {
    // 0xDEAD is a sentinel the two DWORD reads overwrite, so a test can tell a value that was
    // written from one that was left alone.
    ULONG startRun = 0xDEAD;
    ULONG monitorSize = 0xDEAD;
    WCHAR logPathBuffer[256] = {};
    // Length 0 and MaximumLength 512 bytes over logPathBuffer: a direct REG_SZ query copies text
    // into this buffer and may use at most those 512 bytes.
    UNICODE_STRING logPath{0, sizeof logPathBuffer, logPathBuffer};
    // For a direct REG_BINARY read, the first LONG holds the negated buffer size, which
    // QueryDriverValues sets to -80. The data is then copied from byte 0, and bytes past the data
    // keep their fill.
    UCHAR trigger[80];
};

// Fills trigger with 0xA5, then puts -80 into its first four bytes as the size header, so
// trigger[4] is the first byte that only a copy of real data can change. The name arrays are
// writable because the table's Name field is a PWSTR. The final empty entry ends the table.
NTSTATUS QueryDriverValues(DriverValues& values, PCWSTR path = kServicePath) {
    ULONG startRunDefault = 0;
    ULONG monitorSizeDefault = 16777216;
    WCHAR logPathDefault[] = u"C:";
    std::memset(values.trigger, 0xA5, sizeof values.trigger);
    const LONG triggerSize = -static_cast<LONG>(sizeof values.trigger);
    std::memcpy(values.trigger, &triggerSize, sizeof triggerSize);
    WCHAR startRun[] = u"DriverStartRun";
    WCHAR monitorSize[] = u"DefaultMonitorSize";
    WCHAR logPath[] = u"LogPath";
    WCHAR trigger[] = u"TriggerSetting";
    RTL_QUERY_REGISTRY_TABLE table[] = {
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, startRun, &values.startRun, REG_DWORD, &startRunDefault,
         sizeof(ULONG)},
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, monitorSize, &values.monitorSize, REG_DWORD, &monitorSizeDefault,
         0},
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, logPath, &values.logPath, REG_SZ, logPathDefault, 0},
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, trigger, values.trigger, REG_BINARY, nullptr, 0},
        {},
    };
    // RTL_REGISTRY_ABSOLUTE takes the path as a full registry path; no context or environment is
    // passed.
    return RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, path, table, nullptr, nullptr);
}

TEST_F(RegistryQueryTest, AbsentValuesTakeTheirDefaults) {
    DriverValues values;
    ASSERT_EQ(QueryDriverValues(values), STATUS_SUCCESS);
    EXPECT_EQ(values.startRun, 0u);
    EXPECT_EQ(values.monitorSize, 16777216u);
    EXPECT_EQ(ViewOf(values.logPath), u"C:");
    // trigger[4] is the first byte after the LONG size header; it still holds the 0xA5 fill when
    // nothing was copied.
    EXPECT_EQ(values.trigger[4], 0xA5) << "no default: the buffer is left alone";
}

TEST_F(RegistryQueryTest, PresentValuesAreStoredDirectly) {
    Store("DriverStartRun", registry::Value::Dword(0x0F));
    Store("defaultmonitorsize", registry::Value::Dword(4194304));  // names compare without case
    Store("LogPath", registry::Value::String(u"D:\\logs\\"));
    // 72 bytes with the values 1..72 fit the 80-byte buffer and leave bytes 72..79 as 0xA5.
    std::vector<std::uint8_t> trigger(72);
    for (std::size_t i = 0; i < trigger.size(); ++i) {
        trigger[i] = static_cast<std::uint8_t>(i + 1);
    }
    Store("TriggerSetting", registry::Value::Binary(trigger));

    DriverValues values;
    ASSERT_EQ(QueryDriverValues(values), STATUS_SUCCESS);
    EXPECT_EQ(values.startRun, 0x0Fu);
    EXPECT_EQ(values.monitorSize, 4194304u);
    EXPECT_EQ(ViewOf(values.logPath), u"D:\\logs\\");
    EXPECT_EQ(std::memcmp(values.trigger, trigger.data(), 72), 0) << "data only, from the buffer's start";
    EXPECT_EQ(values.trigger[72], 0xA5);
}

// RTL_REGISTRY_SERVICES resolves the relative "TapUsbFilter" beneath CurrentControlSet\Services,
// which is the same key Store writes.
TEST_F(RegistryQueryTest, ServicesRelativePathNamesTheSameKey) {
    Store("DriverStartRun", registry::Value::Dword(1));
    ULONG startRun = 0;
    WCHAR name[] = u"DriverStartRun";
    RTL_QUERY_REGISTRY_TABLE table[] = {
        {nullptr, RTL_QUERY_REGISTRY_DIRECT, name, &startRun, REG_DWORD, nullptr, 0}, {}};
    ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_SERVICES, u"TapUsbFilter", table, nullptr, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(startRun, 1u);
}

// Each case stores a value that cannot be delivered. 300 UTF-16 characters need 600 bytes against
// the 512-byte MaximumLength. 81 bytes exceed the 80-byte binary buffer. A string is offered where
// a DWORD is asked for, and a DWORD where binary is asked for. The checks confirm the targets
// still hold their fill or sentinel.
TEST_F(RegistryQueryTest, ValuesThatDoNotFitOrDoNotMatchAreRefusedWithoutWriting) {
    struct Case {
        const char* name;
        registry::Value stored;
        NTSTATUS expected;
    };
    const Case cases[] = {
        {"LogPath", registry::Value::String(std::u16string(300, u'x')), STATUS_BUFFER_TOO_SMALL},
        {"TriggerSetting", registry::Value::Binary(std::vector<std::uint8_t>(81, 1)),
         STATUS_BUFFER_TOO_SMALL},
        {"DriverStartRun", registry::Value::String(u"a text where a DWORD belongs"),
         STATUS_OBJECT_TYPE_MISMATCH},
        {"TriggerSetting", registry::Value::Dword(7), STATUS_OBJECT_TYPE_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting the key keeps only this case's value present. FileNotFound is accepted because
        // the key does not exist before the first case.
        const registry::Status cleared = m_registry.DeleteKey(registry::Hive::LocalMachine, kServiceKey);
        ASSERT_TRUE(cleared == registry::Status::Success || cleared == registry::Status::FileNotFound);
        Store(c.name, c.stored);
        DriverValues values;
        EXPECT_EQ(QueryDriverValues(values), c.expected);
        EXPECT_EQ(values.trigger[4], 0xA5);
        if (std::string(c.name) == "DriverStartRun") {
            EXPECT_EQ(values.startRun, 0xDEADu);
        }
    }
}

// A REQUIRED entry whose value is absent fails with OBJECT_NAME_NOT_FOUND. A key that does not
// exist gives the same status rather than success.
TEST_F(RegistryQueryTest, RequiredValuesAndUnknownKeys) {
    ULONG value = 0;
    WCHAR name[] = u"Missing";
    RTL_QUERY_REGISTRY_TABLE table[] = {{nullptr, RTL_QUERY_REGISTRY_DIRECT | RTL_QUERY_REGISTRY_REQUIRED,
                                         name, &value, REG_NONE, nullptr, 0},
                                        {}};
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kServicePath, table, nullptr, nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, u"\\Registry\\User\\x", table, nullptr, nullptr),
              STATUS_OBJECT_NAME_NOT_FOUND);
}

// Query routine that appends "name:type:length" to the std::vector<std::string> passed as
// RtlQueryRegistryValues' context argument. It ignores the value data and the entry context.
NTSTATUS CollectValue(PWSTR valueName, ULONG valueType, PVOID, ULONG valueLength, PVOID context, PVOID) {
    static_cast<std::vector<std::string>*>(context)->push_back(
        ToUtf8(valueName) + ":" + std::to_string(valueType) + ":" + std::to_string(valueLength));
    return STATUS_SUCCESS;
}

// With a routine and a null Name, the entry is called once per value in the key. REG_DWORD is type
// 4 with length 4. "C:" as REG_SZ is type 1 with length 6: two characters plus the terminating
// NUL, two bytes each.
TEST_F(RegistryQueryTest, QueryRoutinesSeeOneOrEveryValue) {
    Store("DriverStartRun", registry::Value::Dword(3));
    Store("LogPath", registry::Value::String(u"C:"));
    std::vector<std::string> seen;
    RTL_QUERY_REGISTRY_TABLE everyValue[] = {{CollectValue, 0, nullptr, nullptr, REG_NONE, nullptr, 0}, {}};
    ASSERT_EQ(RtlQueryRegistryValues(RTL_REGISTRY_ABSOLUTE, kServicePath, everyValue, &seen, nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(seen, (std::vector<std::string>{"DriverStartRun:4:4", "LogPath:1:6"}));
}

// Overwrites every file under the root with text that cannot be parsed. This shows an unreadable
// key surfaces as STATUS_REGISTRY_CORRUPT rather than as a missing key.
TEST_F(RegistryQueryTest, AnUnreadableKeyIsReportedAsCorrupt) {
    Store("DriverStartRun", registry::Value::Dword(3));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path())) {
        if (entry.is_regular_file()) {
            std::ofstream(entry.path(), std::ios::trunc) << "\x01 not a key file {{{";
        }
    }
    DriverValues values;
    EXPECT_EQ(QueryDriverValues(values), STATUS_REGISTRY_CORRUPT);
}

}  // namespace
}  // namespace tenrec::kernel
