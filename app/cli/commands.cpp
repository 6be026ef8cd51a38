/*
 * Lists the sub-commands in help order by putting each command's Command record, which is defined
 * beside that command's parser, into one static array whose span AllCommands returns.
 */
#include <array>

#include "app/cli/capture_command.h"
#include "app/cli/command.h"
#include "app/cli/demo_command.h"
#include "app/cli/detail_command.h"
#include "app/cli/devices_command.h"
#include "app/cli/dump_command.h"
#include "app/cli/end_boot_log_command.h"
#include "app/cli/export_cdb_command.h"
#include "app/cli/export_csv_command.h"
#include "app/cli/export_pcap_command.h"
#include "app/cli/import_pcap_command.h"
#include "app/cli/index_command.h"
#include "app/cli/info_command.h"
#include "app/cli/search_command.h"

namespace tenrec::cli {

// The array is a function-local static, so it is built on the first call and the returned span
// stays valid for the rest of the program. A command whose record is not placed here is never
// yielded by AllCommands.
std::span<const Command> AllCommands() noexcept {
    // Each command's text lives with its parser; this is only their order.
    static const std::array kCommands{
        kInfoCommand,      kIndexCommand,      kDetailCommand,     kDumpCommand,       kSearchCommand,
        kExportCsvCommand, kExportCdbCommand,  kExportPcapCommand, kImportPcapCommand, kDevicesCommand,
        kCaptureCommand,   kEndBootLogCommand, kDemoCommand,
    };
    return kCommands;
}

}  // namespace tenrec::cli
