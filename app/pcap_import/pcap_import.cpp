/*
 * Runs the two-pass import. Survey reads the whole file through a UsbCaptureSource into a
 * DeviceSurvey and counts skipped packets, and ChooseDevice picks the address to import.
 * WriteRecords then reads the file again and feeds only that device's events to a
 * RecordSynthesizer, whose records go straight to a CaptureFileWriter. ImportPcap orders these
 * steps: it reserves the header before the records and writes it after them, with info built from
 * the survey. Each step returns false to stop, with its message already in result.error, set
 * directly or through the writer's failure callback.
 */
#include "app/pcap_import/pcap_import.h"

#include "app/document/data_file_save.h"
#include "app/pcap_import/imported_capture_info.h"
#include "platform/win32/system_messages.h"

namespace tenrec::pcap_import {
namespace {

// Progress is reported once per 65536 packets. The survey's counter is checked before its
// increment, so it also reports at packet 0.
constexpr std::uint64_t kProgressStep = 1u << 16;

[[nodiscard]] bool Cancelled(const ImportOptions& options) noexcept {
    // With a null pointer the import cannot be stopped. A relaxed load is enough because only the
    // flag itself is read.
    return options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed);
}

// Returns false so that a loop can leave with `return StopCancelled(result);`.
[[nodiscard]] bool StopCancelled(ImportResult& result) {
    result.cancelled = true;
    result.error = "the import was stopped";
    return false;
}

std::string SystemErrorText(std::uint32_t code) {
    const auto text = win32::SystemMessageText(code);
    // For example, code 5 with no system text gives "(Win32 error 5)".
    return (text ? *text + " " : std::string{}) + "(Win32 error " + std::to_string(code) + ")";
}

/// What failed, before the system's reason.
std::string FailedStep(document::WriteStep step, const std::string& output) {
    switch (step) {
        case document::WriteStep::Create:
            return "cannot create " + output + ":";
        case document::WriteStep::Write:
            return "writing " + output + " failed:";
        case document::WriteStep::Header:
            return "writing the header of " + output + " failed:";
        case document::WriteStep::Close:
            return "closing " + output + " failed:";
    }
    // Reached only for a step value outside the listed enumerators.
    return output + ":";
}

/// The import's failures as the one line of its result.
document::WriteFailureReport ImportMessages(const std::filesystem::path& output, std::string& error) {
    // The lambda copies the path but refers to `error`, so the ImportResult must outlive the
    // writer. ImportPcap keeps both within one call.
    return [output, &error](document::WriteStep step, std::uint32_t code) {
        error = FailedStep(step, output.string()) + " " + SystemErrorText(code);
    };
}

// Bus 1, device 5 reads "1.5".
std::string AddressText(DeviceAddress a) { return std::to_string(a.bus) + "." + std::to_string(a.device); }

// The first pass: every packet of the file into the survey, every skipped one counted.
bool Survey(const std::filesystem::path& input, const ImportOptions& options, DeviceSurvey& survey,
            ImportResult& result) {
    UsbCaptureSource source(input);
    if (!source.IsOpen()) {
        result.error = input.string() + ": " + source.ErrorText();
        return false;
    }
    ImportReport& report = result.report;
    report.format = source.Format();
    std::error_code sizeError;
    // The size is needed only for progress. The error_code overload does not throw; a failure is
    // kept in sizeError and then suppresses the survey callbacks.
    const std::uint64_t fileSize = options.surveyProgress ? std::filesystem::file_size(input, sizeError) : 0;
    UsbEvent event;
    for (;;) {
        if (Cancelled(options)) return StopCancelled(result);
        if (options.surveyProgress && report.packets % kProgressStep == 0 && !sizeError) {
            options.surveyProgress(source.FilePosition(), fileSize);
        }
        const SourceStatus status = source.Next(event);
        switch (status) {
            case SourceStatus::Event:
                ++report.packets;
                survey.Add(event);
                continue;
            case SourceStatus::Truncated:
                ++report.packets;
                ++report.truncatedPackets;
                continue;
            case SourceStatus::Unknown:
                ++report.packets;
                ++report.unknownPackets;
                continue;
            case SourceStatus::Error:
                // A read error ends the survey but is not fatal: the packets read so far still
                // count, and the text goes into the report.
                report.readError = source.ErrorText();
                break;
            case SourceStatus::End:
                break;
        }
        // Reached only by Error and End, since every other case continues.
        break;
    }
    report.cutPackets = source.CutPackets();
    return true;
}

bool ChooseDevice(const std::filesystem::path& input, const DeviceSurvey& survey,
                  const ImportOptions& options, ImportResult& result) {
    ImportReport& report = result.report;
    // Every surveyed device is listed before any choice, so the report names them even when the
    // requested address is absent.
    for (const auto& [address, device] : survey.Devices()) {
        report.devices.push_back({address, device.packets, device.vendorId, device.productId});
    }
    if (report.devices.empty()) {
        result.error = input.string() + ": no USB packet that can be imported";
        // A file that cannot be read to its end says why there was nothing.
        if (!report.readError.empty()) result.error += " (" + report.readError + ")";
        return false;
    }
    if (!options.device) {
        // Busiest() is dereferenced only after the list is known to hold a device.
        report.imported = *survey.Busiest();
        return true;
    }
    if (!survey.Devices().contains(*options.device)) {
        result.error = input.string() + ": no packets of device " + AddressText(*options.device);
        return false;
    }
    report.imported = *options.device;
    return true;
}

// The second pass: the packets of the chosen device as records into the output.
bool WriteRecords(const std::filesystem::path& input, const DeviceSummary& device,
                  const ImportOptions& options, document::CaptureFileWriter& writer, ImportResult& result) {
    ImportReport& report = result.report;
    // The survey's source ended with Survey, so the file is opened again and read from its start.
    UsbCaptureSource source(input);
    if (!source.IsOpen()) {
        result.error = input.string() + ": " + source.ErrorText();
        return false;
    }
    SynthesisOptions synthesis;
    synthesis.startTime = device.firstTime;
    synthesis.dataLimit = report.dataLimit;
    synthesis.device = &device;
    // Each record is appended as soon as it is made. A false from Append makes Add or Finish
    // return false.
    RecordSynthesizer synthesizer(
        synthesis, [&writer](std::span<const std::uint8_t> record) { return writer.Append(record); });

    UsbEvent event;
    std::uint64_t read = 0;
    bool ok = true;
    for (SourceStatus status = source.Next(event);
         ok && status != SourceStatus::End && status != SourceStatus::Error; status = source.Next(event)) {
        if (Cancelled(options)) return StopCancelled(result);
        // `read` counts every packet, skipped ones included, so it runs against report.packets
        // from the survey for the progress total.
        ++read;
        if (options.progress && read % kProgressStep == 0) options.progress(read, report.packets);
        if (status != SourceStatus::Event) continue;
        // Only the chosen address reaches the synthesizer; devicePackets counts those packets.
        if (DeviceAddress{event.bus, event.device} != report.imported) continue;
        ++report.devicePackets;
        ok = synthesizer.Add(event);
    }
    // Finish emits a control setup still held back for its data stage. It runs only if everything
    // before it succeeded.
    ok = ok && synthesizer.Finish();
    // A failed write has put its message into the result.
    if (!ok) return false;
    // A final total/total call, since the count seldom ends on a multiple of the step.
    if (options.progress) options.progress(report.packets, report.packets);
    report.records = synthesizer.Counts();
    return true;
}

}  // namespace

