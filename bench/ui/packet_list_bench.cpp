// The packet list widget on large captures, drawn under Qt's offscreen platform (set here
// unless QT_QPA_PLATFORM says otherwise). The captures are written once into a folder of the
// application's private temporary folder and removed at the end.
//
// Targets: on a ten-million-packet capture, painting one screen page (50 rows of 12 cells)
// under 16 ms and jumping to any row and painting it under 5 ms; opening a one-million-packet
// capture until row 0 is selected and painted under 1 s (the main frame's 500 ms timer before
// it selects row 0 comes on top and is not run here); anonymous resident memory after
// browsing and exporting under 150 MiB and the same for one and ten million packets; the live
// list at 100 000 records per second keeping the UI thread under 50 % busy.
//
// Memory left behind by the benchmarks before (heap the allocator keeps) shows in the resident
// figures; to compare one and ten million packets, run each memory benchmark in a process of
// its own: --benchmark_filter=BM_BrowseMemory_1M, then =BM_BrowseMemory_10M.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "app/document/tenrec_doc.h"
#include "app/export/packet_csv.h"
#include "app/packet_list/live_ring.h"
#include "app/ui/packet_list/packet_list_view.h"
#include "bench/ui/list_capture.h"
#include "platform/win32/temp_files.h"
#include "tests/support/opened_capture.h"
#include "tests/support/record_file_builder.h"

namespace {

using tenrec::document::CTenrecDoc;
using tenrec::ui::PacketListView;

constexpr std::uint32_t kMillion = 1'000'000;
constexpr std::uint32_t kTenMillion = 10'000'000;
constexpr int kPageRows = 50;
constexpr int kWidth = 1400;

/// Resident memory of the process from /proc/self/status ("RssAnon", "RssFile"), in MiB.
double ResidentMib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}

/// CPU time of the calling thread.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

/// The folder of the benchmark's captures, removed with the process.
class CaptureFolder {
public:
    CaptureFolder() {
        std::string base;
        if (!tenrec::win32::GetApplicationTempFolder(base)) return;
        std::string pattern = base + "ui-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) m_folder = pattern;
    }
    ~CaptureFolder() {
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    CaptureFolder(const CaptureFolder&) = delete;
    CaptureFolder& operator=(const CaptureFolder&) = delete;

    /// The capture of `packets` packets, written on first use; empty when it cannot be.
    std::filesystem::path Capture(std::uint32_t packets) {
        if (m_folder.empty()) return {};
        const auto path = m_folder / ("list-" + std::to_string(packets) + ".ZBu");
        if (!std::filesystem::exists(path) && !tenrec::bench::WriteListCapture(path, packets)) return {};
        return path;
    }
    /// A fresh folder for one document's working files.
    std::filesystem::path DocumentFolder(const std::string& name) {
        const auto folder = m_folder / name;
        std::filesystem::create_directories(folder);
        return folder;
    }

private:
    std::filesystem::path m_folder;
};

CaptureFolder& Folder() {
    static CaptureFolder folder;
    return folder;
}

/// A capture opened as the document (without a working copy) and shown in a list one screen
/// page high, its analysis done and its rows listed.
struct ShownList {
    tenrec::test_support::QuietSink sink;
    std::unique_ptr<CTenrecDoc> doc;
    std::unique_ptr<PacketListView> view;
    QImage page;

    explicit ShownList(const std::filesystem::path& capture, const std::string& name) {
        doc = std::make_unique<CTenrecDoc>(sink, Folder().DocumentFolder(name));
        view = std::make_unique<PacketListView>(*doc);
        view->show();
        if (capture.empty()) return;
        doc->SetCapturedFile(capture);
        if (!doc->OpenCapturedFile()) return;  // the bench then finds no rows and says so
        doc->StopWorkerThreads();
        ShowFirstRow();
    }
    ~ShownList() {
        view.reset();
        doc.reset();
    }
    ShownList(const ShownList&) = delete;
    ShownList& operator=(const ShownList&) = delete;

