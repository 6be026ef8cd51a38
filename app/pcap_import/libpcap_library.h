#pragma once
// libpcap, loaded when a pcap file is first read rather than linked: it brings a dozen shared
// libraries (dbus, systemd, gcrypt, compressors) whose loading every start of the program
// would pay, though only the import reads pcap files. Its header gives the functions' types.

#include <pcap/pcap.h>

#include <string>

namespace tenrec::pcap_import {

/// The libpcap functions the reader calls.
struct LibpcapFunctions {
    decltype(&::pcap_open_offline_with_tstamp_precision) openOffline = nullptr;
    decltype(&::pcap_fopen_offline_with_tstamp_precision) fopenOffline = nullptr;
    decltype(&::pcap_next_ex) nextEx = nullptr;
    decltype(&::pcap_geterr) geterr = nullptr;
    decltype(&::pcap_datalink) datalink = nullptr;
    decltype(&::pcap_file) file = nullptr;
    decltype(&::pcap_close) close = nullptr;
};

/// libpcap's functions, loaded on the first call (thread-safe) and kept for the process's
/// life; nullptr when the library or one of its functions cannot be found, and then
/// `LibpcapLoadError()` says why.
[[nodiscard]] const LibpcapFunctions* Libpcap() noexcept;
[[nodiscard]] const std::string& LibpcapLoadError() noexcept;

}  // namespace tenrec::pcap_import
