#pragma once
// Internal: a device object served as a control device over devio. One socket
// connection is one handle: opening it sends IRP_MJ_CREATE (with a FILE_OBJECT
// of its own), each request IRP_MJ_DEVICE_CONTROL built as the I/O manager
// builds it for the code's transfer method, and hanging up IRP_MJ_CLEANUP then
// IRP_MJ_CLOSE. Each open handle holds a reference on the device object.

#include <filesystem>
#include <memory>

#include "platform/kernel/device_object.h"

namespace tenrec::devio {
class Server;
}

namespace tenrec::kernel {

class ControlPublication {
public:
    /// Serves `device` at `socketPath`. nullptr, with `status` set, when the socket cannot be
    /// created (STATUS_OBJECT_NAME_COLLISION when the path exists).
    [[nodiscard]] static std::unique_ptr<ControlPublication> Create(PDEVICE_OBJECT device,
                                                                    const std::filesystem::path& socketPath,
                                                                    NTSTATUS& status);
    /// Refuses new handles, closes the open ones (cleanup and close requests reach the
    /// device) and removes the socket. Called without the object database lock.
    ~ControlPublication();
    ControlPublication(const ControlPublication&) = delete;
    ControlPublication& operator=(const ControlPublication&) = delete;

    struct State;

private:
    ControlPublication() = default;
    std::shared_ptr<State> m_state;
    std::unique_ptr<devio::Server> m_server;
};

}  // namespace tenrec::kernel
