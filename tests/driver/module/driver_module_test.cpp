// The driver as the loadable module a host loads: found by its exported DriverEntry,
// linked against nothing of the kernel (the host provides it), and carrying its version
// where a reader finds it without loading the file.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/module/version_note.h"
#include "driver_host.h"
#include "platform/kernel/wdm.h"
#include "protocol/control_blocks.h"
#include "protocol/control_codes.h"
#include "record_stream.h"
#include "urb_builder.h"
#ifdef TENREC_HAVE_WIN32
#include "platform/win32/version_info.h"
#endif

namespace tenrec::driver {
namespace {

using namespace tenrec::kernel;
using namespace tenrec::protocol;

// Owns a dlopen handle to the built module. RTLD_NOW resolves every import at load, so an
// unresolved symbol fails here and not on first call, and RTLD_LOCAL keeps the module's symbols
// out of the global scope. The handle is null when loading fails, and dlerror then explains why.
class Module {
public:
    Module() : m_handle(dlopen(TENREC_DRIVER_MODULE_PATH, RTLD_NOW | RTLD_LOCAL)) {}
    ~Module() {
        // Only a handle that was actually opened is closed.
        if (m_handle != nullptr) dlclose(m_handle);
    }
    [[nodiscard]] void* Handle() const { return m_handle; }
    // Looks up the exported DriverEntry and casts it to the driver-initialize type. The result is
    // null when the symbol is not exported.
    [[nodiscard]] PDRIVER_INITIALIZE Entry() const {
        return reinterpret_cast<PDRIVER_INITIALIZE>(dlsym(m_handle, "DriverEntry"));
    }

private:
    void* m_handle;
};

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector.
std::vector<char> FileBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes of a named section of an ELF64 little-endian file, read from its section headers.
std::vector<char> ElfSection(const std::vector<char>& file, std::string_view wanted) {
    // Copies sizeof(value) bytes at offset into a copy of value, so the second argument's type
    // picks the width of the read.
    auto at = [&](std::size_t offset, auto value) {
        std::memcpy(&value, file.data() + offset, sizeof value);
        return value;
    };
    // The file is refused unless it has at least the 64 bytes of an ELF64 header, starts with the
    // ELF magic, and has class 2 (64-bit) in byte 4.
    if (file.size() < 64 ||
        std::memcmp(file.data(),
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        file[4] != 2)
        return {};
    // These are the ELF64 header fields for the section header table: its offset (0x28), the entry
    // size (0x3A), the entry count (0x3C) and the index of the section-name string table (0x3E).
    const auto shoff = at(0x28, std::uint64_t{});
    const auto shentsize = at(0x3A, std::uint16_t{});
    const auto shnum = at(0x3C, std::uint16_t{});
    const auto shstrndx = at(0x3E, std::uint16_t{});
    auto header = [&](std::size_t i) { return static_cast<std::size_t>(shoff + i * shentsize); };
    // In a section header, sh_name is at +0, sh_offset at +0x18 and sh_size at +0x20. Each name is
    // an offset into the string table found here.
    const auto namesOffset = at(header(shstrndx) + 0x18, std::uint64_t{});
    for (std::size_t i = 0; i < shnum; ++i) {
        const auto name = at(header(i), std::uint32_t{});
        if (std::string_view(file.data() + namesOffset + name) != wanted) continue;
        const auto offset = at(header(i) + 0x18, std::uint64_t{});
        const auto size = at(header(i) + 0x20, std::uint64_t{});
        // The matching section's bytes are returned as a copy. No match gives an empty vector.
        return {file.begin() + static_cast<std::ptrdiff_t>(offset),
                file.begin() + static_cast<std::ptrdiff_t>(offset + size)};
    }
    return {};
}

TEST(DriverModuleTest, ExportsItsEntryPoint) {
    Module module;
    ASSERT_NE(module.Handle(), nullptr) << dlerror();
    EXPECT_NE(module.Entry(), nullptr);
    // Nothing of the driver's own code is exported.
    EXPECT_EQ(dlsym(module.Handle(),
                    "_ZN6tenrec6driver9AddDeviceEPNS_6kernel13DRIVER_OBJECTEPNS1_13DEVICE_OBJECTE"),
              nullptr);
}

TEST(DriverModuleTest, VersionIsReadableWithoutLoading) {
    const auto file = FileBytes(TENREC_DRIVER_MODULE_PATH);
    const auto note = ElfSection(file, kVersionNoteSection);
    // An ELF note is laid out as namesz, descsz and type, then the name padded to 4 bytes. A name
    // size of 7 pads to 8, so the description starts at 12 + 8 = 20.
    ASSERT_GE(note.size(), 20u);
    std::uint32_t nameSize = 0, descriptionSize = 0, type = 0;
    std::memcpy(&nameSize, note.data(), 4);
    std::memcpy(&descriptionSize, note.data() + 4, 4);
    std::memcpy(&type, note.data() + 8, 4);
    EXPECT_EQ(nameSize, 7u);
    EXPECT_EQ(type, kVersionNoteType);
    EXPECT_EQ(std::string_view(note.data() + 12), kVersionNoteName);
    const std::string description(note.data() + 20);
    EXPECT_EQ(description, std::string(kVersionMarker) + kDriverProductVersion);
    // descsz counts the terminating NUL of the version string.
    EXPECT_EQ(description.size() + 1, descriptionSize);
#ifdef TENREC_HAVE_WIN32
    // On Win32 builds, the file's product version resource must agree with the note.
    EXPECT_EQ(win32::GetFileProductVersion(TENREC_DRIVER_MODULE_PATH), std::string(kDriverProductVersion));
#endif
}

TEST(DriverModuleTest, LoadedModuleCapturesThroughTheHostsKernel) {
    Module module;
    ASSERT_NE(module.Entry(), nullptr) << dlerror();
    {
        test::DriverHost host;
        host.Load(module.Entry());
        test::FakeUsbDevice device;
        test::FilterStack stack(host, device);
        ASSERT_NE(stack.Control(), nullptr);

        std::vector<std::uint8_t> start(44, 0);
        // This sets the low byte of the option word at offset 2.
        start[2] = START_OPTION_START;
        auto reply = stack.Control(IOCTL_ZEB_START_MONITOR, start, 44);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        std::vector<std::uint8_t> data(32, 0x42);
        auto urb = test::BulkUrb(1, 0, data.data(), 32);
        EXPECT_EQ(stack.Submit(urb.Get()), STATUS_SUCCESS);

        std::vector<std::uint8_t> length(4, 0);
        reply = stack.Control(IOCTL_ZEB_GET_MONITOR_LENGTH, {}, 4);
        std::uint32_t stored = 0;
        std::memcpy(&stored, reply.output.data(), 4);
        std::vector<std::uint8_t> count(4);
        std::memcpy(count.data(), &stored, 4);
        // All stored bytes are read in one request, so the reply must parse into the request and
        // completion of the single URB.
        reply = stack.Control(IOCTL_ZEB_READ_MONITOR_DATA, count, stored);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        std::string error;
        const auto records = test::ParseRecords(reply.output, &error);
        EXPECT_EQ(error, "");
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].data, data);
    }
}

}  // namespace
}  // namespace tenrec::driver
