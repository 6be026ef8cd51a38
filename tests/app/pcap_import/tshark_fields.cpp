/*
 * Runs tshark on a capture through a shell and turns its tab-separated output into rows of texts,
 * one row per output line. Each row is padded or cut to the number of fields asked for. Arguments
 * are single-quoted for the shell and stderr is discarded, so a run that fails gives no rows
 * rather than an error. TsharkNumber then reads one such text as a number.
 */
#include "tests/app/pcap_import/tshark_fields.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/app/pcap_import/pcap_test_file.h"

namespace tenrec::pcap_import::test {
namespace {

std::string Quoted(const std::string& text) {
    std::string q = "'";
    // Each quote closes the quoted text, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives empty output, which TsharkFields turns into no rows.
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    pclose(pipe);
    return output;
}

}  // namespace

bool TsharkAvailable() { return std::system("command -v tshark >/dev/null 2>&1") == 0; }

std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& capture,
                                                   const std::string& filter,
                                                   const std::vector<std::string>& fields) {
    // Created on the first call and shared by every later call; it lives until the program exits.
    static const TempDir home;  // no user profile, no preferences: the same reading everywhere
    std::string command = "HOME=" + Quoted((home / "").string()) + " timeout 120 tshark -n -r " +
                          Quoted(capture.string()) + " -Y " + Quoted(filter) +
                          " -T fields -E separator=/t -E occurrence=f";
    for (const std::string& f : fields) command += " -e " + f;
    command += " 2>/dev/null";

    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(RunCommand(command));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> row;
        std::size_t start = 0;
        // Splits on every tab, keeping empty fields: "a\t\tb" gives "a", "", "b".
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
            row.push_back(line.substr(start, tab - start));
        }
        // The text after the last tab, or the whole line when there is no tab, is the last field.
        row.push_back(line.substr(start));
        // Pads missing trailing fields with empty texts and drops extra ones, so each row has
        // exactly fields.size() entries.
        row.resize(fields.size());
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::uint64_t> TsharkNumber(const std::string& text) {
    if (text.empty()) return std::nullopt;
    // A quoted single character stands for its byte value, so 'S' gives 83.
    if (text.size() == 3 && text.front() == '\'' && text.back() == '\'')
        return static_cast<unsigned char>(text[1]);
    try {
        // Base 0 reads a 0x prefix as hex and a leading 0 as octal, so "0x0b" gives 11 and "18"
        // gives 18. Text with no leading number throws and becomes nullopt.
        return std::stoull(text, nullptr, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tenrec::pcap_import::test