    /// What the frame does once the analysis is done: the view reset, the list's next tick,
    /// row 0 selected.
    bool ShowFirstRow() {
        view->InitialUpdate();
        view->RefreshTick();
        const bool selected = view->SelectRow(0);
        SizeToPage();
        Paint();
        return selected;
    }
    void SizeToPage() {
        const int frame = view->height() - view->viewport()->height();
        view->resize(kWidth, frame + kPageRows * view->RowHeight());
        QCoreApplication::processEvents();
        if (page.size() != view->viewport()->size()) {
            page = QImage(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        }
    }
    void Paint() { view->viewport()->render(&page); }
};

double g_rssAnonBeforeTenMillionMib = 0;

/// The ten-million list shared by the benchmarks; main closes it while Qt is still there.
std::unique_ptr<ShownList>& TenMillionSlot() {
    static std::unique_ptr<ShownList> list;
    return list;
}

ShownList& TenMillionList() {
    std::unique_ptr<ShownList>& list = TenMillionSlot();
    if (!list) {
        const std::filesystem::path capture = Folder().Capture(kTenMillion);
        g_rssAnonBeforeTenMillionMib = ResidentMib("RssAnon");
        list = std::make_unique<ShownList>(capture, "ten-million");
    }
    return *list;
}

bool Ready(benchmark::State& state, const ShownList& list, std::uint32_t rows) {
    if (list.view->ItemCount() == rows) return true;
    state.SkipWithError("the capture could not be written or opened");
    return false;
}

/// Opening as the user does (working copy, analysis) until row 0 is selected and painted.
void BM_OpenUntilRow0Painted_1M(benchmark::State& state) {
    const std::filesystem::path capture = Folder().Capture(kMillion);
    ShownList list({}, "open-million");
    double analysisMs = 0;
    double listMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!list.doc->OpenDocument(capture)) {
            state.SkipWithError("cannot open the capture");
            break;
        }
        list.doc->StopWorkerThreads();
        const auto analysed = std::chrono::steady_clock::now();
        if (!list.ShowFirstRow() || list.view->ItemCount() != kMillion) {
            state.SkipWithError("row 0 not selected");
            break;
        }
        const auto shown = std::chrono::steady_clock::now();
        analysisMs += std::chrono::duration<double, std::milli>(analysed - start).count();
        listMs += std::chrono::duration<double, std::milli>(shown - analysed).count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["open_and_analysis_ms"] = n > 0 ? analysisMs / n : 0;
    state.counters["list_ms"] = n > 0 ? listMs / n : 0;
}
BENCHMARK(BM_OpenUntilRow0Painted_1M)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

/// Resident memory after paging through the list, jumping about and sweeping down it.
void Browse(ShownList& list, std::uint32_t rows) {
    std::mt19937 random(3);
    std::uniform_int_distribution<std::uint32_t> row(0, rows - 1);
    for (int i = 0; i < 500; ++i) {
        list.view->SelectRow(row(random));
        list.Paint();
    }
    QScrollBar* bar = list.view->verticalScrollBar();
    const int step = std::max(bar->maximum() / 1000, 1);
    for (int value = 0; value <= bar->maximum(); value += step) {
        bar->setValue(value);
        list.Paint();
    }
    QCoreApplication::processEvents();
}

/// The packet CSV of every listed row, as the window's export writes it; the file is removed
/// again. False when it could not be written.
bool Export(ShownList& list, const std::string& name) {
    const std::filesystem::path path = Folder().DocumentFolder(name) / "packets.csv";
    const tenrec::exporting::ExportResult result =
        tenrec::exporting::ExportPacketCsv(*list.doc, path, list.view->TimeMode());
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return result.status == tenrec::exporting::ExportResult::Status::Written && result.lines > 0;
}

void BrowseMemory(benchmark::State& state, std::uint32_t packets, const char* name) {
    const std::filesystem::path capture = Folder().Capture(packets);
    for (auto _ : state) {
        state.counters["RssAnon_before_MiB"] = ResidentMib("RssAnon");
        ShownList list(capture, name);
        if (list.view->ItemCount() != packets) {
            state.SkipWithError("the capture could not be written or opened");
            break;
        }
        Browse(list, packets);
        state.counters["RssAnon_browsed_MiB"] = ResidentMib("RssAnon");
        if (!Export(list, name)) {
            state.SkipWithError("the export could not be written");
            break;
        }
        state.counters["RssAnon_MiB"] = ResidentMib("RssAnon");
        state.counters["RssFile_MiB"] = ResidentMib("RssFile");
    }
}

void BM_BrowseMemory_1M(benchmark::State& state) { BrowseMemory(state, kMillion, "browse-million"); }
BENCHMARK(BM_BrowseMemory_1M)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PaintPage_10M(benchmark::State& state) {
    ShownList& list = TenMillionList();
    if (!Ready(state, list, kTenMillion)) return;
    std::mt19937 random(1);
    std::uniform_int_distribution<int> top(0, list.view->verticalScrollBar()->maximum());
    for (auto _ : state) {
        state.PauseTiming();
        list.view->verticalScrollBar()->setValue(top(random));
        list.view->RedrawRows();  // rows formatted afresh, as on a page not drawn before
        state.ResumeTiming();
        list.Paint();
    }
    state.counters["rows"] = kPageRows;
    state.counters["cells"] = kPageRows * 12;
}
BENCHMARK(BM_PaintPage_10M)->Unit(benchmark::kMillisecond);

void BM_RepaintPage_10M(benchmark::State& state) {
    ShownList& list = TenMillionList();
    if (!Ready(state, list, kTenMillion)) return;
    list.view->verticalScrollBar()->setValue(kTenMillion / 2);
    list.Paint();
    for (auto _ : state) list.Paint();  // rows from the cache
}
BENCHMARK(BM_RepaintPage_10M)->Unit(benchmark::kMillisecond);

void BM_JumpAndPaint_10M(benchmark::State& state) {
    ShownList& list = TenMillionList();
    if (!Ready(state, list, kTenMillion)) return;
    std::mt19937 random(2);
    std::uniform_int_distribution<std::uint32_t> row(0, kTenMillion - 1);
    for (auto _ : state) {
        const std::uint32_t target = row(random);
        if (!list.view->SelectRow(target)) {
            state.SkipWithError("row not selected");
            break;
        }
        list.Paint();
        state.PauseTiming();
        QCoreApplication::processEvents();  // the window's own repaint of the jump
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JumpAndPaint_10M)->Unit(benchmark::kMillisecond);

void BM_BrowseMemory_10M(benchmark::State& state) {
    // The shared ten-million list, browsed; its memory is what stays while it is open.
    ShownList& list = TenMillionList();
    if (!Ready(state, list, kTenMillion)) return;
    for (auto _ : state) {
        Browse(list, kTenMillion);
        state.counters["RssAnon_before_MiB"] = g_rssAnonBeforeTenMillionMib;
        state.counters["RssAnon_browsed_MiB"] = ResidentMib("RssAnon");
        if (!Export(list, "export-ten-million")) {
            state.SkipWithError("the export could not be written");
            break;
        }
        state.counters["RssAnon_MiB"] = ResidentMib("RssAnon");
        state.counters["RssFile_MiB"] = ResidentMib("RssFile");
    }
}
BENCHMARK(BM_BrowseMemory_10M)->Unit(benchmark::kMillisecond)->Iterations(1);

/// One 100 ms tick of the live list while 10 000 records arrive per tick: the tick with the
/// ring snapshot and the repaint it asks for. ui_busy_percent is that work per 100 ms.
void BM_LiveTick_100kPerSecond(benchmark::State& state) {
    ShownList list({}, "live");
    auto ring = std::make_unique<tenrec::packet_list::LiveRing>();
    const auto bytes = tenrec::test_support::CompletionRecord(1, tenrec::test_support::PlainUrb(128),
                                                              tenrec::test_support::CountingBytes(64));
    const auto record = *tenrec::decode::RecordView::FromBytes(bytes);
    std::atomic<bool>& monitoring = list.doc->Flags().monitoringRunning;
    monitoring = true;
    list.view->SetLiveRing(ring.get());
    list.view->InitialUpdate();
    list.SizeToPage();
    double busyMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 10'000; ++i)
            static_cast<void>(tenrec::packet_list::AddLiveSummary(*ring, monitoring, record, {}));
        state.ResumeTiming();
        const double before = ThreadCpuMs();
        list.view->RefreshTick();
        list.Paint();
        busyMs += ThreadCpuMs() - before;
    }
    monitoring = false;
    list.view->SetLiveRing(nullptr);
    const auto ticks = static_cast<double>(state.iterations());
    state.counters["ui_busy_percent"] = ticks > 0 ? busyMs / ticks / 100.0 * 100.0 : 0;
}
BENCHMARK(BM_LiveTick_100kPerSecond)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Drawn without a display unless the caller chose a platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TenMillionSlot().reset();
    return 0;
}
