/*
 * Loads libpcap at run time with dlopen, trying each name in order, and binds the seven functions
 * the reader calls into one table. Load runs only once, from the function-local static in
 * Instance, so the first call of Libpcap or LibpcapLoadError does the loading and later calls
 * share its result. A missing library or symbol leaves ok false with a reason, and Libpcap then
 * returns nullptr.
 */
#include "app/pcap_import/libpcap_library.h"

#include <dlfcn.h>

#include <array>

namespace tenrec::pcap_import {
namespace {

// Debian names the library for its old version; other systems use the upstream name.
constexpr std::array kLibraryNames = {"libpcap.so.0.8", "libpcap.so.1", "libpcap.so"};

// The outcome of one load: the bound table, whether every bind succeeded, and the reason for the
// first failure.
struct Loaded {
    LibpcapFunctions functions;
    bool ok = false;
    std::string error;
};

// Looks up `name` and stores it cast to the table's pointer type. On a missing symbol it writes
// the error and returns false, so the && chain in Load stops at the first absent function and
// keeps that function's name.
template <typename Function>
bool Bind(void* library, const char* name, Function& function, std::string& error) {
    void* const symbol = ::dlsym(library, name);
    if (symbol == nullptr) {
        error = std::string("libpcap lacks ") + name;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

Loaded Load() {
    Loaded loaded;
    void* library = nullptr;
    for (const char* name : kLibraryNames) {
        // RTLD_NOW resolves every symbol at open, so an incomplete library fails here rather than
        // on a later call. RTLD_LOCAL keeps its symbols out of the global namespace.
        library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library != nullptr) break;
    }
    if (library == nullptr) {
        // dlerror gives the reason of the last failed dlopen, that is, of the last name tried.
        const char* reason = ::dlerror();
        loaded.error = std::string("libpcap cannot be loaded: ") + (reason != nullptr ? reason : "not found");
        return loaded;
    }
    LibpcapFunctions& f = loaded.functions;
    loaded.ok = Bind(library, "pcap_open_offline_with_tstamp_precision", f.openOffline, loaded.error) &&
                Bind(library, "pcap_fopen_offline_with_tstamp_precision", f.fopenOffline, loaded.error) &&
                Bind(library, "pcap_next_ex", f.nextEx, loaded.error) &&
                Bind(library, "pcap_geterr", f.geterr, loaded.error) &&
                Bind(library, "pcap_datalink", f.datalink, loaded.error) &&
                Bind(library, "pcap_file", f.file, loaded.error) &&
                Bind(library, "pcap_close", f.close, loaded.error);
    // The library stays loaded: handles opened through it may live until the process ends.
    return loaded;
}

const Loaded& Instance() {
    // A function-local static is initialised once even when several threads call at the same time,
    // which makes the loading thread-safe.
    static const Loaded loaded = Load();
    return loaded;
}

}  // namespace

const LibpcapFunctions* Libpcap() noexcept {
    const Loaded& loaded = Instance();
    return loaded.ok ? &loaded.functions : nullptr;
}

const std::string& LibpcapLoadError() noexcept { return Instance().error; }

}  // namespace tenrec::pcap_import
