/*
 * Streams records into a new capture data file. The constructor creates the file and fills the
 * buffer with a zeroed placeholder for the header. Append gathers records and writes the buffer
 * whenever the next record would overrun it. Finish flushes, writes the real header over the
 * placeholder at offset 0, and closes. Each failing step stores a message naming the file and the
 * Win32 error.
 */
#include "app/pcap_import/capture_file_writer.h"

#include <algorithm>
#include <limits>

#include "app/document/capture_file_header.h"
#include "platform/win32/error_codes.h"
#include "platform/win32/system_messages.h"

namespace tenrec::pcap_import {
namespace {

// Gives the system's message followed by "(Win32 error N)", or only the part in brackets when the
// system has no text for the code.
std::string SystemErrorText(std::uint32_t code) {
    const auto text = win32::SystemMessageText(code);
    return (text ? *text + " " : std::string{}) + "(Win32 error " + std::to_string(code) + ")";
}

bool WriteAll(const win32::FileHandle& file, std::span<const std::uint8_t> bytes) {
    std::uint32_t written = 0;
    return win32::WriteFile(file, bytes, written) && written == bytes.size();
}

}  // namespace

CaptureFileWriter::CaptureFileWriter(const std::filesystem::path& path) : m_path(path) {
    m_file = win32::CreateFile(path, win32::GENERIC_WRITE, 0, win32::CreationDisposition::CreateAlways);
    if (!m_file) {
        m_error = "cannot create " + path.string() + ": " + SystemErrorText(win32::GetLastError());
        return;
    }
    m_created = true;
    m_buffer.reserve(kBufferSize);
    // The header's place; it is written last, when the stream length is known.
    m_buffer.assign(document::kCaptureHeaderSize, 0);
}

// Reads the last Win32 error when it is called, so it must follow the failing call directly. It
// returns false so that callers can return its result.
bool CaptureFileWriter::Fail(std::string_view what) {
    m_error = std::string(what) + " " + m_path.string() + " failed: " + SystemErrorText(win32::GetLastError());
    return false;
}

bool CaptureFileWriter::Flush() {
    if (m_buffer.empty()) return true;
    if (!WriteAll(m_file, m_buffer)) return Fail("writing");
    m_buffer.clear();
    return true;
}

bool CaptureFileWriter::Append(std::span<const std::uint8_t> record) {
    if (!m_file) return false;
    // Flushing first keeps the records in order: with 0x3F000 bytes buffered, a 0x2000-byte record
    // would pass 0x40000, so the buffer is written before that record is stored.
    if (m_buffer.size() + record.size() > kBufferSize && !Flush()) return false;
    // By this point the buffer is empty for a record this large, so writing it past the buffer
    // cannot reorder anything.
    if (record.size() >= kBufferSize) {
        if (!WriteAll(m_file, record)) return Fail("writing");
    } else {
        m_buffer.insert(m_buffer.end(), record.begin(), record.end());
    }
    // The header placeholder is not counted in the stream length.
    m_streamLength += record.size();
    return true;
}

bool CaptureFileWriter::Finish(document::CaptureInfo& info) {
    if (!m_file || !Flush()) return false;
    // The header's length fields are 32-bit; readers take the stream length from the file size.
    const auto length = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(m_streamLength, std::numeric_limits<std::uint32_t>::max()));
    // A stream longer than 0xFFFFFFFF bytes is recorded as 0xFFFFFFFF.
    const auto header = document::BuildCaptureHeader(info, length);
    if (!win32::SetFilePointerEx(m_file, 0, win32::MoveMethod::Begin)) return Fail("writing the header of");
    if (!WriteAll(m_file, header)) return Fail("writing the header of");
    if (!win32::CloseHandle(m_file)) return Fail("closing");
    return true;
}

void CaptureFileWriter::Discard() {
    if (m_file) static_cast<void>(win32::CloseHandle(m_file));
    if (m_created) static_cast<void>(win32::DeleteFile(m_path));
}

}  // namespace tenrec::pcap_import
