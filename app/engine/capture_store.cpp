#include "app/engine/capture_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/document/capture_file_header.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/temp_files.h"

namespace tenrec::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kHeaderSize = document::kCaptureHeaderSize;
// Names tried in one second before a rescue file is given up.
constexpr int kMaxRescueNames = 1000;

/// The folder rescue files go to.
std::optional<fs::path> RescueFolder(const CaptureRescue& rescue) {
    if (!rescue.folder.empty()) return rescue.folder;
    std::string folder;
    if (!win32::GetApplicationTempFolder(folder)) return std::nullopt;
    return fs::path(folder);
}

/// Creates an empty file of a fresh name "capture-rescue-<date>-<time>[-n].ZBu" in the rescue
/// folder, so that the user finds it by its name and opens it like any capture.
std::optional<fs::path> MakeRescueName(const CaptureRescue& rescue) {
    const std::optional<fs::path> folder = RescueFolder(rescue);
    if (!folder) return std::nullopt;
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    for (int n = 1; n <= kMaxRescueNames; ++n) {
        const std::string suffix = n == 1 ? "" : "-" + std::to_string(n);
        const fs::path path = *folder / ("capture-rescue-" + std::string(stamp) + suffix + ".ZBu");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

/// Fills `buffer` from `file` at `offset`; false when the file does not hold it.
bool ReadAt(const win32::FileHandle& file, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    if (!win32::SetFilePointerEx(file, static_cast<std::int64_t>(offset), win32::MoveMethod::Begin))
        return false;
    while (!buffer.empty()) {
        std::uint32_t read = 0;
        if (!win32::ReadFile(file, buffer, read) || read == 0) return false;
        buffer = buffer.subspan(read);
    }
    return true;
}

/// Hands `length` bytes of `file` from `offset` to `take` in pieces; false when reading fails
/// or `take` refuses a piece.
template <typename Take>
bool ReadPieces(const win32::FileHandle& file, std::uint64_t offset, std::uint64_t length, Take&& take) {
    std::vector<std::uint8_t> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, document::kSavePieceSize)));
    for (std::uint64_t done = 0; done < length;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece.size()));
        const std::span<std::uint8_t> bytes(piece.data(), n);
        if (!ReadAt(file, offset + done, bytes) || !take(std::span<const std::uint8_t>(bytes))) return false;
        done += n;
    }
    return true;
}

}  // namespace

CaptureStore::CaptureStore(const fs::path& target, document::CaptureInfo& info, document::DocumentSink& sink,
                           CaptureRescue& rescue)
    : m_target(target), m_info(info), m_sink(sink), m_rescue(rescue), m_writer(target, sink) {}

void CaptureStore::Begin() {
    if (!m_writer.Create() || !m_writer.WriteHeader(m_info, m_rescue.streamLength)) return LeaveTarget();
    if (!m_rescue.file.empty() && m_rescue.stored > 0) {
        bool copied = false;
        bool targetFailed = false;
        {
            // Closed before the rescue file may have to be opened for writing again.
            const win32::FileHandle kept =
                win32::CreateFile(m_rescue.file, win32::GENERIC_READ, win32::FILE_SHARE_READ,
                                  win32::CreationDisposition::OpenExisting);
            copied = kept && ReadPieces(kept, kHeaderSize, m_rescue.stored, [&](auto bytes) {
                         targetFailed = !m_writer.Write(bytes);
                         return !targetFailed;
                     });
        }
        if (!copied) {
            // This save cannot have the kept bytes; the rescue file still holds them.
            if (!targetFailed) static_cast<void>(m_writer.Fail(win32::ERROR_READ_FAULT));
            return LeaveTarget();
        }
    }
    const std::span<const std::uint8_t> held(m_rescue.held);
    for (std::size_t at = 0; at < held.size(); at += document::kSavePieceSize) {
        if (!m_writer.Write(held.subspan(at, std::min(document::kSavePieceSize, held.size() - at)))) {
            return LeaveTarget();
        }
    }
}

void CaptureStore::Put(std::span<const std::uint8_t> bytes) {
    switch (m_mode) {
        case Mode::Target:
            if (m_writer.Write(bytes)) return;
            LeaveTarget();
            return Put(bytes);
        case Mode::Rescue:
            if (AppendToRescue(bytes)) {
                m_rescue.stored += bytes.size();
                return;
            }
            m_mode = Mode::Memory;
            return Put(bytes);
        case Mode::Memory:
            Hold(bytes);
            return;
    }
}

void CaptureStore::LeaveTarget() {
    if (m_mode != Mode::Target) return;
    // The target holds, after its header, the bytes kept before this save and then new ones:
    // those new ones are in no other place.
    const std::uint64_t written = m_writer.StreamBytesWritten();
    const std::uint64_t keptBefore = m_rescue.Taken();
    const std::uint64_t targetOnly = written > keptBefore ? written - keptBefore : 0;
    document::CaptureFileWriter::Unfinished target = m_writer.TakeUnfinished();

    if (OpenRescue(target, targetOnly)) {
        m_mode = Mode::Rescue;
    } else {
        m_mode = Mode::Memory;
        if (target.inPlace) {
            m_rescue.lost += targetOnly;  // went to the device the user named; cannot be read back
        } else {
            HoldFrom(target.file, kHeaderSize + keptBefore, targetOnly);
        }
    }
    if (target.file) static_cast<void>(win32::CloseHandle(target.file));
    if (!target.path.empty()) static_cast<void>(::unlink(target.path.c_str()));
}

