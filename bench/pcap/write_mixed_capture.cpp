// Writes the mixed-traffic capture of the pcap benchmarks for scripts/bench:
//   tenrec_write_mixed_capture OUT.ZBu [PACKETS]   (default one million)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/pcap/million_capture.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT.ZBu [PACKETS]\n", argv[0]);
        return 1;
    }
    const unsigned long packets = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 1'000'000ul;
    if (packets == 0 || packets > 100'000'000ul) {
        std::fprintf(stderr, "PACKETS must be 1 to 100000000\n");
        return 1;
    }
    if (!tenrec::bench::WriteMixedTrafficCapture(argv[1], static_cast<std::uint32_t>(packets))) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 2;
    }
    return 0;
}
