#pragma once
// Registers the capture file type for the user at start-up (desktop entry and MIME type), and
// refreshes the desktop's caches when something was written.

namespace tenrec::ui {

/// Writes what is missing or out of date below the XDG data home for the running program, then
/// runs update-mime-database / update-desktop-database (when installed) for what was written.
/// Failures are silent: the program works without the registration.
void RegisterCaptureFileTypeForUser();

}  // namespace tenrec::ui
