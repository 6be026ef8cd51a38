// import-pcap throughput: a generated USBPcap capture of Bulk-Only traffic (CBW, 512 bytes of IN
// data, CSW: 6 packets per command) imported as a capture data file. Figures: packets and
// input bytes per second.

#include <benchmark/benchmark.h>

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

template <typename T>
void Put(Bytes& out, T value) {
    const std::size_t at = out.size();
    out.resize(at + sizeof(T));
    tenrec::protocol::StoreLe<T>(out.data() + at, value);
}

void Packet(Bytes& file, std::uint64_t& time, std::uint64_t irp, bool completion, std::uint8_t endpoint,
            std::size_t dataLength) {
    Bytes p;
    usbpcap::UsbPcapHeader h{};
    h.headerLen = static_cast<std::uint16_t>(usbpcap::kUsbPcapHeaderSize);
    h.irpId = irp;
    h.function = 0x09;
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

struct GeneratedCapture {
    std::filesystem::path dir;
    std::filesystem::path pcapPath;
    std::uint64_t packets = 0;
    std::uint64_t bytes = 0;

    explicit GeneratedCapture(std::uint64_t commands) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/pcap_import_bench_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir = pattern;
        pcapPath = dir / "bulk.pcap";
        Bytes file;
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
            const std::uint64_t irp = 0xFFFF000000000000 + (i % 64) * 0x100;
            Packet(file, time, irp, false, 0x02, 31);
            Packet(file, time, irp, true, 0x02, 0);
            Packet(file, time, irp + 1, false, 0x81, 0);
            Packet(file, time, irp + 1, true, 0x81, 512);
            Packet(file, time, irp + 2, false, 0x81, 0);
            Packet(file, time, irp + 2, true, 0x81, 13);
            packets += 6;
            if (file.size() > (1u << 22)) {
                out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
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

void BM_ImportUsbPcap(benchmark::State& state) {
    static const GeneratedCapture capture(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        const auto result = tenrec::pcap_import::ImportPcap(capture.pcapPath, capture.dir / "out.ZBu");
        if (!result.ok) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.report.streamLength);
    }
    const auto iterations = static_cast<std::uint64_t>(state.iterations());
    state.counters["packets/s"] =
        benchmark::Counter(static_cast<double>(capture.packets * iterations), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(capture.bytes * iterations));
    state.counters["packets"] = static_cast<double>(capture.packets);
}
// About a million packets, 130 MB of pcap.
BENCHMARK(BM_ImportUsbPcap)->Arg(170000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
