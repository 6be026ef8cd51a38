// A finished capture is never thrown away because its file could not be written: a save that
// fails keeps what it took in a rescue file (or in memory when no file takes it), reads the
// driver no further than it can keep, and the next save of the same capture starts from there.

#include "app/engine/capture_save.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/document/capture_file_header.h"
#include "app/engine/device_scan.h"
#include "app/engine/monitor_obj.h"
#include "app/engine/ring_buffer.h"
#include "fake_control_device.h"
#include "tests/app/document/file_size_limit.h"

namespace tenrec::engine::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Saved files start with a header of this size and the stream follows it, so every stream offset
// in these tests skips it first.
constexpr std::uint64_t kHeader = document::kCaptureHeaderSize;

Bytes ReadBytes(const fs::path& path) {
    std::error_code ec;
    // A missing file yields size 0 through the error code instead of an exception, so a vanished
    // file reads as empty.
    const auto size = fs::file_size(path, ec);
    std::vector<std::uint8_t> bytes(ec ? 0 : static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Trims to what was actually read, in case the file shrank after its size was taken.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

/// The stream of a saved capture file.
Bytes StreamOf(const fs::path& path) {
    Bytes file = ReadBytes(path);
    // A file too short for a header has no stream; returning empty makes a later comparison fail
    // instead of reading out of range.
    if (file.size() < kHeader) return {};
    return {file.begin() + static_cast<std::ptrdiff_t>(kHeader), file.end()};
}

/// Bytes that tell every position apart.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    // The i / 251 term shifts the repeating i * 7 sequence: byte 0 is 0 but byte 256 is (1792 + 1)
    // & 0xFF = 1, so bytes copied from a wrong offset show up in a comparison.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so the lists compare equal whatever order the directory yields.
    std::sort(names.begin(), names.end());
    return names;
}

// A fresh temporary folder per test, removed with all its contents on destruction; copying is
// deleted so only one owner removes it.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "tenrec-rescue-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in the buffer in place, so pattern holds the created
        // folder's name afterwards.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        // Removal errors are ignored so cleanup never throws from the destructor.
        fs::remove_all(m_path, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    [[nodiscard]] fs::path operator/(std::string_view name) const { return m_path / std::string(name); }

private:
    fs::path m_path;
};

// Three full driver reads and a short one.
const Bytes kStored = Pattern(3 * protocol::kMaxReadChunk + 1000);

class CaptureSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Targets go to out and rescue files to rescue; tests that repoint m_rescue.folder see
        // what happens when that folder is unusable.
        fs::create_directories(m_folder / "out");
        fs::create_directories(m_folder / "rescue");
        m_rescue.folder = m_folder / "rescue";
    }

    /// A driver-monitor run on a fake device that stores kStored, stopped.
    void StartDriverCapture(std::function<void(std::size_t)> beforeRead = {}) {
        FakeDeviceAnswers answers;
        answers.stored = kStored;
        answers.beforeRead = std::move(beforeRead);
        // The fake serves kStored for device 0 and calls beforeRead before each read, which lets a
        // case change the file system in the middle of a save.
        ASSERT_TRUE(m_devices.Add(0, answers));
        m_monitor = std::make_unique<CMonitorObj>(ControlDevicePath(0), m_sink, m_target);
        ASSERT_FALSE(m_monitor->OpenFailed());
        // The capture must be stopped and held by the monitor before SaveCapture can read it from
        // the driver.
        ASSERT_TRUE(m_monitor->Stop());
        ASSERT_TRUE(m_monitor->HoldsCapture());
    }

    bool Save(const fs::path& path) {
        std::uint64_t length = 0;
        const bool saved = SaveCapture(path, m_monitor.get(), m_info, m_sink, length, m_rescue);
        // Every save, failed or not, must report the same stream length as the rescue record, so
        // both describe one capture.
        EXPECT_EQ(length, m_rescue.streamLength);
        return saved;
    }

    [[nodiscard]] std::string LastMessage() const {
        // Empty when nothing was reported, so a find on it fails cleanly.
        return m_sink.messages.empty() ? std::string() : m_sink.messages.back().text;
    }

    Folder m_folder;
    FakeControlDevices m_devices;
    RecordingSink m_sink;
    TargetDeviceInfo m_target;
    std::unique_ptr<CRingBuffer> m_ring;
    std::unique_ptr<CMonitorObj> m_monitor;
    document::CaptureInfo m_info;
    CaptureRescue m_rescue;
};

