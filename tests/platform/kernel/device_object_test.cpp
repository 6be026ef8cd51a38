// Driver and device objects: loading, stacks, names, lifetimes and properties.

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/kernel/kernel_test_support.h"

namespace tenrec::kernel {
namespace {

using testing::TestDevice;

// Device objects are allocated under this tag, so its block count gives the number of live
// devices.
constexpr ULONG kDeviceTag = PoolTag("Devo");

// The entry function has no context argument, so the registry path it received is kept here for
// the test.
std::u16string g_registryPathSeen;

// The path is copied into an owned string so the test can compare it after LoadDriver returns.
NTSTATUS RememberPathEntry(PDRIVER_OBJECT, PUNICODE_STRING registryPath) {
    g_registryPathSeen = std::u16string(ViewOf(*registryPath));
    return STATUS_SUCCESS;
}

// The entry fails, and LoadDriver must report that status and return no driver.
NTSTATUS FailingEntry(PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_INSUFFICIENT_RESOURCES; }

TEST(DriverLoaderTest, EntryGetsTheServiceKeyAndUnhandledRequestsAreInvalid) {
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    PDRIVER_OBJECT driver = LoadDriver(u"TapUsbFilter", RememberPathEntry, status);
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(g_registryPathSeen, u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\TapUsbFilter");
    EXPECT_EQ(ViewOf(driver->DriverName), u"\\Driver\\TapUsbFilter");

    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, 0, nullptr, FILE_DEVICE_UNKNOWN, 0, FALSE, &device), STATUS_SUCCESS);
    // The driver sets no handler for IRP_MJ_READ, so the request completes as an invalid device
    // request.
    const IO_STATUS_BLOCK result =
        SendIrpToStack(device, [](PIRP, PIO_STACK_LOCATION stack) { stack->MajorFunction = IRP_MJ_READ; });
    EXPECT_EQ(result.Status, STATUS_INVALID_DEVICE_REQUEST);

    EXPECT_EQ(UnloadDriver(driver), STATUS_DEVICE_BUSY) << "a driver with devices stays loaded";
    IoDeleteDevice(device);
    EXPECT_EQ(UnloadDriver(driver), STATUS_SUCCESS);
}

TEST(DriverLoaderTest, AFailingEntryLeavesNoDriverBehind) {
    // An unchanged Drvo count shows the driver object was freed when its entry failed.
    const std::int64_t before = PoolUsage(PoolTag("Drvo")).blocks;
    NTSTATUS status = STATUS_SUCCESS;
    EXPECT_EQ(LoadDriver(u"Broken", FailingEntry, status), nullptr);
    EXPECT_EQ(status, STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(PoolUsage(PoolTag("Drvo")).blocks, before);
}

class DeviceObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_driver = testing::LoadTestDriver(u"Devices");
        ASSERT_NE(m_driver, nullptr);
    }
    void TearDown() override {
        // Fault injection is reset first, so a tag a test set to fail does not carry into
        // unloading or later tests.
        PoolResetFaultInjection();
        EXPECT_EQ(UnloadDriver(m_driver), STATUS_SUCCESS);
    }
    PDRIVER_OBJECT m_driver = nullptr;
};

TEST_F(DeviceObjectTest, AttachingStacksDevicesAndCountsStackLocations) {
    TestDevice pdo;
    TestDevice filter;
    TestDevice function;
    // Each device starts unattached.
    for (TestDevice* device : {&pdo, &filter, &function}) {
        ASSERT_EQ(testing::CreateTestDevice(m_driver, *device), STATUS_SUCCESS);
    }
    testing::Attach(filter, pdo);
    testing::Attach(function, pdo);  // attaches to the top, which is the filter now
    EXPECT_EQ(filter.lower, pdo.self);
    EXPECT_EQ(function.lower, filter.self);
    // StackSize grows by one per level: the pdo has 1, the filter 2 and the function device 3.
    EXPECT_EQ(function.self->StackSize, 3);
    EXPECT_EQ(IoGetAttachedDevice(pdo.self), function.self);

    // This call takes a reference, which is the single count seen below, and it must be dropped.
    PDEVICE_OBJECT top = IoGetAttachedDeviceReference(pdo.self);
    EXPECT_EQ(top, function.self);
    EXPECT_EQ(top->ReferenceCount, 1);
    ObDereferenceObject(top);
    // IoGetLowerDeviceObject also returns a referenced object. The bottom of the stack has no
    // lower device and yields null.
    PDEVICE_OBJECT lower = IoGetLowerDeviceObject(function.self);
    EXPECT_EQ(lower, filter.self);
    ObDereferenceObject(lower);
    EXPECT_EQ(IoGetLowerDeviceObject(pdo.self), nullptr);

    // IoDetachDevice takes the lower device and detaches whatever sits on it: first the function
    // device from the filter, then the filter from the pdo.
    IoDetachDevice(filter.self);
    IoDetachDevice(pdo.self);
    // The devices are deleted top down once the stack is taken apart.
    for (TestDevice* device : {&function, &filter, &pdo}) {
        IoDeleteDevice(device->self);
    }
}

