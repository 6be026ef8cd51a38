// import-pcap throughput: a generated USBPcap capture of Bulk-Only traffic (CBW, 512 bytes of IN
// data, CSW: 6 packets per command) imported as a capture data file, plain and gzip-compressed.
// Figures: packets and input bytes (as decompressed) per second, and the process's peak
// resident memory.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/pcap/usbpcap_format.h"
#include "app/pcap_import/pcap_import.h"
#include "protocol/little_endian.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace usbpcap = tenrec::pcap;

// Appends value little-endian after the current end: Put<std::uint16_t> of 2 on an empty vector
// leaves 02 00.
template <typename T>
void Put(Bytes& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    tenrec::protocol::StoreLe<T>(out.data() + at, value);
}

// Appends one pcap record: the 16-byte record header of seconds, microseconds, captured and
// original length (both the whole packet), then the encoded USBPcap header and dataLength bytes of
// 0x5A. The clock moves 40 microseconds first, so 2'500'000 becomes 2'500'040, stored as 2 s and
// 500040 µs.
void Packet(Bytes& file, std::uint64_t& time, std::uint64_t irp, bool completion, std::uint8_t endpoint,
            std::size_t dataLength) {
    Bytes p;
    usbpcap::UsbPcapHeader h{};
    h.headerLen = static_cast<std::uint16_t>(usbpcap::kUsbPcapHeaderSize);
    h.irpId = irp;
    h.function = 0x09;
    // Besides the data length, only info tells a request (0) from its completion, which shares its
    // IRP id, endpoint and transfer type.
    h.info = completion ? usbpcap::kUsbPcapInfoPdoToFdo : 0;
    h.bus = 1;
    h.device = 2;
    h.endpoint = endpoint;
    h.transfer = static_cast<std::uint8_t>(usbpcap::UsbPcapTransfer::Bulk);
    h.dataLength = static_cast<std::uint32_t>(dataLength);
    p.resize(usbpcap::kUsbPcapHeaderSize);
    static_cast<void>(usbpcap::EncodeUsbPcapHeader(h, p));
    p.resize(p.size() + dataLength, 0x5A);
    time += 40;
    Put<std::uint32_t>(file, static_cast<std::uint32_t>(time / 1000000));
    Put<std::uint32_t>(file, static_cast<std::uint32_t>(time % 1000000));
    Put<std::uint32_t>(file, static_cast<std::uint32_t>(p.size()));
    Put<std::uint32_t>(file, static_cast<std::uint32_t>(p.size()));
    file.insert(file.end(), p.begin(), p.end());
}

// A pcap of Bulk-Only commands in a fresh folder under TMPDIR or /tmp, removed with that folder on
// destruction; packets and bytes feed the benchmark counters.
struct GeneratedCapture {
    std::filesystem::path dir;
    std::filesystem::path pcapPath;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;

    explicit GeneratedCapture(std::uint64_t commands) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pcap_import_bench_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so pattern then names the folder; without a folder
        // the process aborts.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        pcapPath = dir / "bulk.pcap";
        Bytes file;
        // The pcap global header: magic, version, zero time zone and accuracy, snap length and the
        // USBPcap link type.
        Put<std::uint32_t>(file, usbpcap::kPcapMagicMicroseconds);
        Put<std::uint16_t>(file, usbpcap::kPcapVersionMajor);
        Put<std::uint16_t>(file, usbpcap::kPcapVersionMinor);
        Put<std::uint32_t>(file, 0);
        Put<std::uint32_t>(file, 0);
        Put<std::uint32_t>(file, usbpcap::kPcapDefaultSnapLen);
        Put<std::uint32_t>(file, usbpcap::kLinkTypeUsbPcap);
        std::uint64_t time = 1700000000000000;
        std::ofstream out(pcapPath, std::ios::binary);
        for (std::uint64_t i = 0; i < commands; ++i) {
            // Each command uses three IRP ids, irp to irp+2; the base cycles through 64 values
            // 0x100 apart, so commands 1 and 65 share ids, long after the first completed.
            const std::uint64_t irp = 0xFFFF000000000000 + (i % 64) * 0x100;
            Packet(file, time, irp, false, 0x02, 31);
            Packet(file, time, irp, true, 0x02, 0);
            Packet(file, time, irp + 1, false, 0x81, 0);
            Packet(file, time, irp + 1, true, 0x81, 512);
            Packet(file, time, irp + 2, false, 0x81, 0);
            Packet(file, time, irp + 2, true, 0x81, 13);
            packets += 6;
            // Flushes past 4 MiB so memory stays bounded; bytes sums every flush, global header
            // included, to the full file size.
            if (file.size() > (1u << 22)) {
                out.write(reinterpret_cast<const char*>(file.data()),
                          static_cast<std::streamsize>(file.size()));
                bytes += file.size();
                file.clear();
            }
        }
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        bytes += file.size();
    }
    ~GeneratedCapture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The generated capture compressed as the gzip tool would (level 6).
std::filesystem::path GzipCopy(const GeneratedCapture& capture) {
    const auto packed = capture.dir / "bulk.pcap.gz";
    std::ifstream in(capture.pcapPath, std::ios::binary);
    gzFile gz = gzopen(packed.c_str(), "wb6");
    if (gz == nullptr) std::abort();
    std::vector<char> chunk(1 << 20);
    // A short last read fails the stream but leaves gcount above zero, so the tail is still
    // compressed: a 2.5 MiB file goes as 1, 1 and 0.5 MiB.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        if (gzwrite(gz, chunk.data(), static_cast<unsigned>(in.gcount())) <= 0) std::abort();
    }
    if (gzclose(gz) != Z_OK) std::abort();
    return packed;
}

double PeakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, hence the division; it is the peak of the whole process,
    // capture generation and earlier benchmarks included.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Import(benchmark::State& state, const GeneratedCapture& capture, const std::filesystem::path& input) {
    for (auto _ : state) {
        const auto result = tenrec::pcap_import::ImportPcap(input, capture.dir / "out.ZBu");
        if (!result.ok) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.report.streamLength);
    }
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    // Rates over the timed loop; bytes count the uncompressed pcap even for the gzip input, while
    // input MB is the size of the file actually read.
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(capture.packets * iterations), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(capture.bytes * iterations));
    state.counters["packets"] = static_cast<double>(capture.packets);
    state.counters["input MB"] = static_cast<double>(std::filesystem::file_size(input)) / 1e6;
    state.counters["peak RSS MiB"] = PeakResidentMiB();
}

// 170000 commands of 6 packets give 1'020'000 packets, generated on first use and shared by both
// benchmarks.
const GeneratedCapture& MillionPackets() {
    // About a million packets, 130 MB of pcap.
    static const GeneratedCapture capture(170000);
    return capture;
}

void BM_ImportUsbPcap(benchmark::State& state) { Import(state, MillionPackets(), MillionPackets().pcapPath); }
BENCHMARK(BM_ImportUsbPcap)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same capture gzip-compressed: decompressed while it is read, in both passes.
void BM_ImportGzipUsbPcap(benchmark::State& state) {
    // Compressed once, on this benchmark's first run, into the capture's folder, so the capture's
    // destructor removes it too.
    static const std::filesystem::path packed = GzipCopy(MillionPackets());
    Import(state, MillionPackets(), packed);
}
BENCHMARK(BM_ImportGzipUsbPcap)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
