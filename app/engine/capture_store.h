#pragma once
// Where the stream of a capture being saved goes: into its target file while that can be
// written, then into a rescue file in the application's temporary folder, then into memory.
// Every byte taken from the source ends up in one of them, so a capture read out of the
// driver (which empties the driver's buffer) is never lost to a file that cannot be written.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "app/document/capture_info.h"
#include "app/document/data_file_save.h"
#include "app/document/document_sink.h"
#include "app/engine/capture_save.h"
#include "platform/win32/files.h"

namespace tenrec::engine {

class CaptureStore {
public:
    /// A store for the capture `rescue` describes (its stream length known), saved into `target`.
    CaptureStore(const std::filesystem::path& target, document::CaptureInfo& info,
                 document::DocumentSink& sink, CaptureRescue& rescue);
    CaptureStore(const CaptureStore&) = delete;
    CaptureStore& operator=(const CaptureStore&) = delete;

    /// Creates the target and writes the header, then what earlier saves kept.
    void Begin();
    /// Keeps stream bytes newly taken from the source.
    void Put(std::span<const std::uint8_t> bytes);
    /// Whether new bytes still go to a file. Once they go to memory, take no more from the source.
    [[nodiscard]] bool KeepsInFiles() const noexcept { return m_mode != Mode::Memory; }
    /// Puts the target in its place. True when it was written whole: the rescue file is then
    /// removed and `rescue` keeps nothing. Otherwise the message that says where the capture is
    /// kept has been shown.
    [[nodiscard]] bool Finish();

private:
    enum class Mode { Target, Rescue, Memory };

    /// The target has failed: what only it holds goes to the rescue file, or to memory.
    void LeaveTarget();
    /// Opens the rescue file for appending after its stored bytes and puts in it what only the
    /// target held, making it first when there is none yet: the target's file moved to the
    /// temporary folder, else a new file there, else the target's file where it lies. False
    /// when no rescue file can be written.
    [[nodiscard]] bool OpenRescue(document::CaptureFileWriter::Unfinished& target, std::uint64_t targetOnly);
    /// Makes the target's file, now at `path`, the rescue file.
    [[nodiscard]] bool AdoptTarget(document::CaptureFileWriter::Unfinished& target,
                                   const std::filesystem::path& path);
    /// Makes the empty file at `path` a new rescue file that holds the header.
    [[nodiscard]] bool StartRescue(const std::filesystem::path& path);
    /// Appends what is held, then the `targetOnly` bytes only the target holds; false (the
    /// rescue file closed, and removed when it holds nothing) when it cannot.
    [[nodiscard]] bool FillRescue(const document::CaptureFileWriter::Unfinished& target,
                                  std::uint64_t targetOnly);
    /// Appends to the open rescue file; false (the file cut back to its stored bytes) on failure.
    [[nodiscard]] bool AppendToRescue(std::span<const std::uint8_t> bytes);
    /// Appends `length` bytes of `source` from `offset` to the open rescue file.
    [[nodiscard]] bool CopyToRescue(const win32::FileHandle& source, std::uint64_t offset,
                                    std::uint64_t length);
    /// Holds `length` bytes of `source` from `offset` in memory; what cannot be read is counted lost.
    void HoldFrom(const win32::FileHandle& source, std::uint64_t offset, std::uint64_t length);
    /// Holds bytes in memory; false (counted lost) when there is no memory for them.
    bool Hold(std::span<const std::uint8_t> bytes);
    /// Cuts the open rescue file back to its stored bytes.
    void CutRescueBack();

    std::filesystem::path m_target;
    document::CaptureInfo& m_info;
    document::DocumentSink& m_sink;
    CaptureRescue& m_rescue;
    document::CaptureFileWriter m_writer;
    std::optional<document::CaptureFileWriter> m_rescueFile;  // open while the mode is Rescue
    Mode m_mode = Mode::Target;
};

/// The message after a failed save of `target`: where the capture is kept, and how much of it.
[[nodiscard]] document::UserMessage RescueMessage(const std::filesystem::path& target,
                                                  const CaptureRescue& rescue);

}  // namespace tenrec::engine
