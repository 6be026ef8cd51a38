#include "app/cli/end_boot_log_command.h"

#include <optional>
#include <ostream>
#include <string_view>

#include "app/cli/capture_console.h"
#include "app/cli/capture_steps.h"
#include "app/cli/command_line.h"
#include "app/document/capture_file_header.h"
#include "app/document/capture_info.h"
#include "app/document/settings_record.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_run.h"
#include "app/engine/run_messages.h"
#include "protocol/control_codes.h"

namespace tenrec::cli {

const Command kEndBootLogCommand{"end-boot-log", "--device N -o FILE.ZBu",
                                 "end logging from the connection of device N and save its log",
                                 &RunEndBootLog};

int RunEndBootLog(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
    struct {
        std::optional<int> device;
        std::string outPath;
    } parsed;
    CommandLine cli(kEndBootLogCommand);
    AddDeviceOption(cli.Parser(), parsed.device);
    AddOutputOption(cli.Parser(), parsed.outPath);
    cli.KeepLastValues();
    if (const auto exit = cli.Parse(args, out, err)) return *exit;
    // The device's log is ended, and read out of the driver, only into a file that can be written.
    if (const auto refused = OutputProblem(parsed.outPath, {})) {
        err << "end-boot-log: " << *refused << '\n';
        return kExitError;
    }
    ConsoleSink sink(err);
    const std::string path = engine::ControlDevicePath(*parsed.device);

    // The device must be logging from its connection, as the list of such devices shows it.
    protocol::MonitorStatus status{};
    {
        const win32::FileHandle device = engine::OpenControlDevice(path);
        if (!device) {
            sink.ShowMessage(engine::DeviceUnavailableMessage());
            return kExitError;
        }
        if (!engine::QueryMonitorStatus(device, status) || !engine::IsLoggingFromConnection(status)) {
            sink.Line("end-boot-log: device " + std::to_string(*parsed.device) +
                      " is not logging from its connection; nothing to end.");
            return kExitError;
        }
    }
    if ((status.wMonitorFlag & protocol::MONITOR_FLAG_BIT_REMOVE_DEVICE) != 0) {
        sink.Line(std::string(engine::kBootLogMaybeRemovedText));
    }

    document::MonitorSettings settings = document::DefaultMonitorSettings();
    engine::MonitorRun run(sink);
    if (!run.EndConnectionLogging(path, settings, status.dwMonitorBufSize)) return kExitError;
    document::CaptureInfo info;
    run.FillCaptureInfo(info);

    // The data limit the connection was logged with is not known here: the largest one is assumed.
    return SaveAndReport(run, parsed.outPath, info, document::MaxRecordSizeFor(1048576), false, sink);
}

}  // namespace tenrec::cli
