/*
 * Runs tshark as a child process through popen, with a wiped environment and a timeout, and turns
 * its output into one map per packet from field name to text. Every public function goes through
 * Run, which builds one shell command, reads all of standard output and returns nullopt on any
 * abnormal or non-zero exit, so a missing tshark, a bad capture and a timeout all look the same.
 * TsharkFields parses the tab-separated lines of `-T fields`, and TsharkShownNames scans PDML line
 * by line for field elements. ShownValue and TsharkNumber then turn the collected text into
 * comparable values. The private HOME is made once per process and is shared by all runs.
 */
#include "tests/app/pcap/tshark_runner.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace tenrec::pcap::testing {
namespace {

// Passed to timeout(1); after this many seconds tshark is stopped, and the non-zero exit makes Run
// return nullopt.
constexpr int kTimeLimitSeconds = 180;

// A HOME of our own so no user or system profile changes what tshark shows.
const std::filesystem::path& TsharkHome() {
    // Made once, on first use, as a function-local static. mkdtemp replaces the XXXXXX in place,
    // so the string is edited through data(). If the directory can't be made, the temp directory
    // itself becomes HOME.
    static const std::filesystem::path home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tenrec-tshark-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return std::filesystem::temp_directory_path();
        return std::filesystem::path(pattern);
    }();
    return home;
}

// Wraps text in single quotes for the shell. An embedded quote becomes '\'' (close, escaped quote,
// reopen), so it's.pcap turns into 'it'\''s.pcap' and stays one argument.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::optional<std::string> Run(const std::string& arguments) {
    // env -i clears the whole environment, so only HOME, PATH and LC_ALL reach tshark. -n turns
    // off name resolution, and stderr is discarded so only standard output is parsed. The
    // arguments are pasted in unquoted, so callers quote any path themselves.
    const std::string command = "env -i HOME=" + Quoted(TsharkHome().string()) +
                                " PATH=/usr/bin:/bin LC_ALL=C timeout " + std::to_string(kTimeLimitSeconds) +
                                " tshark -n " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    // Reads in 64 KiB chunks until fread returns 0; the whole output is held in memory before any
    // parsing.
    std::array<char, 1 << 16> buffer{};
    std::size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A child stopped by a signal, a timeout or any non-zero exit counts as failure, and any
    // partial output is dropped.
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}

// The value of attribute `name` in an XML element line, entities left as they are.
std::optional<std::string> Attribute(const std::string& line, const std::string& name) {
    // The leading space keeps a lookup of name from matching the tail of showname. The value ends
    // at the next double quote, so entities such as &quot; come back undecoded.
    const std::string key = " " + name + "=\"";
    const auto at = line.find(key);
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + key.size();
    const auto end = line.find('"', start);
    if (end == std::string::npos) return std::nullopt;
    return line.substr(start, end - start);
}

}  // namespace

// Succeeds only when tshark is found on the fixed PATH and -v exits with zero.
bool TsharkAvailable() { return Run("-v").has_value(); }

std::optional<std::vector<TsharkFrame>> TsharkFields(const std::filesystem::path& capture,
                                                     std::span<const std::string> fields) {
    // occurrence=f keeps only the first value of a repeated field, and separator=/t puts a tab
    // between the -e columns, in the order of fields.
    std::string arguments = "-r " + Quoted(capture.string()) + " -T fields -E separator=/t -E occurrence=f";
    for (const auto& f : fields) arguments += " -e " + f;
    const auto output = Run(arguments);
    if (!output) return std::nullopt;
    std::vector<TsharkFrame> frames;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        TsharkFrame frame;
        std::size_t start = 0;
        // Columns are matched to fields by position. For fields {a, b} and the line "1\t", a gets
        // "1" and b is empty, so it is left out of the map. A line with fewer tabs than there are
        // fields stops early, and the later fields stay absent.
        for (const auto& f : fields) {
            const auto tab = line.find('\t', start);
            const std::string value =
                line.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
            if (!value.empty()) frame[f] = value;
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Each output line gives one frame, even when all of its fields are empty.
        frames.push_back(std::move(frame));
    }
    return frames;
}

std::optional<std::vector<TsharkFrame>> TsharkShownNames(const std::filesystem::path& capture,
                                                         std::span<const std::string> fields) {
    const auto output = Run("-r " + Quoted(capture.string()) + " -T pdml");
    if (!output) return std::nullopt;
    std::vector<TsharkFrame> frames;
    std::istringstream lines(*output);
    std::string line;
    while (std::getline(lines, line)) {
        // Each <packet> line starts a new frame. The frames.empty() check skips any field line
        // that comes before the first packet.
        if (line.find("<packet>") != std::string::npos) {
            frames.emplace_back();
            continue;
        }
        if (frames.empty() || line.find("<field ") == std::string::npos) continue;
        const auto name = Attribute(line, "name");
        // Only the listed names are kept. emplace never overwrites, so the first occurrence of a
        // name in the packet wins, nested fields included.
        if (!name || std::find(fields.begin(), fields.end(), *name) == fields.end()) continue;
        const auto shown = Attribute(line, "showname");
        if (shown) frames.back().emplace(*name, *shown);
    }
    return frames;
}

// Keeps the text after the first ": " and cuts it at the last " (". For "URB Function:
// URB_FUNCTION_X (0x0009)" that gives URB_FUNCTION_X. Without a colon, the whole text is used.
std::string ShownValue(const std::string& showname) {
    const auto colon = showname.find(": ");
    std::string value = colon == std::string::npos ? showname : showname.substr(colon + 2);
    const auto paren = value.rfind(" (");
    if (paren != std::string::npos) value.resize(paren);
    return value;
}

std::optional<unsigned long long> TsharkNumber(const TsharkFrame& frame, const std::string& field) {
    const auto it = frame.find(field);
    if (it == frame.end() || it->second.empty()) return std::nullopt;
    try {
        std::size_t used = 0;
        // Base 0 lets stoull read 0x hex, leading-zero octal and decimal. used must cover the
        // whole text, so "31 bytes" is refused. stoull throws when there are no digits or the
        // value is out of range, and the catch turns that into nullopt.
        const unsigned long long value = std::stoull(it->second, &used, 0);
        if (used != it->second.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace tenrec::pcap::testing
