/*
 * Lets libpcap read a gzip file through a stdio FILE. fopencookie wraps the zlib handle held in
 * State, so every stdio read runs ReadStream and fclose runs CloseStream. State keeps the first
 * error, which makes every later read fail. IsGzipFile checks the two magic bytes before a stream
 * is opened.
 */
#include "app/pcap_import/gzip_stream.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>

namespace tenrec::pcap_import {

struct GzipStream::State {
    gzFile gz = nullptr;
    std::string error;
};

namespace {

// zlib's own buffers: large enough that decompression, not the calls, sets the pace.
constexpr unsigned kZlibBuffer = 1u << 17;
// The stdio buffer in front of the stream: libpcap reads every packet in two small freads.
constexpr std::size_t kStdioBuffer = std::size_t{1} << 16;

ssize_t ReadStream(void* cookie, char* buffer, std::size_t size) {
    auto* state = static_cast<GzipStream::State*>(cookie);
    // After the first error, each read fails so that stdio cannot go on past damaged data.
    if (state->gz == nullptr || !state->error.empty()) {
        errno = EIO;
        return -1;
    }
    // gzread takes an unsigned count but returns an int, so the request is capped at INT_MAX.
    const int n = gzread(state->gz, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
    int code = Z_OK;
    const char* text = gzerror(state->gz, &code);
    if (n < 0) {
        // Z_ERRNO means the file read itself failed, so errno explains it. Any other code means
        // the data is bad, and zlib's message is used instead.
        state->error = code == Z_ERRNO
                           ? std::string("reading the gzip-compressed file failed: ") + std::strerror(errno)
                           : std::string("the gzip-compressed data is damaged (") + text + ")";
        errno = EIO;
        return -1;
    }
    // zlib reports a stream that stops in the middle as a quiet end with Z_BUF_ERROR.
    if (n == 0 && code == Z_BUF_ERROR) {
        state->error =
            "the gzip-compressed file is cut short: its data ends in the middle of the compressed stream";
        errno = EIO;
        return -1;
    }
    // A return of 0 with no error is end of file for stdio.
    return n;
}

int CloseStream(void* cookie) {
    auto* state = static_cast<GzipStream::State*>(cookie);
    if (state->gz == nullptr) return 0;
    const int result = gzclose_r(state->gz);
    // Clearing the handle makes a second close a no-op and makes CompressedOffset return 0
    // afterwards.
    state->gz = nullptr;
    return result == Z_OK ? 0 : EOF;
}

}  // namespace

bool IsGzipFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::array<unsigned char, 2> magic{};
    ssize_t n = 0;
    do {
        n = ::read(fd, magic.data(), magic.size());
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    return n == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
}

GzipStream::GzipStream(const std::filesystem::path& path) : m_state(std::make_unique<State>()) {
    // Cleared so that a nonzero errno after gzopen means a system error; otherwise the failure is
    // taken as an allocation failure.
    errno = 0;
    m_state->gz = gzopen(path.c_str(), "rb");
    if (m_state->gz == nullptr) {
        m_state->error = std::string("cannot open the gzip-compressed file: ") +
                         (errno != 0 ? std::strerror(errno) : "out of memory");
        return;
    }
    // A refused size leaves zlib's default, which works too.
    static_cast<void>(gzbuffer(m_state->gz, kZlibBuffer));
    m_file =
        fopencookie(m_state.get(), "rb", cookie_io_functions_t{ReadStream, nullptr, nullptr, CloseStream});
    if (m_file == nullptr) {
        m_state->error = std::string("cannot read the gzip-compressed file: ") + std::strerror(errno);
        // CloseStream will never run for this stream, so the handle is closed here.
        static_cast<void>(gzclose_r(m_state->gz));
        m_state->gz = nullptr;
        return;
    }
    static_cast<void>(std::setvbuf(m_file, nullptr, _IOFBF, kStdioBuffer));
}

GzipStream::~GzipStream() {
    // fclose runs CloseStream, which closes the zlib handle.
    if (m_file != nullptr) static_cast<void>(std::fclose(m_file));
}

const std::string& GzipStream::ErrorText() const noexcept { return m_state->error; }

std::uint64_t GzipStream::CompressedOffset() const noexcept {
    if (m_state->gz == nullptr) return 0;
    const z_off_t offset = gzoffset(m_state->gz);
    return offset < 0 ? 0 : static_cast<std::uint64_t>(offset);
}

}  // namespace tenrec::pcap_import
