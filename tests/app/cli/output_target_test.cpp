// Outputs never destroy inputs: every command that writes a file refuses a target that is the
// same file as one of its inputs (by any spelling or link), before anything is touched, and a
// command that replaces a whole file leaves an existing target as it was when it fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/command.h"
#include "app/cli/demo_command.h"
#include "tests/app/engine/fake_control_device.h"

namespace tenrec::cli {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string err;
};

// Stdout is discarded here; these tests judge only the exit status and stderr.
CliRun Cli(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunCli(args, out, err);
    return {status, err.str()};
}

std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::error_code ec;
    // A file that cannot be sized reads as empty, and resizing to gcount drops whatever the read
    // did not fill.
    const auto size = fs::file_size(path, ec);
    std::vector<std::uint8_t> bytes(ec ? 0 : static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

void WriteBytes(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // The file is truncated first, so it holds exactly these bytes afterwards.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

/// A fresh folder removed with everything in it.
class Folder {
public:
    Folder() {
        // mkdtemp fills in the XXXXXX of pattern in place, so pattern then names the folder it
        // created; on failure the constructor throws.
        std::string pattern = (fs::temp_directory_path() / "tenrec-out-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~Folder() {
        // The error_code overload keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    // Copying is deleted so that only one object ever removes the folder.
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    [[nodiscard]] fs::path operator/(std::string_view name) const { return m_path / std::string(name); }
    [[nodiscard]] const fs::path& Path() const noexcept { return m_path; }

private:
    fs::path m_path;
};

/// Names in `folder`, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    // directory_iterator's order is unspecified, so the names are sorted; the tests compare them
    // to prove nothing was left beside a target.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

/// How the target names the input.
struct Spelling {
    std::string name;
    std::function<fs::path(const fs::path& input)> target;
};

std::vector<Spelling> Spellings() {
    // Each entry turns the input's path into a target naming the same file. The two link entries
    // create their link on disk each time they are called.
    return {
        {"same path", [](const fs::path& in) { return in; }},
        {"other spelling", [](const fs::path& in) { return in.parent_path() / "." / in.filename(); }},
        {"symbolic link",
         [](const fs::path& in) {
             const fs::path link = in.parent_path() / ("link-" + in.filename().string());
             fs::create_symlink(in, link);
             return link;
         }},
        {"hard link",
         [](const fs::path& in) {
             const fs::path link = in.parent_path() / ("hard-" + in.filename().string());
             fs::create_hard_link(in, link);
             return link;
         }},
    };
}

class OutputTargetTest : public ::testing::Test {
protected:
    OutputTargetTest() {
        // Every test starts from a demo capture whose bytes are kept for later comparison.
        EXPECT_EQ(Cli({"demo", "-o", Capture().string()}).status, kExitOk);
        m_captureBytes = ReadBytes(Capture());
    }
    [[nodiscard]] fs::path Capture() const { return m_folder / "cap.ZBu"; }

    /// Runs `command INPUT -o TARGET` for every spelling of INPUT as the target; each is refused
    /// with exit 2 and a message naming both, and INPUT keeps its bytes.
    void ExpectRefusedOntoInput(const std::string& command, const fs::path& input) {
        const std::vector<std::uint8_t> before = ReadBytes(input);
        // A non-empty input makes the "keeps its bytes" check meaningful.
        ASSERT_FALSE(before.empty());
        for (const Spelling& spelling : Spellings()) {
            const fs::path target = spelling.target(input);
            const CliRun run = Cli({command, input.string(), "-o", target.string()});
            EXPECT_EQ(run.status, kExitFailed) << command << ", " << spelling.name << ": " << run.err;
            // The message must name the target as written, not the resolved input.
            EXPECT_NE(run.err.find("cannot write " + target.string() + ": it is the same file as"),
                      std::string::npos)
                << command << ", " << spelling.name << ": " << run.err;
            EXPECT_NE(run.err.find(input.string()), std::string::npos) << run.err;
            EXPECT_EQ(ReadBytes(input), before) << command << ", " << spelling.name;
            // A refused write through a symbolic link must leave the link in place, still pointing
            // at the input.
            if (fs::is_symlink(fs::symlink_status(target))) {
                EXPECT_TRUE(fs::equivalent(target, input)) << "the link itself stays";
            }
            // Both links are removed so the next command can create them again, since creating
            // over an existing link fails. The same-path and "." targets share the input's
            // filename and are kept; removing the hard link leaves the input intact.
            if (target.filename() != input.filename()) fs::remove(target);
        }
    }

    Folder m_folder;
    std::vector<std::uint8_t> m_captureBytes;
};

TEST_F(OutputTargetTest, ExportsRefuseTheirOwnCapture) {
    for (const std::string command : {"export-csv", "export-cdb", "export-pcap"}) {
        ExpectRefusedOntoInput(command, Capture());
    }
}

TEST_F(OutputTargetTest, ImportRefusesItsOwnPcap) {
    const fs::path pcap = m_folder / "cap.pcap";
    // A real pcap is exported first so that import-pcap has a valid input to refuse.
    ASSERT_EQ(Cli({"export-pcap", Capture().string(), "-o", pcap.string()}).status, kExitOk);
    ExpectRefusedOntoInput("import-pcap", pcap);
    // The pcap is still whole: it imports.
    EXPECT_EQ(Cli({"import-pcap", pcap.string(), "-o", (m_folder / "back.ZBu").string()}).status, kExitOk);
}

TEST_F(OutputTargetTest, AFailedImportLeavesAnExistingTargetAsItWas) {
    const fs::path notPcap = m_folder / "not.pcap";
    // 64 bytes of 0x41 are not a pcap, so the import fails with the existing capture as its
    // target.
    WriteBytes(notPcap, std::vector<std::uint8_t>(64, 0x41));
    const CliRun run = Cli({"import-pcap", notPcap.string(), "-o", Capture().string()});
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(ReadBytes(Capture()), m_captureBytes);
    // Only the two files made by the test remain, so the failed import left no partial file in the
    // folder.
    EXPECT_EQ(NamesIn(m_folder.Path()), (std::vector<std::string>{"cap.ZBu", "not.pcap"}));
}

TEST_F(OutputTargetTest, WholeFilesReplaceTheirTargetAndLeaveNothingBeside) {
    const fs::path pcap = m_folder / "cap.pcap";
    const fs::path imported = m_folder / "imported.ZBu";
    // Both targets already exist as 10-byte files; the larger sizes read after the runs show they
    // were replaced.
    WriteBytes(pcap, std::vector<std::uint8_t>(10, 1));
    WriteBytes(imported, std::vector<std::uint8_t>(10, 2));
    ASSERT_EQ(Cli({"export-pcap", Capture().string(), "-o", pcap.string()}).status, kExitOk);
    ASSERT_EQ(Cli({"import-pcap", pcap.string(), "-o", imported.string()}).status, kExitOk);
    ASSERT_EQ(Cli({"demo", "-o", Capture().string()}).status, kExitOk);
    EXPECT_GT(ReadBytes(pcap).size(), 10u);
    EXPECT_GT(ReadBytes(imported).size(), 10u);
    EXPECT_EQ(ReadBytes(Capture()), DemoCaptureBytes());
    // The folder holds just the three targets, so no temporary file was left beside any of them.
    EXPECT_EQ(NamesIn(m_folder.Path()), (std::vector<std::string>{"cap.ZBu", "cap.pcap", "imported.ZBu"}));
}

TEST_F(OutputTargetTest, AMissingFolderIsReportedWithItsPath) {
    const fs::path missing = m_folder / "no" / "such" / "out.ZBu";
    // Both commands must report the full missing path.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"demo", "-o", missing.string()},
             {"export-pcap", Capture().string(), "-o", missing.string()},
         }) {
        const CliRun run = Cli(args);
        EXPECT_EQ(run.status, kExitFailed) << args[0];
        EXPECT_NE(run.err.find(missing.string()), std::string::npos) << run.err;
    }
}

// capture and end-boot-log ask whether their file can be written before they touch the device:
// nothing is captured and nothing is read out of the driver for a file that cannot be written.
TEST_F(OutputTargetTest, MonitoringCommandsRefuseAnOutputThatCannotBeWrittenBeforeTouchingTheDevice) {
    engine::test::FakeControlDevices devices;
    engine::test::FakeDeviceAnswers answers;
    // The fake device holds stored data and the boot-log flag, so end-boot-log would have
    // something to read out if it got that far.
    answers.stored = std::vector<std::uint8_t>(4096, 0x11);
    answers.monitorFlag = protocol::MONITOR_FLAG_BIT_BOOT_LOG;
    ASSERT_TRUE(devices.Add(0, answers));
    const fs::path trigger = m_folder / "trigger.bin";
    WriteBytes(trigger, std::vector<std::uint8_t>(72, 0));
    const std::string missing = (m_folder / "no" / "such" / "x.ZBu").string();
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // The cases are: a missing folder in driver mode, a folder as the target in app mode, the
    // trigger file named as the output, and end-boot-log into a missing folder.
    for (const Case& c : std::vector<Case>{
             {{"capture", "--device", "0", "--mode", "driver", "-o", missing},
              "cannot create " + missing + ": "},
             {{"capture", "--device", "0", "--mode", "app", "-o", m_folder.Path().string()},
              "cannot create " + m_folder.Path().string() + ": "},
             {{"capture", "--device", "0", "--trigger", trigger.string(), "-o", trigger.string()},
              "it is the same file as the trigger file"},
             {{"end-boot-log", "--device", "0", "-o", missing}, "cannot create " + missing + ": "},
         }) {
        const CliRun run = Cli(c.args);
        EXPECT_EQ(run.status, kExitFailed) << run.err;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        // An empty request list and a read point of 0 prove the device was never asked anything.
        EXPECT_TRUE(devices.Codes(0).empty())
            << "the device was asked " << devices.Codes(0).size() << " requests";
        EXPECT_EQ(devices.ReadPoint(0), 0u);
    }
    // The trigger file keeps its 72 zero bytes after being refused as an output.
    EXPECT_EQ(ReadBytes(trigger), std::vector<std::uint8_t>(72, 0));
}

}  // namespace
}  // namespace tenrec::cli
