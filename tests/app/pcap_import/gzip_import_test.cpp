// gzip-compressed captures import as their plain copies do, recognised by their first bytes
// whatever their name; damaged or cut-short compressed data says so; a stopped import leaves
// no file behind.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/document/capture_file_header.h"
#include "app/pcap_import/pcap_import.h"
#include "tests/app/pcap_import/pcap_test_file.h"
#include "tests/app/pcap_import/shared_captures.h"

namespace tenrec::pcap_import::test {
namespace {

namespace fs = std::filesystem;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out) << path;
}

// A gzip-compressed copy of `in`, as the gzip tool writes it.
void GzipCopy(const fs::path& in, const fs::path& out) {
    const Bytes bytes = ReadAll(in);
    gzFile gz = gzopen(out.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
    ASSERT_EQ(gzclose(gz), Z_OK);
}

// The record stream of an imported capture data file (its header names the input file).
Bytes StreamOf(const fs::path& zbu) {
    Bytes bytes = ReadAll(zbu);
    if (bytes.size() < document::kCaptureHeaderSize) return {};
    return {bytes.begin() + document::kCaptureHeaderSize, bytes.end()};
}

// A usbmon capture of `transfers` bulk IN transfers with data that does not compress to nothing.
void WriteUsbmonCapture(const fs::path& path, std::uint32_t transfers) {
    PcapFile f(189);
    std::uint64_t t = 1600000000000000;
    std::uint32_t seed = 12345;
    for (std::uint32_t i = 1; i <= transfers; ++i) {
        UsbmonPacket submit;
        submit.id = i;
        submit.type = 'S';
        submit.length = 64;
        submit.status = -115;
        UsbmonPacket complete = submit;
        complete.type = 'C';
        complete.status = 0;
        complete.data.resize(64);
        for (std::uint8_t& b : complete.data) {
            seed = seed * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(seed >> 24);
        }
        t += 100;
        f.Packet(submit.Build(false), t);
        t += 100;
        f.Packet(complete.Build(false), t);
    }
    f.Write(path);
}

std::string CapturesDir() { return TENREC_SHARED_CAPTURES_DIR; }

TEST(GzipImport, RealCapturesImportAsTheirPlainCopiesWhateverTheName) {
    const CaptureLookup captures = LookUpSharedCaptures(CapturesDir());
    if (captures.access == CaptureAccess::FolderAbsent) GTEST_SKIP() << captures.problem;
    ASSERT_EQ(captures.access, CaptureAccess::Readable) << captures.problem;
    int compared = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(CapturesDir())) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".pcap") && !name.ends_with(".pcapng")) continue;
        SCOPED_TRACE(name);
        TempDir dir;
        const ImportResult plain = ImportPcap(entry.path(), dir / "plain.ZBu");
        ASSERT_TRUE(plain.ok) << plain.error;
        GzipCopy(entry.path(), dir / (name + ".gz"));
        // The first bytes decide, not the name: a compressed copy under a plain name imports too.
        fs::copy_file(dir / (name + ".gz"), dir / ("renamed-" + name));
        for (const std::string& input : std::vector<std::string>{name + ".gz", "renamed-" + name}) {
            SCOPED_TRACE(input);
            const ImportResult packed = ImportPcap(dir / input, dir / "packed.ZBu");
            ASSERT_TRUE(packed.ok) << packed.error;
            EXPECT_TRUE(packed.report.readError.empty()) << packed.report.readError;
            EXPECT_EQ(packed.report.packets, plain.report.packets);
            EXPECT_EQ(packed.report.devicePackets, plain.report.devicePackets);
            EXPECT_EQ(packed.report.imported, plain.report.imported);
            EXPECT_EQ(packed.report.identity, plain.report.identity);
            EXPECT_EQ(StreamOf(dir / "packed.ZBu"), StreamOf(dir / "plain.ZBu"));
        }
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

TEST(GzipImport, PlainCaptureNamedGzImports) {
    TempDir dir;
    WriteUsbmonCapture(dir / "in.pcap.gz", 3);
    const ImportResult result = ImportPcap(dir / "in.pcap.gz", dir / "out.ZBu");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.report.packets, 6u);
}