// One way to make the target unwritable: target builds the path inside the test folder, and
// beforeRead may act while the save runs.
struct LostTargetCase {
    std::string name;
    std::function<fs::path(const Folder&)> target;
    // Called before each driver read with the reads answered so far.
    std::function<void(const Folder&, std::size_t)> beforeRead;
};

class LostTarget : public CaptureSaveTest, public ::testing::WithParamInterface<LostTargetCase> {};

TEST_P(LostTarget, TheWholeCaptureGoesToARescueFileAndTheDriverIsReadOnce) {
    const LostTargetCase& c = GetParam();
    // Passes each read count on to the case, so FolderRemovedDuringTheSave can delete out after
    // two reads.
    StartDriverCapture([&](std::size_t reads) {
        if (c.beforeRead) c.beforeRead(m_folder, reads);
    });
    const fs::path target = c.target(m_folder);

    EXPECT_FALSE(Save(target));
    // Even with the target lost, the whole 1180648-byte capture is read, because the rescue file
    // can take all of it.
    EXPECT_EQ(m_devices.ReadPoint(0), kStored.size()) << "the driver was read to its end";
    ASSERT_FALSE(m_rescue.file.empty()) << ::testing::PrintToString(LastMessage());
    EXPECT_EQ(m_rescue.file.parent_path(), m_folder / "rescue");
    EXPECT_EQ(m_rescue.file.extension(), ".ZBu");
    EXPECT_EQ(m_rescue.stored, kStored.size());
    EXPECT_TRUE(m_rescue.held.empty());
    // Nothing is held in memory and nothing is lost: the rescue file alone carries the capture.
    EXPECT_EQ(m_rescue.lost, 0u);
    EXPECT_EQ(StreamOf(m_rescue.file), kStored);
    document::CaptureInfo reread;
    // The rescue file is itself a full capture file whose header reads back as accepted.
    EXPECT_EQ(document::ReadCaptureHeader(ReadBytes(m_rescue.file), reread), document::HeaderCheck::Accepted);
    EXPECT_NE(LastMessage().find("It is kept in " + m_rescue.file.string()), std::string::npos)
        << LastMessage();
    // The message names both the rescue file and the target that could not be written.
    EXPECT_NE(LastMessage().find(target.string()), std::string::npos) << LastMessage();

    // Saved again elsewhere: from the rescue file, without a read from the driver.
    const auto codes = m_devices.Codes(0).size();
    // Copied because a successful save clears m_rescue.file, yet the old file must still be
    // checked for removal.
    const fs::path rescueFile = m_rescue.file;
    ASSERT_TRUE(Save(m_folder / "again.ZBu")) << LastMessage();
    EXPECT_EQ(StreamOf(m_folder / "again.ZBu"), kStored);
    // An unchanged count of control codes shows the second save came from the rescue file without
    // asking the driver again.
    EXPECT_EQ(m_devices.Codes(0).size(), codes) << "nothing more was asked of the driver";
    EXPECT_FALSE(fs::exists(rescueFile)) << "a rescue file goes once the capture is saved";
    EXPECT_FALSE(m_rescue.Keeps());
}

// Three ways to lose the target: its folder never existed, its folder is removed after the second
// read, or it is /dev/full, where every write fails for lack of space.
INSTANTIATE_TEST_SUITE_P(
    Cases, LostTarget,
    ::testing::Values(
        LostTargetCase{"FolderMissing", [](const Folder& f) { return f / "no" / "such" / "x.ZBu"; }, {}},
        LostTargetCase{"FolderRemovedDuringTheSave", [](const Folder& f) { return f / "out" / "x.ZBu"; },
                       [](const Folder& f, std::size_t reads) {
                           // Once two reads are answered the out folder vanishes, so a write
                           // already under way there fails part way through.
                           if (reads == 2) fs::remove_all(f / "out");
                       }},
        LostTargetCase{"DeviceFull", [](const Folder&) { return fs::path("/dev/full"); }, {}}),
    [](const auto& param) { return param.param.name; });

