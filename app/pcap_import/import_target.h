#pragma once
// Where the window's import puts the capture data file it writes: a new file in the
// application's private temporary folder, named after the capture it comes from.

#include <filesystem>
#include <optional>
#include <system_error>

namespace tenrec::pcap_import {

/// Creates a new, empty file in `folder` for the import of `input` and returns its path: the
/// input's name without ".gz" and its capture extension, plus ".ZBu" ("usb.pcapng.gz" gives
/// "usb.ZBu"), else with "-2", "-3", ... before the extension. The file is created exclusively,
/// so no file in the folder (a working copy, an earlier import) is ever replaced, and
/// "test.ZBu", the last capture's name, is never used. Nothing, with `error` set, when no file
/// can be created.
[[nodiscard]] std::optional<std::filesystem::path> ReserveImportTarget(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& input,
                                                                       std::error_code& error);

}  // namespace tenrec::pcap_import
