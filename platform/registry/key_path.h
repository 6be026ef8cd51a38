#pragma once
// Where a key lives on disk: <root>/<hive folder>/<component>/..., matched
// case-insensitively against the folders that exist, created with the case
// first written.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace tenrec::registry {

/// Name of the file that holds a key's values inside the key's folder. Key names
/// may not begin with '.', so no key folder can take this name.
inline constexpr std::string_view kValuesFileName = ".values.reg";

/// "HKLM" or "HKCU".
[[nodiscard]] std::string_view HiveFolder(Hive hive) noexcept;
/// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER", as the key file's title shows it.
[[nodiscard]] std::string_view HiveTitle(Hive hive) noexcept;

/// Splits a backslash-separated key path into its names. nullopt for a path
/// that could leave the root or name something that is not a key folder: an
/// empty name between two backslashes, ".", "..", a name beginning with '.', or
/// a name holding '/' or a control character. One leading or trailing backslash
/// is tolerated; "" is the hive itself.
[[nodiscard]] std::optional<std::vector<std::string>> SplitKeyPath(std::string_view key);

/// Finds the folder of a key. With `create`, missing folders are made (mode 0700)
/// with the names as given. Symbolic links and non-folders on the way give
/// AccessDenied; a missing folder without `create` gives FileNotFound.
[[nodiscard]] Status ResolveKeyFolder(const std::filesystem::path& root, Hive hive,
                                      const std::vector<std::string>& names, bool create,
                                      std::filesystem::path& folder);

}  // namespace tenrec::registry