TEST_F(CaptureSaveTest, AFullDiskKeepsWhatWasReadAndReadsTheDriverNoFurther) {
    StartDriverCapture();
    const fs::path target = m_folder / "out" / "x.ZBu";
    {
        // Room for the header and one read and a half: the second read cannot be written, in the
        // target or in a rescue file.
        const tenrec::testing::FileSizeLimit full(kHeader + protocol::kMaxReadChunk * 3 / 2);
        EXPECT_FALSE(Save(target));
    }
    EXPECT_FALSE(fs::exists(target));
    // Out is empty afterwards, so the partial file was not left beside the target.
    EXPECT_TRUE(NamesIn(m_folder / "out").empty()) << "nothing left beside the target";
    // Reading stops at the read that could not be written: 2 × 393216 = 786432, the second read
    // being held in memory.
    EXPECT_EQ(m_devices.ReadPoint(0), 2 * protocol::kMaxReadChunk) << "no read beyond what is kept";
    ASSERT_FALSE(m_rescue.file.empty());
    // Only the first read reached a file; the second is the one counted in held.
    EXPECT_EQ(m_rescue.stored, protocol::kMaxReadChunk);
    EXPECT_EQ(StreamOf(m_rescue.file), Bytes(kStored.begin(), kStored.begin() + protocol::kMaxReadChunk))
        << "the target's file became the rescue file";
    EXPECT_EQ(m_rescue.held.size(), protocol::kMaxReadChunk);
    const std::string message = LastMessage();
    EXPECT_NE(message.find("It is kept in " + m_rescue.file.string() + " (393216 of 1180648 stream bytes)"),
              std::string::npos)
        << message;
    EXPECT_NE(message.find("393216 stream bytes that no file could take are held in memory"),
              std::string::npos)
        << message;
    // kStored is 3 × 393216 + 1000 = 1180648 bytes, so after 786432 are taken, 394216 remain in
    // the driver.
    EXPECT_NE(message.find("394216 stream bytes have not been read yet"), std::string::npos) << message;

    // With room again the capture is saved whole: the rescue file, memory, then the driver's rest.
    ASSERT_TRUE(Save(target)) << LastMessage();
    // The joined stream equals kStored byte for byte, so nothing at the joins between file, memory
    // and driver was written twice or skipped.
    EXPECT_EQ(StreamOf(target), kStored);
    EXPECT_EQ(m_devices.ReadPoint(0), kStored.size());
    // Rescue files are removed once the capture is saved whole.
    EXPECT_EQ(NamesIn(m_folder / "rescue"), std::vector<std::string>{});
}

TEST_F(CaptureSaveTest, WithoutATemporaryFolderTheTargetsOwnFileIsTheRescue) {
    StartDriverCapture();
    // A folder that does not exist, so no rescue file can be made there.
    m_rescue.folder = m_folder / "gone";
    const fs::path target = m_folder / "out" / "x.ZBu";
    {
        const tenrec::testing::FileSizeLimit full(kHeader + protocol::kMaxReadChunk * 3 / 2);
        EXPECT_FALSE(Save(target));
    }
    ASSERT_FALSE(m_rescue.file.empty());
    // With no rescue folder, the partial file stays in out under a name other than the target's.
    EXPECT_EQ(m_rescue.file.parent_path(), m_folder / "out") << "beside the target, under its temporary name";
    EXPECT_EQ(m_rescue.stored, protocol::kMaxReadChunk);
    EXPECT_EQ(m_rescue.held.size(), protocol::kMaxReadChunk);
    EXPECT_FALSE(fs::exists(target));

    ASSERT_TRUE(Save(target)) << LastMessage();
    EXPECT_EQ(StreamOf(target), kStored);
    // After the good save only the target is left in out, so the partial file did not stay behind.
    EXPECT_EQ(NamesIn(m_folder / "out"), std::vector<std::string>{"x.ZBu"});
}

