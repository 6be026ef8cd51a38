// The desktop entry and MIME type written for the user at start-up.
#include "app/frame/startup_file_type.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/platform/win32/scratch_dir.h"

namespace tenrec::frame {
namespace {

// Reads the whole file in binary mode, so the comparisons below see the exact bytes written, line
// endings included; a file that cannot be opened gives an empty string.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Returns the rest of the first line that starts with "Exec=" after a newline; the 6 skips
// "\nExec=". Example: for "…\nExec=\"/a\" %f\nType=…", `at` is on the newline and the result is
// "\"/a\" %f". With no newline after it, `find` gives npos, so the length wraps and substr keeps
// the rest of the text. With no Exec line at all, the result is empty.
std::string ExecLine(const std::string& entry) {
    const std::size_t at = entry.find("\nExec=");
    if (at == std::string::npos) return {};
    return entry.substr(at + 6, entry.find('\n', at + 1) - at - 6);
}

// One executable path, the Exec value it must produce, and a name that becomes the test's suffix.
struct ExecCase {
    const char* name;
    const char* executable;
    const char* exec;  // the Exec value as written in the file
};

class DesktopExec : public testing::TestWithParam<ExecCase> {};

// The path always sits in double quotes with %f after it. As the cases show, $, " and ` each get
// two backslashes, a backslash gets four and % is doubled. That is quoting inside the Exec value,
// followed by desktop-entry string escaping, which doubles each backslash.
TEST_P(DesktopExec, ExecutableIsQuotedAsOneArgument) {
    const auto entry = DesktopEntryText(GetParam().executable);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(ExecLine(*entry), GetParam().exec);
}

// The Semicolon case shows that shell characters stay literal once they are inside the quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopExec,
    testing::Values(ExecCase{"Plain", "/opt/tenrec/bin/tenrec", R"("/opt/tenrec/bin/tenrec" %f)"},
                    ExecCase{"Blank", "/home/a b/tenrec", R"("/home/a b/tenrec" %f)"},
                    ExecCase{"Dollar", "/x/$HOME/tenrec", R"("/x/\\$HOME/tenrec" %f)"},
                    ExecCase{"QuoteAndBackquote", "/x/\"`/tenrec", R"("/x/\\"\\`/tenrec" %f)"},
                    ExecCase{"Backslash", "/x\\y/tenrec", R"("/x\\\\y/tenrec" %f)"},
                    ExecCase{"Percent", "/x/100%/tenrec", R"("/x/100%%/tenrec" %f)"},
                    ExecCase{"Semicolon", "/x;rm -rf ~/tenrec", R"("/x;rm -rf ~/tenrec" %f)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A path holding a newline or a tab gets no entry at all. The first case shows how a newline would
// otherwise start an Exec line of its own.
TEST(DesktopExecRefused, LineBreakCannotBeWritten) {
    EXPECT_FALSE(DesktopEntryText("/x/\nExec=evil/tenrec").has_value());
    EXPECT_FALSE(DesktopEntryText("/x/\ttenrec").has_value());
}

// rfind with position 0 tests for a prefix, so the group header must open the text; the MIME type
// is listed with its trailing semicolon.
TEST(DesktopEntry, OpensCapturesOfTheType) {
    const auto entry = DesktopEntryText("/usr/bin/tenrec");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry->find("\nMimeType=application/x-tenrec-capture;\n"), std::string::npos);
    EXPECT_NE(entry->find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(MimePackageText().find("<glob pattern=\"*.ZBu\"/>"), std::string::npos);
}

class FileTypeRegistrationTest : public win32::testing::ScratchDir {};

// Each file reports on its own: a second call with the same executable compares contents and
// writes nothing, while a changed path rewrites only the desktop entry.
TEST_F(FileTypeRegistrationTest, WrittenOnlyWhenMissingOrDifferent) {
    const auto home = m_dir / "data";
    const auto desktop = home / "applications" / "tenrec.desktop";
    const auto mime = home / "mime" / "packages" / "tenrec.xml";

    FileTypeRegistration first = RegisterCaptureFileType(home, "/opt/a/tenrec");
    EXPECT_EQ(first.desktopEntry, FileWrite::Written);
    EXPECT_EQ(first.mimePackage, FileWrite::Written);
    EXPECT_EQ(ReadText(desktop), DesktopEntryText("/opt/a/tenrec").value());
    EXPECT_EQ(ReadText(mime), MimePackageText());

    FileTypeRegistration again = RegisterCaptureFileType(home, "/opt/a/tenrec");
    EXPECT_EQ(again.desktopEntry, FileWrite::Unchanged);
    EXPECT_EQ(again.mimePackage, FileWrite::Unchanged);

    // The program moved: the entry follows it, the type stays.
    FileTypeRegistration moved = RegisterCaptureFileType(home, "/opt/b/tenrec");
    EXPECT_EQ(moved.desktopEntry, FileWrite::Written);
    EXPECT_EQ(moved.mimePackage, FileWrite::Unchanged);
    EXPECT_EQ(ExecLine(ReadText(desktop)), R"("/opt/b/tenrec" %f)");

    // A damaged type file is put right; no temporary file is left behind.
    std::ofstream(mime) << "<mime-info/>";
    EXPECT_EQ(RegisterCaptureFileType(home, "/opt/b/tenrec").mimePackage, FileWrite::Written);
    EXPECT_EQ(ReadText(mime), MimePackageText());
    // Counts every entry left in mime/packages; exactly one means only tenrec.xml remains after
    // the rewrite.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(mime.parent_path())) ++files;
    EXPECT_EQ(files, 1u);
}

// A regular file used as the data home means no subfolder can be made, so both files report
// Failed.
TEST_F(FileTypeRegistrationTest, UnwritableHomeFails) {
    std::ofstream(m_dir / "file") << "x";
    const FileTypeRegistration result = RegisterCaptureFileType(m_dir / "file", "/opt/a/tenrec");
    EXPECT_EQ(result.desktopEntry, FileWrite::Failed);
    EXPECT_EQ(result.mimePackage, FileWrite::Failed);
}

// An absolute XDG_DATA_HOME is used as is. A relative one is ignored in favour of
// HOME/.local/share, and with HOME empty as well there is no data home.
TEST_F(FileTypeRegistrationTest, DataHomeFromTheEnvironment) {
    SetEnv("XDG_DATA_HOME", "/x/data");
    SetEnv("HOME", "/home/u");
    EXPECT_EQ(XdgDataHome(), std::filesystem::path("/x/data"));
    SetEnv("XDG_DATA_HOME", "relative");
    EXPECT_EQ(XdgDataHome(), std::filesystem::path("/home/u/.local/share"));
    SetEnv("HOME", "");
    EXPECT_FALSE(XdgDataHome().has_value());
}

// The package is one the MIME database accepts, and it maps the pattern to the type.
TEST_F(FileTypeRegistrationTest, MimeDatabaseTakesThePackage) {
    // std::system returns non-zero when the shell cannot find the tool, and the test is then
    // skipped rather than failed.
    if (std::system("command -v update-mime-database >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "update-mime-database is not installed";
    }
    const auto home = m_dir / "data";
    ASSERT_EQ(RegisterCaptureFileType(home, "/opt/a/tenrec").mimePackage, FileWrite::Written);
    // The path is single-quoted for the shell; the tool builds globs2 from the packages folder,
    // where the test expects the pattern in lower case.
    const std::string command = "update-mime-database '" + (home / "mime").string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string globs = ReadText(home / "mime" / "globs2");
    EXPECT_NE(globs.find("application/x-tenrec-capture:*.zbu"), std::string::npos) << globs;
}

}  // namespace
}  // namespace tenrec::frame