TEST_F(DeviceObjectTest, ADeletedDeviceLivesWhileReferencedOrAttachedTo) {
    const std::int64_t before = PoolUsage(kDeviceTag).blocks;
    TestDevice lower;
    TestDevice upper;
    ASSERT_EQ(testing::CreateTestDevice(m_driver, lower), STATUS_SUCCESS);
    ASSERT_EQ(testing::CreateTestDevice(m_driver, upper), STATUS_SUCCESS);
    testing::Attach(upper, lower);

    // The lower driver goes first, as when the device above removes itself only after passing removal down.
    ObReferenceObject(lower.self);
    // The lower device was referenced just before this, so deleting it frees nothing. Both blocks
    // remain, since it is still referenced and the upper device is attached.
    IoDeleteDevice(lower.self);
    EXPECT_EQ(PoolUsage(kDeviceTag).blocks, before + 2);
    // Detaching the upper device from the lower one still leaves the reference.
    IoDetachDevice(lower.self);
    EXPECT_EQ(PoolUsage(kDeviceTag).blocks, before + 2) << "still referenced";
    // Dropping the last reference frees the deleted lower device.
    ObDereferenceObject(lower.self);
    EXPECT_EQ(PoolUsage(kDeviceTag).blocks, before + 1);
    IoDeleteDevice(upper.self);
    EXPECT_EQ(PoolUsage(kDeviceTag).blocks, before);
}

TEST_F(DeviceObjectTest, NamesAreUniqueIgnoringCase) {
    TestDevice first;
    TestDevice second;
    ASSERT_EQ(testing::CreateTestDevice(m_driver, first, u"\\Device\\Tenrec0"), STATUS_SUCCESS);
    // Creating a device with a name sets DO_DEVICE_HAS_NAME.
    EXPECT_TRUE((first.self->Flags & DO_DEVICE_HAS_NAME) != 0);
    EXPECT_EQ(testing::CreateTestDevice(m_driver, second, u"\\DEVICE\\tenrec0"),
              STATUS_OBJECT_NAME_COLLISION);
    // A name that does not start with a backslash is invalid.
    EXPECT_EQ(testing::CreateTestDevice(m_driver, second, u"Device\\NoRoot"), STATUS_OBJECT_NAME_INVALID);
    IoDeleteDevice(first.self);
    ASSERT_EQ(testing::CreateTestDevice(m_driver, second, u"\\Device\\Tenrec0"), STATUS_SUCCESS)
        << "a freed name";
    IoDeleteDevice(second.self);
}

TEST_F(DeviceObjectTest, CreationFailsCleanlyWhenMemoryIsShort) {
    const std::int64_t before = PoolUsage(kDeviceTag).blocks;
    // Every Devo allocation fails until TearDown resets the injection.
    PoolFailTag(kDeviceTag, true);
    TestDevice device;
    EXPECT_EQ(testing::CreateTestDevice(m_driver, device), STATUS_INSUFFICIENT_RESOURCES);
    // The failed creation leaves the output null and no block allocated.
    EXPECT_EQ(device.self, nullptr);
    EXPECT_EQ(PoolUsage(kDeviceTag).blocks, before);
}

TEST_F(DeviceObjectTest, PropertiesComeFromWhatTheBusDriverStoredOnThePdo) {
    TestDevice pdo;
    TestDevice filter;
    ASSERT_EQ(testing::CreateTestDevice(m_driver, pdo), STATUS_SUCCESS);
    ASSERT_EQ(testing::CreateTestDevice(m_driver, filter), STATUS_SUCCESS);
    ULONG length = 99;
    WCHAR buffer[32] = {};
    // No properties are stored yet, so the device is not treated as a PDO. length starts at 99 as
    // a marker.
    EXPECT_EQ(IoGetDeviceProperty(pdo.self, DevicePropertyManufacturer, sizeof buffer, buffer, &length),
              STATUS_INVALID_DEVICE_REQUEST)
        << "not a PDO yet";

    SetDevicePropertyString(pdo.self, DevicePropertyManufacturer, u"Norvik");
    EXPECT_EQ(IoGetDeviceProperty(pdo.self, DevicePropertyManufacturer, sizeof buffer, buffer, &length),
              STATUS_SUCCESS);
    // Six UTF-16 characters plus the terminator make 7 × 2 = 14 bytes.
    EXPECT_EQ(length, 14u);
    EXPECT_EQ(std::u16string(buffer), u"Norvik");
    // A 4-byte buffer is too small, and length reports the 14 bytes needed.
    EXPECT_EQ(IoGetDeviceProperty(pdo.self, DevicePropertyManufacturer, 4, buffer, &length),
              STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 14u) << "the size needed";
    // Only the manufacturer was stored, so the friendly name is not found.
    EXPECT_EQ(IoGetDeviceProperty(pdo.self, DevicePropertyFriendlyName, sizeof buffer, buffer, &length),
              STATUS_OBJECT_NAME_NOT_FOUND);
    // Properties were stored only on the pdo, so the filter is still refused.
    EXPECT_EQ(IoGetDeviceProperty(filter.self, DevicePropertyManufacturer, sizeof buffer, buffer, &length),
              STATUS_INVALID_DEVICE_REQUEST);
    IoDeleteDevice(filter.self);
    IoDeleteDevice(pdo.self);
}

}  // namespace
}  // namespace tenrec::kernel