ImportResult ImportPcap(const std::filesystem::path& input, const std::filesystem::path& output,
                        const ImportOptions& options) {
    ImportResult result;
    DeviceSurvey survey;
    if (!Survey(input, options, survey, result) || !ChooseDevice(input, survey, options, result))
        return result;

    ImportReport& report = result.report;
    // `at` finds the entry: report.imported is either Busiest or an option that was checked
    // against the survey.
    const DeviceSummary& device = survey.Devices().at(report.imported);
    // For example, a device whose largest data is 1000 bytes gets 65536, the smallest limit.
    report.dataLimit = ImportDataLimit(device.largestData);

    // The header is written last, when the stream length is known.
    document::CaptureFileWriter writer(output, ImportMessages(output, result.error));
    // A failure of Create or ReserveHeader reaches result.error through the writer's callback.
    if (!writer.Create() || !writer.ReserveHeader()) return result;
    if (!WriteRecords(input, device, options, writer, result)) return result;
    document::CaptureInfo info = ImportedCaptureInfo(device, report.imported, input.filename().string(),
                                                     FormatName(report.format), report.dataLimit);
    report.identity = info.identity;
    report.streamLength = writer.StreamLength();
    if (!writer.CloseWithHeader(info)) return result;
    result.ok = true;
    return result;
}

}  // namespace tenrec::pcap_import
