// The loadable driver module: the entry point a host finds by name, and the version
// note that tells the module's version without loading it.
#include <cstddef>
#include <cstdint>

#include "driver/driver_entry.h"
#include "driver/module/version_note.h"

namespace {

constexpr char kDescription[] = "TenrecVersionInfo:ProductVersion=0.5.1.1";

constexpr std::size_t Padded(std::size_t n) { return (n + 3) / 4 * 4; }

struct VersionNote {
    std::uint32_t nameSize;
    std::uint32_t descriptionSize;
    std::uint32_t type;
    char name[8];
    char description[Padded(sizeof kDescription)];
};

constexpr VersionNote MakeNote() {
    VersionNote note{
        7, static_cast<std::uint32_t>(sizeof kDescription), tenrec::driver::kVersionNoteType, {}, {}};
    for (std::size_t i = 0; i < 6; ++i) note.name[i] = "Tenrec"[i];
    for (std::size_t i = 0; i < sizeof kDescription; ++i) note.description[i] = kDescription[i];
    return note;
}

static_assert(sizeof(VersionNote) % 4 == 0);

}  // namespace

// Kept even though nothing refers to it: readers find it in the file.
[[gnu::section(".note.tenrec.version"), gnu::used,
  gnu::aligned(4)]] constexpr VersionNote kTenrecVersionNote = MakeNote();

extern "C" __attribute__((visibility("default"))) tenrec::kernel::NTSTATUS DriverEntry(
    tenrec::kernel::PDRIVER_OBJECT driverObject, tenrec::kernel::PUNICODE_STRING registryPath) {
    return tenrec::driver::DriverEntry(driverObject, registryPath);
}