TEST_F(CaptureSaveTest, AFullDiskDuringARingSaveIsSavedWholeLater) {
    // A free-run ring that has wrapped: its stream runs from the write point round to it.
    const std::uint32_t capacity = 2u << 20;
    // 2u << 20 is 2097152 bytes, and the ring must report exactly that for the expected slice to
    // hold.
    m_ring = std::make_unique<CRingBuffer>(capacity, true, false);
    ASSERT_EQ(m_ring->Capacity(), capacity);
    // 2097152 + 699050 = 2796202 bytes are pushed in 64 KiB pieces, so the ring wraps and keeps
    // only the last 2097152.
    const Bytes pushed = Pattern(capacity + capacity / 3);
    for (std::size_t at = 0; at < pushed.size(); at += 65536) {
        ASSERT_TRUE(
            m_ring->Push(std::span(pushed).subspan(at, std::min<std::size_t>(65536, pushed.size() - at))));
    }
    FakeDeviceAnswers answers;
    ASSERT_TRUE(m_devices.Add(0, answers));
    m_monitor = std::make_unique<CMonitorObj>(ControlDevicePath(0), m_sink, m_target, m_ring.get());
    // The fake device stores nothing here, so the saved stream can only come from the ring.
    m_monitor->SetApplicationMode(true);
    const Bytes expected(pushed.end() - capacity, pushed.end());

    const fs::path target = m_folder / "out" / "ring.ZBu";
    {
        // Room for only half the ring, so the first save must stop part way.
        const tenrec::testing::FileSizeLimit full(kHeader + capacity / 2);
        EXPECT_FALSE(Save(target));
    }
    ASSERT_TRUE(m_rescue.Keeps());
    // Some bytes were taken before the failure, but fewer than the ring holds.
    EXPECT_LT(m_rescue.Taken(), capacity);
    ASSERT_TRUE(Save(target)) << LastMessage();
    // The later save joins what was kept with the rest of the ring and gives the same bytes as one
    // full save.
    EXPECT_EQ(StreamOf(target), expected);
}

TEST_F(CaptureSaveTest, AFreeRunRingIsSavedFromItsOldestByteAndOnlyWhatWasWritten) {
    // Before it comes round a ring holds only what was written from its start: the zeros after
    // it are no capture. Once round, the whole ring from the write point.
    const std::uint32_t capacity = 2u << 20;
    // 5000 bytes never wrap, exactly capacity fills the ring once, and capacity + 300000 wraps, so
    // the oldest 300000 are overwritten.
    for (const std::size_t written :
         {std::size_t{5000}, std::size_t{capacity}, std::size_t{capacity + 300000}}) {
        SCOPED_TRACE(written);
        m_ring = std::make_unique<CRingBuffer>(capacity, true, false);
        ASSERT_EQ(m_ring->Capacity(), capacity);
        const Bytes pushed = Pattern(written);
        for (std::size_t at = 0; at < pushed.size(); at += 65536) {
            ASSERT_TRUE(m_ring->Push(
                std::span(pushed).subspan(at, std::min<std::size_t>(65536, pushed.size() - at))));
        }
        FakeDeviceAnswers answers;
        // Each round gets a fresh device 0, monitor and rescue record, so no state from one round
        // reaches the next save.
        m_devices.Remove(0);
        ASSERT_TRUE(m_devices.Add(0, answers));
        m_monitor = std::make_unique<CMonitorObj>(ControlDevicePath(0), m_sink, m_target, m_ring.get());
        m_monitor->SetApplicationMode(true);
        m_rescue = {};
        m_rescue.folder = m_folder / "rescue";

        const fs::path target = m_folder / "out" / "ring.ZBu";
        ASSERT_TRUE(Save(target)) << LastMessage();
        // 5000 keeps 5000 and both other rounds keep 2097152: always the last bytes written, never
        // the zeros past the end of a ring that has not wrapped.
        const std::size_t kept = std::min<std::size_t>(written, capacity);
        EXPECT_EQ(m_rescue.streamLength, kept);
        EXPECT_EQ(StreamOf(target), Bytes(pushed.end() - static_cast<std::ptrdiff_t>(kept), pushed.end()));
        // The monitor is dropped before the next round replaces the ring it points at.
        m_monitor.reset();
    }
}

TEST_F(CaptureSaveTest, AnExistingTargetStaysAsItWasWhenTheSaveFails) {
    StartDriverCapture();
    const fs::path target = m_folder / "out" / "x.ZBu";
    const Bytes old = Pattern(100);
    {
        std::ofstream out(target, std::ios::binary);
        out.write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
    }
    {
        // Room for only 1000 stream bytes, far less than one driver read.
        const tenrec::testing::FileSizeLimit full(kHeader + 1000);
        EXPECT_FALSE(Save(target));
    }
    // The failed save wrote to another file, so the old 100 bytes are untouched.
    EXPECT_EQ(ReadBytes(target), old);
    // No partial file is left beside the old target.
    EXPECT_EQ(NamesIn(m_folder / "out"), std::vector<std::string>{"x.ZBu"});
}

}  // namespace
}  // namespace tenrec::engine::test
