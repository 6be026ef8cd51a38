// The output-target guard: a target is refused when it is the same file as a protected one,
// whatever its spelling or links; the protected files of an open document; and whole files
// replaced only once written.

#include "app/document/output_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/app/document/capture_records.h"
#include "tests/app/document/document_fixture.h"

namespace tenrec::document::testing {
namespace {

namespace fs = std::filesystem;

// Reads a whole file into a string through its stream buffer, in binary mode, so the bytes are not
// altered.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes text in binary mode, truncating any existing content, so each call leaves exactly `text`
// in the file.
void WriteText(const fs::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

/// Names in `folder`, sorted.
std::vector<std::string> NamesIn(const fs::path& folder) {
    // Sorted so that the listing can be compared with a literal vector whatever order
    // directory_iterator yields.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One parameterized case. `name` is both the printed value and the generated test name, so it must
// be a valid identifier.
struct TargetCase {
    std::string name;
    // Builds the target inside `folder`, where "in.ZBu" is the protected file.
    std::function<fs::path(const fs::path& folder)> target;
    // Expected both from RefuseOutputTarget against the protected list and from IsSameFile against
    // in.ZBu directly.
    bool refused;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const TargetCase& c) { return os << c.name; }

// Each parameter gets its own TempFolder, so links, copies and files made by one case's builder
// never affect another case.
class OutputTargetTest : public ::testing::TestWithParam<TargetCase> {
protected:
    TempFolder m_folder;
};

TEST_P(OutputTargetTest, RefusedExactlyWhenItIsTheProtectedFile) {
    const fs::path input = m_folder.Path() / "in.ZBu";
    WriteText(input, "capture");
    // "sub" is needed by the dot-dot, linked-folder and same-name cases; it is created before the
    // builder runs.
    fs::create_directory(m_folder.Path() / "sub");
    // The builder runs only after in.ZBu and sub exist, because several builders link to or copy
    // them.
    const fs::path target = GetParam().target(m_folder.Path());
    // Two protected entries are given, and only the second can match. The refusal text must name
    // the matching entry's description with its path in parentheses.
    const std::vector<ProtectedFile> inputs = {{m_folder.Path() / "other.ZBu", "another input"},
                                               {input, "the capture read"}};

    const std::optional<std::string> refusal = RefuseOutputTarget(target, inputs);
    EXPECT_EQ(refusal.has_value(), GetParam().refused);
    // The guard's decision must agree with the plain identity test, so the two functions cannot
    // drift apart.
    EXPECT_EQ(IsSameFile(target, input), GetParam().refused);
    if (refusal) {
        EXPECT_NE(refusal->find(target.string()), std::string::npos) << *refusal;
        EXPECT_NE(refusal->find("the capture read (" + input.string() + ")"), std::string::npos) << *refusal;
    }
    // The check only inspects paths and writes nothing, so the protected file keeps its content.
    EXPECT_EQ(ReadText(input), "capture");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTargetTest,
    ::testing::Values(
        TargetCase{"SamePath", [](const fs::path& f) { return f / "in.ZBu"; }, true},
        TargetCase{"DotDotSpelling", [](const fs::path& f) { return f / "sub" / ".." / "." / "in.ZBu"; },
                   true},
        TargetCase{"RelativeSpelling",
                   [](const fs::path& f) { return fs::relative(f / "in.ZBu", fs::current_path()); }, true},
        TargetCase{"SymbolicLinkToIt",
                   [](const fs::path& f) {
                       fs::create_symlink(f / "in.ZBu", f / "link.ZBu");
                       return f / "link.ZBu";
                   },
                   true},
        TargetCase{"ThroughALinkedFolder",
                   [](const fs::path& f) {
                       // Makes sub/up a link back to the folder itself, so sub/up/in.ZBu reaches
                       // in.ZBu through a linked directory component.
                       fs::create_directory_symlink(f, f / "sub" / "up");
                       return f / "sub" / "up" / "in.ZBu";
                   },
                   true},
        TargetCase{"HardLinkToIt",
                   [](const fs::path& f) {
                       // A hard link is the same file under a second name, so it must be refused
                       // even though no link is there to follow.
                       fs::create_hard_link(f / "in.ZBu", f / "hard.ZBu");
                       return f / "hard.ZBu";
                   },
                   true},
        TargetCase{"NotYetExisting", [](const fs::path& f) { return f / "new.csv"; }, false},
        TargetCase{"DanglingLinkElsewhere",
                   [](const fs::path& f) {
                       // This link dangles to nowhere.csv, a different missing file from in.ZBu,
                       // so it is not refused.
                       fs::create_symlink(f / "nowhere.csv", f / "dangling.csv");
                       return f / "dangling.csv";
                   },
                   false},
        TargetCase{"DifferentFile",
                   [](const fs::path& f) {
                       // An existing file with different identity is not refused.
                       WriteText(f / "out.csv", "x");
                       return f / "out.csv";
                   },
                   false},
        TargetCase{"SameNameInAnotherFolder", [](const fs::path& f) { return f / "sub" / "in.ZBu"; }, false},
        TargetCase{"CopyOfIt",
                   [](const fs::path& f) {
                       // A copy has the same content but is a separate file, so identity is judged
                       // by file, not by bytes.
                       fs::copy_file(f / "in.ZBu", f / "copy.ZBu");
                       return f / "copy.ZBu";
                   },
                   false}),
    [](const auto& param) { return param.param.name; });

TEST(OutputTarget, NonexistentPathsAreTheSameOnlyWhenTheyResolveAlike) {
    TempFolder folder;
    const fs::path missing = folder.Path() / "gone.ZBu";
    // Neither path exists, yet both resolve to the same location once "." is removed, so they
    // count as the same.
    EXPECT_TRUE(IsSameFile(missing, folder.Path() / "." / "gone.ZBu"));
    EXPECT_FALSE(IsSameFile(missing, folder.Path() / "other.ZBu"));
    // A dangling link names the file writing through it would create.
    fs::create_symlink(missing, folder.Path() / "link");
    // A dangling link counts as the file that writing through it would create, so it matches its
    // missing target.
    EXPECT_TRUE(IsSameFile(folder.Path() / "link", missing));
    // Two empty paths never count as the same file.
    EXPECT_FALSE(IsSameFile({}, {}));
    const std::vector<ProtectedFile> none = {{fs::path{}, "nothing"}};
    // An empty protected path matches nothing, so it refuses no target.
    EXPECT_FALSE(RefuseOutputTarget(missing, none));
}

using ProtectedFilesTest = DocumentTest;

TEST_F(ProtectedFilesTest, AnOpenCaptureProtectsItsFileWorkingCopyAndIndexFiles) {
    // With no capture open there are two entries, the fixed-name index files.
    EXPECT_TRUE(ProtectedFilesOf(*m_doc).size() == 2u);  // the index files' names are fixed
    test_support::StreamBuilder stream;
    stream.Record(Control(false, 1)).Record(Control(true, 1));
    const fs::path path = OpenCapture(CaptureInfo{}, stream.Take());

    std::vector<fs::path> paths;
    for (const ProtectedFile& file : ProtectedFilesOf(*m_doc)) paths.push_back(file.path);
    const fs::path& index = m_temp.Path();
    // Once a capture is open the order is the capture, the working copy, then the two index files
    // in the temporary folder.
    EXPECT_EQ(paths, (std::vector<fs::path>{path, m_doc->WorkingCopyPath(), index / "PktINDEX.PIX",
                                            index / "PktINDEX.PNO"}));
    for (const fs::path& p : paths) {
        // Every listed path must be refused against the list that contains it.
        EXPECT_TRUE(RefuseOutputTarget(p, ProtectedFilesOf(*m_doc))) << p;
    }
    // An unrelated path in the user's folder passes.
    EXPECT_FALSE(RefuseOutputTarget(m_files.Path() / "export.csv", ProtectedFilesOf(*m_doc)));
}

TEST_F(ProtectedFilesTest, TheTemporaryCaptureIsProtectedWhileOpen) {
    test_support::StreamBuilder stream;
    stream.Record(Control(false, 1)).Record(Control(true, 1));
    m_temp.Write("test.ZBu", test_support::CaptureFileBytes(CaptureInfo{}, stream.Take()));
    ASSERT_TRUE(m_doc->OpenCapturedFile());
    m_doc->StopWorkerThreads();
    // The capture opened by OpenCapturedFile is test.ZBu in the temporary folder. The refusal
    // names it by the description "the temporary capture".
    const auto refusal = RefuseOutputTarget(m_temp.Path() / "test.ZBu", ProtectedFilesOf(*m_doc));
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->find("the temporary capture"), std::string::npos) << *refusal;
}

// --- replacing whole files ---------------------------------------------------------------

TEST(ReplacingFile, AFailedWriteLeavesTheTargetAsItWasAndNoTemporaryFile) {
    TempFolder folder;
    const fs::path target = folder.Path() / "out.ZBu";
    WriteText(target, "old");
    // The writer receives a different path in the target's own folder. Returning false reports a
    // failed write, which must leave the old file and remove the half-written one.
    const std::error_code error = WriteReplacing(target, [&](const fs::path& path) {
        EXPECT_EQ(path.parent_path(), folder.Path());
        EXPECT_NE(path, target);
        WriteText(path, "half");
        return false;
    });
    EXPECT_TRUE(error);
    EXPECT_EQ(ReadText(target), "old");
    // Only the original name remains, so the temporary file was deleted after the failure.
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"out.ZBu"});
}

TEST(ReplacingFile, ASuccessfulWriteReplacesTheTargetKeepingItsMode) {
    TempFolder folder;
    const fs::path target = folder.Path() / "out.ZBu";
    WriteText(target, "old");
    // Mode 0640 is set so the test can check that the replacement takes over the old file's
    // permissions.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    const std::error_code error = WriteReplacing(target, [&](const fs::path& path) {
        // The target still reads "old" while the writer runs, so new content goes to the separate
        // path and replaces the target only afterwards.
        EXPECT_EQ(ReadText(target), "old");  // untouched while the new file is written
        WriteText(path, "new");
        return true;
    });
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(ReadText(target), "new");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // Only the permission bits, masked with 0777, are compared with 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"out.ZBu"});
}

