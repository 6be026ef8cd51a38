// Exports that end early: the user's stop keeps what was written, a file that cannot be created
// always says why, and the window's end-of-export messages say how much the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "app/document/document_messages.h"
#include "app/export/cdb_log_csv.h"
#include "app/export/cdb_log_line.h"
#include "app/export/packet_csv.h"
#include "app/export_common/export_messages.h"
#include "platform/win32/error_codes.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::exporting {
namespace {

using document::testing::DocumentTest;
using document::testing::ReadFileBytes;

// More rows than one progress step (65536), so that a stop asked for at the second report
// finds lines already written.
constexpr std::uint32_t kRows = 70'000;
constexpr std::uint32_t kStopAt = 65'536;

class ExportStopTest : public DocumentTest {
protected:
    void OpenRows(document::CaptureInfo info = {}) {
        test_support::StreamBuilder s;
        const auto urb = test_support::PlainUrb(24);
        for (std::uint32_t i = 1; i <= kRows; ++i) s.Request(i, urb);
        OpenCapture(info, s.Bytes());
        ASSERT_EQ(m_doc->RowCount(), kRows);
    }

    // A hook that asks for the stop from inside the report of row kStopAt, as the window's
    // cancel button would between two rows.
    ProgressHook StopAtHook() {
        return {[](void* context, std::uint32_t done, std::uint32_t) {
                    if (done == kStopAt) static_cast<std::atomic<bool>*>(context)->store(true);
                },
                &m_cancel, &m_cancel};
    }

    std::atomic<bool> m_cancel{false};
};

std::size_t LineCount(const std::filesystem::path& path) {
    const auto bytes = ReadFileBytes(path);
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

TEST_F(ExportStopTest, StoppedPacketCsvKeepsTheLinesWrittenAndSaysSo) {
    OpenRows();
    const auto out = m_files.Path() / "out.csv";
    const ExportResult result = ExportPacketCsv(*m_doc, out, packet_list::TimeMode::Elapsed, StopAtHook());
    EXPECT_EQ(result.status, ExportResult::Status::Cancelled);
    EXPECT_EQ(result.lines, kStopAt);
    EXPECT_EQ(LineCount(out), kStopAt);

    const auto message = ExportEndMessage(result, out.string(), ExportUnit::Lines);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->text,
              "書き出しを中止しました.\r\n <" + out.string() + ">\r\n には 65536 行が書き出されています.");
}

TEST_F(ExportStopTest, StoppedCdbLogKeepsItsHeader) {
    document::CaptureInfo info;
    info.identity.interfaceClass = 0x08;
    info.identity.interfaceProtocol = 0x50;
    OpenRows(info);
    const auto out = m_files.Path() / "cdb.csv";
    const ExportResult result =
        ExportCdbLogCsv(*m_doc, out, packet_list::TimeMode::Elapsed, false, StopAtHook());
    EXPECT_EQ(result.status, ExportResult::Status::Cancelled);
    EXPECT_EQ(result.lines, 1u);  // no CBW among the rows: the header alone
    const auto bytes = ReadFileBytes(out);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), kCdbLogHeader);
}

TEST_F(ExportStopTest, StopBeforeTheFirstRowLeavesAnEmptyFile) {
    OpenRows();
    m_cancel = true;
    const auto out = m_files.Path() / "out.csv";
    const ExportResult result =
        ExportPacketCsv(*m_doc, out, packet_list::TimeMode::Elapsed, {nullptr, nullptr, &m_cancel});
    EXPECT_EQ(result.status, ExportResult::Status::Cancelled);
    EXPECT_EQ(result.lines, 0u);
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
}

TEST_F(ExportStopTest, EveryFailureToCreateHasAMessage) {
    OpenRows();
    // A folder in the file's place: not a missing folder, yet the user must hear of it.
    const ExportResult folder = ExportPacketCsv(*m_doc, m_files.Path(), packet_list::TimeMode::Elapsed);
    EXPECT_EQ(folder.status, ExportResult::Status::CreateFailed);
    ASSERT_TRUE(folder.message);
    EXPECT_EQ(
        folder.message->text.rfind("ファイルを作成できません.\r\n <" + m_files.Path().string() + ">\r\n", 0),
        0u)
        << folder.message->text;
    EXPECT_NE(folder.message->text.find("Win32 ErrorCode"), std::string::npos) << folder.message->text;
    EXPECT_EQ(ExportEndMessage(folder, m_files.Path().string(), ExportUnit::Lines), folder.message);

    const auto missing = m_files.Path() / "none" / "out.csv";
    const ExportResult notFound = ExportPacketCsv(*m_doc, missing, packet_list::TimeMode::Elapsed);
    EXPECT_EQ(notFound.message, document::FileNotFoundMessage(missing.string(), document::MessageIcon::None));
}

TEST(ExportEndMessageTest, WhatTheWindowShowsAtTheEnd) {
    using Status = ExportResult::Status;
    EXPECT_FALSE(ExportEndMessage({Status::Written, 10, std::nullopt}, "a.csv", ExportUnit::Lines));
    EXPECT_FALSE(ExportEndMessage({Status::NothingToList, 0, std::nullopt}, "a.csv", ExportUnit::Lines));
    EXPECT_FALSE(ExportEndMessage({Status::NotBulkOnly, 0, std::nullopt}, "a.csv", ExportUnit::Lines));

    // A write failure keeps the Win32 error box (its title too) and adds what the file holds.
    const document::UserMessage box = document::Win32ErrorCodeMessage(win32::ERROR_DISK_FULL);
    const auto failed = ExportEndMessage({Status::WriteFailed, 1234, box}, "a.pcap", ExportUnit::Packets);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->title, box.title);
    EXPECT_EQ(failed->text, box.text + "\n\n <a.pcap>\r\n には 1234 パケットが書き出されています.");

    const auto stopped =
        ExportEndMessage({Status::Cancelled, 7, std::nullopt}, "a.pcap", ExportUnit::Packets);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->icon, document::MessageIcon::Information);
    EXPECT_NE(stopped->text.find("7 パケット"), std::string::npos);
}

}  // namespace
}  // namespace tenrec::exporting
