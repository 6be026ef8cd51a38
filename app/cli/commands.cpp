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

std::span<const Command> AllCommands() noexcept {
    static constexpr std::array kCommands{
        Command{"info", "FILE.ZBu [--json]",
                "show the header fields, the valid records and what the analysis lists", &RunInfo},
        Command{"index", "FILE.ZBu [--dump]",
                "analyse a capture as opening it does; --dump prints every listed row", &RunIndex},
        Command{"detail", "FILE.ZBu --row N [--json]",
                "show what the information panes show for listed row N after opening the capture", &RunDetail},
        Command{"dump", "FILE.ZBu --row N --urb|--data [--text] -o OUT",
                "save the URB or transfer-data dump of listed row N as bytes or as the text dump", &RunDump},
        Command{"search", "FILE.ZBu --kind K [--from ROW] [--up] [--count N] [criteria] [--json]",
                "run a search or jump of the window from a selected row and print the row it selects", &RunSearch},
        Command{"export-csv", "FILE.ZBu -o OUT.csv [--clock]",
                "write the packet information CSV of the packets the capture lists", &RunExportCsv},
        Command{"export-cdb", "FILE.ZBu -o OUT.csv [--sense|--no-sense] [--clock]",
                "write the CDB log CSV of a Bulk-Only mass-storage capture", &RunExportCdb},
        Command{"export-pcap", "FILE.ZBu -o OUT.pcap [--utc]",
                "write the packets the capture lists as a USBPcap pcap file (link type 249)", &RunExportPcap},
        Command{"import-pcap", "IN.pcap|IN.pcapng[.gz] -o OUT.ZBu [--device BUS.ADDR]",
                "import a USBPcap or Linux usbmon capture (one device) as a capture data file", &RunImportPcap},
        Command{"devices", "[--json]",
                "list the control devices with their identity, identifiers, texts and monitor state", &RunDevices},
        Command{"capture",
                "--device N [--mode driver|app] [--free-run] [--buffer-mb MB] [--data-log-size BYTES] "
                "[--trigger FILE] [--duration SECONDS] -o FILE.ZBu",
                "take a capture from control device N as the monitoring command does and save it", &RunCapture},
        Command{"end-boot-log", "--device N -o FILE.ZBu",
                "end logging from the connection of device N and save its log", &RunEndBootLog},
        Command{"demo", "-o OUT.ZBu", "write a small demo capture", &RunDemo},
    };
    return kCommands;
}

}  // namespace tenrec::cli