class DamagedGzip : public ::testing::Test {
protected:
    static constexpr std::uint32_t kTransfers = 2000;
    void SetUp() override {
        WriteUsbmonCapture(m_dir / "in.pcap", kTransfers);
        GzipCopy(m_dir / "in.pcap", m_dir / "in.pcap.gz");
        m_packed = ReadAll(m_dir / "in.pcap.gz");
        ASSERT_GT(m_packed.size(), 1000u);
    }
    ImportResult ImportChanged(const Bytes& bytes) {
        WriteAll(m_dir / "changed.pcap.gz", bytes);
        std::filesystem::remove(m_dir / "out.ZBu");
        return ImportPcap(m_dir / "changed.pcap.gz", m_dir / "out.ZBu");
    }

    TempDir m_dir;
    Bytes m_packed;
};

TEST_F(DamagedGzip, CutShortKeepsThePacketsBeforeTheCutAndSaysSo) {
    const ImportResult half = ImportChanged(
        Bytes(m_packed.begin(), m_packed.begin() + static_cast<std::ptrdiff_t>(m_packed.size() / 2)));
    ASSERT_TRUE(half.ok) << half.error;
    EXPECT_GT(half.report.packets, 0u);
    EXPECT_LT(half.report.packets, 2 * kTransfers);
    EXPECT_NE(half.report.readError.find("gzip-compressed file is cut short"), std::string::npos)
        << half.report.readError;

    // Cut before the first packet: nothing to import, and the reason is the cut.
    const ImportResult head = ImportChanged(Bytes(m_packed.begin(), m_packed.begin() + 12));
    EXPECT_FALSE(head.ok);
    EXPECT_NE(head.error.find("gzip-compressed file is cut short"), std::string::npos) << head.error;
    EXPECT_FALSE(fs::exists(m_dir / "out.ZBu"));
}

TEST_F(DamagedGzip, DamagedDataSaysSo) {
    // A wrong check value at the end: the packets read before zlib checked are kept (zlib
    // withholds the last piece it decompressed), the damage is reported.
    Bytes badCheck = m_packed;
    badCheck[badCheck.size() - 8] ^= 0xFF;
    const ImportResult check = ImportChanged(badCheck);
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_GT(check.report.packets, kTransfers);
    EXPECT_NE(check.report.readError.find("gzip-compressed data is damaged"), std::string::npos)
        << check.report.readError;

    // A block of the compressed data that is no block at all: nothing readable.
    Bytes badBlock = m_packed;
    badBlock[10] = 0xFF;  // the first block header: block type 3 does not exist
    const ImportResult block = ImportChanged(badBlock);
    EXPECT_FALSE(block.ok);
    EXPECT_NE(block.error.find("gzip-compressed data is damaged"), std::string::npos) << block.error;
    EXPECT_FALSE(fs::exists(m_dir / "out.ZBu"));
}

TEST(ImportStop, StoppedImportLeavesNoFileInEitherPass) {
    TempDir dir;
    // More packets than one progress step of the writing pass (65536).
    WriteUsbmonCapture(dir / "in.pcap", 40'000);
    GzipCopy(dir / "in.pcap", dir / "in.pcap.gz");

    for (const char* input : {"in.pcap", "in.pcap.gz"}) {
        const std::uint64_t storedSize = fs::file_size(dir / input);
        for (const bool inSurvey : {true, false}) {
            SCOPED_TRACE(std::string(input) + (inSurvey ? ", first pass" : ", writing pass"));
            std::atomic<bool> cancel{false};
            std::uint64_t lastDone = 0;
            ImportOptions options;
            options.cancel = &cancel;
            // The first pass counts bytes of the file as stored (compressed or not).
            options.surveyProgress = [&](std::uint64_t done, std::uint64_t total) {
                EXPECT_EQ(total, storedSize);
                EXPECT_LE(done, total);
                EXPECT_GE(done, lastDone);
                lastDone = done;
                if (inSurvey && done > 0) cancel = true;
            };
            options.progress = [&](std::uint64_t, std::uint64_t) {
                if (!inSurvey) cancel = true;
            };
            const ImportResult result = ImportPcap(dir / input, dir / "out.ZBu", options);
            EXPECT_FALSE(result.ok);
            EXPECT_TRUE(result.cancelled);
            EXPECT_FALSE(fs::exists(dir / "out.ZBu"));
        }
    }
}

}  // namespace
}  // namespace tenrec::pcap_import::test
