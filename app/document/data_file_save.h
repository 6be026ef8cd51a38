#pragma once
// Writing a capture data file from the stream of the open data file: the header built from
// the document's state, then the stream in pieces of 256 KiB, so memory stays fixed
// whatever the capture's size. Failures are reported as message boxes through the sink.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "app/document/capture_info.h"
#include "app/document/document_sink.h"
#include "app/document/record_mapper.h"

namespace tenrec::document {

/// Size of the pieces the stream is written in.
inline constexpr std::size_t kSavePieceSize = 0x40000;

/// Writes `path` from the open data file of `mapper`: its header from `info` (whose CSV data
/// limit is normalised on the way), then all its stream bytes. `streamLength` receives the
/// number of stream bytes found before the file is created. True when the file was written
/// completely. An empty stream (message 64205), a file that cannot be created and a failed
/// write give false after their messages; a file written partly stays on disk. Without an
/// open data file: false at once, `streamLength` untouched.
[[nodiscard]] bool SaveDataFile(const std::filesystem::path& path, const RecordMapper& mapper,
                                CaptureInfo& info, DocumentSink& sink, std::uint64_t& streamLength);

}  // namespace tenrec::document