TEST(ReplacingFile, ANewTargetAppearsOnlyOnCommit) {
    TempFolder folder;
    const fs::path target = folder.Path() / "new.ZBu";
    std::error_code error;
    // Begin returns an empty optional and sets `error` on failure, and the stream is inserted into
    // the assertion message.
    std::optional<ReplacingFile> file = ReplacingFile::Begin(target, error);
    ASSERT_TRUE(file) << error.message();
    WriteText(file->WritePath(), "data");
    // Before Commit the new name does not exist yet, so a reader never sees a half-written file
    // under it.
    EXPECT_FALSE(fs::exists(target));
    // A false result from Commit is the success case here: afterwards the target holds the written
    // data.
    EXPECT_FALSE(file->Commit());
    EXPECT_EQ(ReadText(target), "data");
    // Destroying a committed ReplacingFile leaves the committed target in place.
    file.reset();  // a committed file is not removed
    EXPECT_EQ(ReadText(target), "data");
}

TEST(ReplacingFile, ALinkedTargetReplacesTheFileItPointsTo) {
    TempFolder folder;
    fs::create_directory(folder.Path() / "real");
    const fs::path real = folder.Path() / "real" / "out.ZBu";
    WriteText(real, "old");
    const fs::path link = folder.Path() / "link.ZBu";
    fs::create_symlink(real, link);
    EXPECT_FALSE(WriteReplacing(link, [](const fs::path& path) {
        WriteText(path, "new");
        return true;
    }));
    // The link survives as a link, and the new content lands in the file it points to.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_EQ(ReadText(real), "new");
}