bool CaptureStore::OpenRescue(document::CaptureFileWriter::Unfinished& target, std::uint64_t targetOnly) {
    if (target.inPlace && targetOnly > 0) return false;
    if (!m_rescue.file.empty()) {
        m_rescueFile.emplace(m_rescue.file, document::WriteFailureReport{});
        if (!m_rescueFile->OpenExisting()) {
            m_rescueFile.reset();
            return false;
        }
        CutRescueBack();
        return FillRescue(target, targetOnly);
    }
    // The target's file may hold everything taken, after its header.
    const bool whole =
        !target.path.empty() && target.headerWritten && target.streamWritten >= m_rescue.Taken();
    if (const std::optional<fs::path> name = MakeRescueName(m_rescue)) {
        // Moving it needs no room on a full disk.
        if (whole && ::rename(target.path.c_str(), name->c_str()) == 0) return AdoptTarget(target, *name);
        if (StartRescue(*name) && FillRescue(target, targetOnly)) return true;
    }
    // The temporary folder takes nothing: the target's file stays where it is, as the rescue.
    if (whole) {
        const fs::path here = target.path;
        return AdoptTarget(target, here);
    }
    return false;
}

bool CaptureStore::AdoptTarget(document::CaptureFileWriter::Unfinished& target, const fs::path& path) {
    target.path.clear();
    m_rescueFile.emplace(path, document::WriteFailureReport{});
    m_rescueFile->Adopt(target);
    m_rescue.file = path;
    m_rescue.stored = target.streamWritten;
    m_rescue.held.clear();
    CutRescueBack();  // a write that failed part-way may have left a piece
    return true;
}

bool CaptureStore::StartRescue(const fs::path& path) {
    m_rescueFile.emplace(path, document::WriteFailureReport{});
    if (m_rescueFile->OpenExisting() && m_rescueFile->WriteHeader(m_info, m_rescue.streamLength)) {
        m_rescue.file = path;
        m_rescue.stored = 0;
        return true;
    }
    m_rescueFile.reset();
    static_cast<void>(::unlink(path.c_str()));
    return false;
}

bool CaptureStore::FillRescue(const document::CaptureFileWriter::Unfinished& target,
                              std::uint64_t targetOnly) {
    // What was held in memory, then what only the target holds.
    const std::uint64_t keptBefore = m_rescue.Taken();
    if (AppendToRescue(m_rescue.held) && CopyToRescue(target.file, kHeaderSize + keptBefore, targetOnly)) {
        m_rescue.stored += m_rescue.held.size() + targetOnly;
        m_rescue.held.clear();
        return true;
    }
    m_rescueFile.reset();
    if (m_rescue.stored == 0) {
        // A rescue file that holds nothing is no rescue.
        static_cast<void>(::unlink(m_rescue.file.c_str()));
        m_rescue.file.clear();
    }
    return false;
}

bool CaptureStore::AppendToRescue(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return true;
    if (m_rescueFile->Write(bytes)) return true;
    CutRescueBack();
    return false;
}

bool CaptureStore::CopyToRescue(const win32::FileHandle& source, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return true;
    const bool copied = source && ReadPieces(source, offset, length,
                                             [this](auto bytes) { return m_rescueFile->Write(bytes); });
    if (!copied) CutRescueBack();
    return copied;
}

void CaptureStore::HoldFrom(const win32::FileHandle& source, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    const std::size_t heldBefore = m_rescue.held.size();
    const std::uint64_t lostBefore = m_rescue.lost;
    const bool read =
        source && ReadPieces(source, offset, length, [this](auto bytes) { return Hold(bytes); });
    if (read) return;
    // Bytes after a gap have no place in the stream either: all of them are lost.
    m_rescue.held.resize(heldBefore);
    m_rescue.lost = lostBefore + length;
}

bool CaptureStore::Hold(std::span<const std::uint8_t> bytes) {
    try {
        m_rescue.held.insert(m_rescue.held.end(), bytes.begin(), bytes.end());
        return true;
    } catch (const std::bad_alloc&) {
        m_rescue.lost += bytes.size();
        return false;
    }
}

void CaptureStore::CutRescueBack() { static_cast<void>(m_rescueFile->CutStream(m_rescue.stored)); }

bool CaptureStore::Finish() {
    if (m_mode == Mode::Target) {
        if (m_writer.Close()) {
            if (!m_rescue.file.empty()) static_cast<void>(::unlink(m_rescue.file.c_str()));
            m_rescue.file.clear();
            m_rescue.stored = 0;
            m_rescue.held.clear();
            return true;
        }
        LeaveTarget();
    }
    m_rescueFile.reset();
    m_sink.ShowMessage(RescueMessage(m_target, m_rescue));
    return false;
}

document::UserMessage RescueMessage(const fs::path& target, const CaptureRescue& rescue) {
    std::string text = "The capture could not be saved in " + target.string() + ".";
    if (!rescue.file.empty()) {
        text += "\n\nIt is kept in " + rescue.file.string() + " (" + std::to_string(rescue.stored) + " of " +
                std::to_string(rescue.streamLength) + " stream bytes).";
    }
    if (!rescue.held.empty()) {
        text += "\n\n" + std::to_string(rescue.held.size()) +
                " stream bytes that no file could take are held in memory until the capture is saved again.";
    }
    const std::uint64_t taken = rescue.Taken() + rescue.lost;
    if (!rescue.sourceEnded && taken < rescue.streamLength) {
        text +=
            "\n\n" + std::to_string(rescue.streamLength - taken) + " stream bytes have not been read yet.";
    }
    if (rescue.lost > 0) {
        text += "\n\n" + std::to_string(rescue.lost) + " stream bytes could be kept nowhere and are lost.";
    }
    return {text, document::MessageIcon::Error, document::MessageButtons::Ok, {}};
}

}  // namespace tenrec::engine
