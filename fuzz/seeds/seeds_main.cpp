// Writes the seed corpus of every fuzz target: tenrec_fuzz_seeds OUT-FOLDER [CAPTURES-FOLDER].
// A captures folder that is named and present but cannot be read is an error, not a skip.

#include <cstdio>
#include <exception>
#include <filesystem>

#include "fuzz/seeds/capture_seeds.h"
#include "fuzz/seeds/control_seeds.h"
#include "fuzz/seeds/navigation_seeds.h"
#include "fuzz/seeds/pcap_seeds.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUT-FOLDER [CAPTURES-FOLDER]\n", argv[0]);
        return 1;
    }
    const std::filesystem::path root = argv[1];
    const std::filesystem::path captures = argc == 3 ? argv[2] : "";
    try {
        std::filesystem::create_directories(root);
        tenrec::fuzz::seeds::WritePcapSeeds(root, captures);
        tenrec::fuzz::seeds::WriteCaptureSeeds(root, root / "pcap_import");
        tenrec::fuzz::seeds::WriteControlSeeds(root);
        tenrec::fuzz::seeds::WriteNavigationSeeds(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tenrec_fuzz_seeds: %s\n", e.what());
        return 1;
    }
    std::printf("seeds written to %s\n", root.c_str());
    return 0;
}
