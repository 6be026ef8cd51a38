#pragma once
// The application-wide flags that the main thread and the worker threads share. Each is
// written by one side and polled by the other; none guards data on its own except
// analysisRunning, whose clearing publishes the finished index to the main thread.

#include <atomic>

namespace tenrec::document {

struct ApplicationFlags {
    /// An analysis thread is building the packet index. Cleared with release order once the
    /// index is complete, so a reader that sees it clear (acquire) sees the whole index.
    std::atomic<bool> analysisRunning{false};
    /// The user asked to stop the running analysis; the scan tests it before each step.
    std::atomic<bool> cancelRequested{false};
    /// A monitoring run is capturing.
    std::atomic<bool> monitoringRunning{false};
    /// The live list is paused.
    std::atomic<bool> displayPaused{false};
    /// A data file is open and indexed or being indexed.
    std::atomic<bool> dataFileLoaded{false};
};

}  // namespace tenrec::document
