/*
 * Serves and sends usbsim's text commands over the control socket. A client joins the command's
 * words with newlines in one request. The server's control callback checks the request code,
 * splits the input back into words, and runs the command on the Host through RunCommand. The
 * answer text is returned as the reply output, cut to the length the caller allowed.
 * DescribeDevice formats one device for both the list answer and the plug answer.
 */
#include "usbsim/control_socket.h"

#include <cstring>

#include "platform/kernel/pool.h"
#include "usbsim/device_directory.h"

namespace tenrec::usbsim {

namespace {

// Each newline ends a word, so two newlines in a row give an empty word. That empty word then
// counts toward the exact word counts that RunCommand checks.
std::vector<std::string> SplitWords(const std::vector<std::uint8_t>& input) {
    std::vector<std::string> words;
    std::string word;
    for (const std::uint8_t byte : input) {
        if (byte == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(byte));
        }
    }
    // Keeps a last word that has no trailing newline; input that ends in a newline adds nothing
    // more.
    if (!word.empty()) words.push_back(word);
    return words;
}

std::optional<int> DeviceId(const std::string& text) {
    const auto number = ParseNumber(text);
    // The upper bound keeps the value well inside int before the cast; "1000001" or an unparsable
    // text gives nullopt.
    if (!number || *number > 1000000) return std::nullopt;
    return static_cast<int>(*number);
}

}  // namespace

std::string DescribeDevice(const DeviceInfo& info, const std::filesystem::path& directory, bool json) {
    const std::string control =
        info.controlNumber < 0 ? "" : "VAVARUZOD" + std::to_string(info.controlNumber);
    if (!json) {
        return "device " + std::to_string(info.id) + " " + info.kind + " " +
               (control.empty() ? "-" : control) + " " + info.state;
    }
    // The JSON path is the device directory joined with the control name; RunCommand passes an
    // empty directory, which leaves just the name.
    std::string path = control.empty() ? "" : (directory / control).string();
    std::string escaped;
    for (const char c : path) {
        // Only the path is escaped here, with a backslash before each quote or backslash.
        if (c == '"' || c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return "{\"id\":" + std::to_string(info.id) + ",\"kind\":\"" + info.kind +
           "\",\"control\":" + std::to_string(info.controlNumber) + ",\"path\":\"" + escaped +
           "\",\"state\":\"" + info.state + "\"}";
}

std::string RunCommand(Host& host, const std::vector<std::string>& words) {
    std::string error;
    // Each branch below matches the verb and an exact word count, so "list x" falls through to the
    // usage text.
    if (words.empty()) return "error: no command";
    const std::string& verb = words[0];
    if (verb == "list" && words.size() == 1) {
        std::string answer = "ok\n";
        // List answers use the one-line text form, one device per line after "ok".
        for (const DeviceInfo& info : host.List()) answer += DescribeDevice(info, {}, false) + "\n";
        return answer;
    }
    if (verb == "plug" && words.size() == 2) {
        const auto options = ParsePlugOptions(words[1], error);
        if (!options) return "error: " + error;
        const auto info = host.Plug(*options, error);
        if (!info) return "error: " + error;
        return "ok\n" + DescribeDevice(*info, {}, false) + "\n";
    }
    if ((verb == "unplug" || verb == "surprise-remove") && words.size() == 2) {
        const auto id = DeviceId(words[1]);
        if (!id) return "error: not a device id: " + words[1];
        // Both verbs share this path; only "surprise-remove" sets the surprise flag passed to
        // Host::Unplug.
        if (!host.Unplug(*id, verb == "surprise-remove", error)) return "error: " + error;
        return "ok\n";
    }
    if (verb == "workload" && words.size() == 3) {
        const auto id = DeviceId(words[1]);
        if (!id) return "error: not a device id: " + words[1];
        if (!host.Workload(*id, words[2], error)) return "error: " + error;
        return "ok\n";
    }
    if (verb == "pool" && words.size() == 1) {
        const kernel::NonPagedPoolStats pool = kernel::NonPagedPoolUsage();
        return "ok\nnonpaged in-use " + std::to_string(pool.inUse) + " peak " + std::to_string(pool.peak) +
               " limit " + std::to_string(pool.limit) + " refused " + std::to_string(pool.refused) + "\n";
    }
    return "error: unknown command; use plug KIND[:key=value,...] | unplug ID | surprise-remove ID | list | "
           "workload ID start|stop|rate=N|step=N | pool";
}

std::unique_ptr<devio::Server> ServeControlSocket(Host& host, const std::filesystem::path& directory,
                                                  std::string& error) {
    devio::DeviceCallbacks callbacks;
    // The callback holds `host` by reference, so the Host must outlive the returned server.
    callbacks.control = [&host](std::uint64_t, const devio::Request& request) {
        devio::Reply reply;
        if (request.code != kControlCommandCode) {
            // Any other request code is refused without running a command.
            reply.status = 0xC0000010;  // STATUS_INVALID_DEVICE_REQUEST
            return reply;
        }
        const std::string answer = RunCommand(host, SplitWords(request.input));
        reply.output.assign(answer.begin(), answer.end());
        // The answer is cut to the caller's outputLength, so a long list can arrive truncated.
        if (reply.output.size() > request.outputLength) reply.output.resize(request.outputLength);
        // Information reports the number of bytes actually returned.
        reply.information = static_cast<std::uint32_t>(reply.output.size());
        return reply;
    };
    int err = 0;
    auto server = devio::Serve(directory / kControlSocketName, std::move(callbacks), err);
    if (server == nullptr) error = "cannot serve the control socket: " + std::string(std::strerror(err));
    return server;
}

bool SendCommand(const std::filesystem::path& directory, const std::vector<std::string>& words,
                 std::string& answer, std::string& error) {
    int err = 0;
    auto client = devio::Client::Connect(directory / kControlSocketName, err);
    if (client == nullptr) {
        error = "no usbsim serves " + directory.string() + " (" + std::strerror(err) + ")";
        return false;
    }
    devio::Request request;
    request.code = kControlCommandCode;
    // Each word is followed by a newline, which SplitWords reverses: ["unplug","3"] becomes
    // "unplug\n3\n" and splits back to the same two words.
    for (const std::string& word : words) {
        request.input.insert(request.input.end(), word.begin(), word.end());
        request.input.push_back('\n');
    }
    // Allows answers up to 1 MiB; the server truncates anything longer.
    request.outputLength = kControlReplyLimit;
    devio::Reply reply;
    if (!client->Call(request, reply, err)) {
        error = "usbsim did not answer (" + std::string(std::strerror(err)) + ")";
        return false;
    }
    answer.assign(reply.output.begin(), reply.output.end());
    return true;
}

}  // namespace tenrec::usbsim