TEST(ReplacingFile, PreparingFailsForAMissingFolderOrAFolderTarget) {
    TempFolder folder;
    std::error_code error;
    // A missing parent folder fails at Begin with no_such_file_or_directory.
    EXPECT_FALSE(ReplacingFile::Begin(folder.Path() / "no" / "out.ZBu", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // A directory as the target fails with is_a_directory.
    EXPECT_FALSE(ReplacingFile::Begin(folder.Path(), error));
    EXPECT_EQ(error, std::errc::is_a_directory);
}

TEST(ReplacingFile, ADeviceIsWrittenInPlace) {
    std::error_code error;
    // A device cannot be replaced by renaming, so Begin marks it in place and writes go to the
    // device path itself.
    std::optional<ReplacingFile> file = ReplacingFile::Begin("/dev/null", error);
    ASSERT_TRUE(file) << error.message();
    EXPECT_TRUE(file->InPlace());
    EXPECT_EQ(file->WritePath(), fs::path("/dev/null"));
    EXPECT_FALSE(file->Commit());
    // Committing in place leaves the device where it is.
    EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST(ReplacingFile, AnAbandonedFileIsRemovedAndAMovedOneOnlyOnce) {
    TempFolder folder;
    std::error_code error;
    std::optional<ReplacingFile> first = ReplacingFile::Begin(folder.Path() / "a", error);
    ASSERT_TRUE(first);
    const fs::path written = first->WritePath();
    // Begin creates the file to write at once, so it exists before anything is written.
    EXPECT_TRUE(fs::exists(written));
    ReplacingFile moved = std::move(*first);
    first.reset();
    // Resetting the moved-from object does not delete the file, because ownership went to `moved`.
    EXPECT_TRUE(fs::exists(written));
    moved.Abandon();
    // Abandon removes the written file, and since the target "a" was never created the folder ends
    // up empty.
    EXPECT_FALSE(fs::exists(written));
    EXPECT_TRUE(NamesIn(folder.Path()).empty());
}

}  // namespace
}  // namespace tenrec::document::testing
