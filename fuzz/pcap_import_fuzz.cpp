// Fuzzes the import of an untrusted pcap or pcapng file, as `import-pcap` runs it: libpcap's
// reading, the USBPcap and usbmon decoders, the device survey, the record synthesis and the
// writing of the capture data file. The input is the whole file; it is handed over from
// memory (a memory file named by its descriptor), the output goes to a private folder.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/document/capture_file_header.h"
#include "app/pcap_import/pcap_import.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_temp.h"

namespace {

using namespace tenrec;
using fuzz::Check;

// One memory file for the whole run; each input replaces its contents.
int MemoryFile() {
    static const int fd = [] {
        const int made = ::memfd_create("tenrec-fuzz-pcap", MFD_CLOEXEC);
        if (made < 0) {
            std::perror("tenrec fuzz: memfd_create");
            std::exit(1);
        }
        return made;
    }();
    return fd;
}

bool Store(const std::uint8_t* data, std::size_t size) {
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!Store(data, size)) return 0;
    const std::filesystem::path input = "/proc/self/fd/" + std::to_string(MemoryFile());
    const std::filesystem::path output = fuzz::FuzzTempFolder() / "imported.ZBu";

    const pcap_import::ImportResult result = pcap_import::ImportPcap(input, output);
    std::error_code error;
    if (!result.ok) {
        Check(!std::filesystem::exists(output, error), "a failed import leaves no output behind");
        return 0;
    }
    const pcap_import::ImportReport& report = result.report;
    Check(report.devicePackets <= report.packets, "the device's packets are packets of the file");
    Check(report.truncatedPackets + report.unknownPackets <= report.packets,
          "skipped packets are packets of the file");
    Check(report.records.requests + report.records.completions + report.records.mergedStages +
                  report.records.strayStages <=
              report.devicePackets,
          "every record and every folded stage is a packet of the device");
    Check(std::filesystem::file_size(output, error) == document::kCaptureHeaderSize + report.streamLength,
          "the output holds the header and the stream the report counts");
    std::filesystem::remove(output, error);
    return 0;
}
