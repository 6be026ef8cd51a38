/*
 * Gives the file-based fuzz targets one temporary folder per process, made on first use and
 * removed with all its contents at exit, and a helper that writes a buffer to a file, replacing
 * whatever was there.
 */
#include "fuzz/fuzz_temp.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace tenrec::fuzz {
namespace {

std::filesystem::path MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-fuzz-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, so the path returned is the edited pattern.
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("tenrec fuzz: mkdtemp");
        std::exit(1);
    }
    return pattern;
}

}  // namespace

const std::filesystem::path& FuzzTempFolder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = MakeFolder();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(FuzzTempFolder(), ignored);
        });
        return made;
    }();
    return folder;
}

bool WriteFile(const std::filesystem::path& path, const void* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace tenrec::fuzz
