/*
 * Chooses and prepares the per-user directory where control sockets appear. It creates the
 * directory private, or checks an existing one for type, owner and mode. It refuses the directory
 * when another usbsim's control socket still answers. It then deletes links and dead sockets with
 * usbsim's names. Liveness is tested by trying to connect to each socket.
 */
#include "usbsim/device_directory.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tenrec::usbsim {

namespace fs = std::filesystem;

namespace {

// Matches a prefix followed by at least one digit and only digits: prefix + "12" matches, while
// the bare prefix or prefix + "1a" do not.
bool NameIsOurs(std::string_view name) {
    for (const std::string_view prefix : {std::string_view("VAVARUZOD"), std::string_view("ZEBFILTERUSB")}) {
        if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
            name.find_first_not_of("0123456789", prefix.size()) == std::string_view::npos) {
            return true;
        }
    }
    return name == kControlSocketName;
}

// True when something accepts connections at `path`.
bool SocketIsLive(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // A path too long for sun_path, terminator included, is reported as not live.
    if (text.size() >= sizeof address.sun_path) {
        ::close(fd);
        return false;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    // A refused connection or a missing file counts as not live.
    const bool live = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return live;
}

}  // namespace

fs::path DefaultDeviceDirectory() {
    if (const char* explicitDir = std::getenv("TENREC_DEVICE_DIR");
        explicitDir != nullptr && *explicitDir != 0) {
        return explicitDir;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0) {
        return fs::path(runtime) / "tenrec" / "devices";
    }
    return fs::path("/tmp") / ("tenrec-" + std::to_string(::getuid())) / "devices";
}

bool PrepareDeviceDirectory(const fs::path& directory, std::string& error) {
    std::error_code ec;
    if (!fs::exists(directory, ec)) {
        // Parents get the default mode; only the last component is created with 0700.
        fs::create_directories(directory.parent_path(), ec);
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create the device directory " + directory.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat info {};
    // lstat does not follow links, so a symlink in place of the directory is rejected.
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "the device directory " + directory.string() + " is not a directory";
        return false;
    }
    if (info.st_uid != ::getuid()) {
        error = "the device directory " + directory.string() +
                " belongs to another user; choose another with --device-dir";
        return false;
    }
    // Narrows permissions only when group or other bits are set.
    if ((info.st_mode & 077) != 0 && ::chmod(directory.c_str(), 0700) != 0) {
        error =
            "cannot make the device directory " + directory.string() + " private: " + std::strerror(errno);
        return false;
    }
    const fs::path control = directory / kControlSocketName;
    // Checked before the cleanup below, so a running instance's sockets are never deleted.
    if (SocketIsLive(control)) {
        error = "another usbsim is serving " + directory.string() + " (its control socket answers)";
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (!NameIsOurs(name)) continue;
        const fs::file_status status = entry.symlink_status(ec);
        // Removes only links and sockets that refuse connections; live sockets and regular files
        // with our names stay, and iteration errors are ignored.
        if (fs::is_symlink(status) || (fs::is_socket(status) && !SocketIsLive(entry.path()))) {
            fs::remove(entry.path(), ec);
        }
    }
    return true;
}

}  // namespace tenrec::usbsim
