/*
 * Exercises registry::Registry, which keeps each key as a directory under a root and its values in
 * a ".values.reg" text file below a hive folder such as HKLM or HKCU. The tests cover byte-exact
 * round trips, the readable file format, case-insensitive names that keep their first spelling,
 * missing keys and values, refusal of corrupt files, and confinement of key paths to the root.
 * They also cover choosing the default root from the environment and parallel writes that never
 * expose a partial file.
 */
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace tenrec::registry {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kServiceKey = "System\\CurrentControlSet\\Services\\TapUsbFilter";

class RegistryTest : public ::testing::Test {
protected:
    // mkdtemp creates a unique directory. m_root is a not-yet-existing subdirectory, so a test can
    // check that reads and deletes create nothing.
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tenrec-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        m_root = m_dir / "root";
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    static std::string ReadText(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Maps a key's relative directory to the ".values.reg" file that holds its values.
    fs::path KeyFile(std::string_view relative) const { return m_root / relative / ".values.reg"; }

    fs::path m_dir;
    fs::path m_root;
};

// Several cases hold bytes that do not fit their type's usual text form: a short DWORD, a missing
// terminator, an embedded NUL, an odd length and a lone surrogate. All must come back byte for
// byte. A second Registry on the same root reads them back, so the check covers what reached the
// files.
TEST_F(RegistryTest, EachTypeReadsBackByteForByte) {
    std::vector<std::uint8_t> trigger(72);
    for (std::size_t i = 0; i < trigger.size(); ++i) trigger[i] = static_cast<std::uint8_t>(i * 7);
    const struct {
        const char* name;
        Value value;
    } cases[] = {
        {"DriverStartRun", Value::Dword(0xA5000001)},
        {"LogPath", Value::String(u"C:\\logs \"quoted\"")},
        {"Unicode", Value::String(u"\u30ed\u30b0 \U0001F600 tab\there")},
        {"Empty", Value::String(u"")},
        {"TriggerSetting", Value::Binary(trigger)},
        {"NoBytes", Value::Binary({})},
        // Bytes that do not fit their type's text form still survive.
        {"ShortDword", Value{ValueType::Dword, {1, 2, 3}}},
        {"Unterminated", Value{ValueType::Sz, {'a', 0, 'b', 0}}},
        {"EmbeddedNul", Value{ValueType::Sz, {'a', 0, 0, 0, 'b', 0, 0, 0}}},
        {"OddLength", Value{ValueType::Sz, {'a', 0, 'b'}}},
        {"LoneSurrogate", Value{ValueType::Sz, {0x00, 0xD8, 0, 0}}},
        {"", Value::Dword(7)},  // the key's default value
    };
    Registry writer(m_root);
    for (const auto& c : cases)
        ASSERT_EQ(writer.Set(Hive::LocalMachine, kServiceKey, c.name, c.value), Status::Success);

    Registry reader(m_root);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value out;
        ASSERT_EQ(reader.Get(Hive::LocalMachine, kServiceKey, c.name, out), Status::Success);
        EXPECT_EQ(out.type, c.value.type);
        EXPECT_EQ(out.data, c.value.data);
    }
    std::vector<std::string> names;
    ASSERT_EQ(reader.ListValues(Hive::LocalMachine, kServiceKey, names), Status::Success);
    // All 12 names are listed, including "" for the default value, with the first-stored name
    // first.
    ASSERT_EQ(names.size(), std::size(cases));
    EXPECT_EQ(names.front(), "DriverStartRun");
}

// Shows the stored format: a bracketed header with the full hive name, a DWORD as eight hex
// digits, a string with each backslash doubled, and binary as lower-case comma-separated hex.
TEST_F(RegistryTest, FileIsReadableText) {
    Registry reg(m_root);
    ASSERT_EQ(reg.Set(Hive::LocalMachine, kServiceKey, "DriverStartRun", Value::Dword(1)), Status::Success);
    ASSERT_EQ(reg.Set(Hive::LocalMachine, kServiceKey, "LogPath", Value::String(u"C:\\logs")),
              Status::Success);
    ASSERT_EQ(reg.Set(Hive::LocalMachine, kServiceKey, "TriggerSetting", Value::Binary({0, 1, 0xAB})),
              Status::Success);
    const std::string text = ReadText(KeyFile("HKLM/System/CurrentControlSet/Services/TapUsbFilter"));
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\TapUsbFilter]\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n\"DriverStartRun\"=dword:00000001\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"LogPath\"=\"C:\\\\logs\"\n"), std::string::npos);
    EXPECT_NE(text.find("\n\"TriggerSetting\"=hex:00,01,ab\n"), std::string::npos);
}

TEST_F(RegistryTest, HandEditedFileIsRead) {
    const fs::path folder = m_root / "HKCU" / "Software";
    fs::create_directories(folder);
    // Hand-written text with CRLF endings, a ';' comment line, spaces around '=', a short "FF"
    // DWORD, and a hex list with spaces and '\' continuations ending in both CRLF and LF.
    std::ofstream(folder / ".values.reg") << "; edited\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n"
                                             "\"Size\" = dword:FF\r\n"
                                             "\"Blob\"=hex:01, 02,\\\r\n    03,\\\n  0A\n";
    Registry reg(m_root);
    Value out;
    // Both the key path and the value name match ignoring case.
    ASSERT_EQ(reg.Get(Hive::CurrentUser, "software", "SIZE", out), Status::Success);
    EXPECT_EQ(out.AsDword(), 0xFFu);
    ASSERT_EQ(reg.Get(Hive::CurrentUser, "Software", "blob", out), Status::Success);
    EXPECT_EQ(out.data, (std::vector<std::uint8_t>{1, 2, 3, 10}));
}

TEST_F(RegistryTest, NamesMatchIgnoringCaseAndKeepFirstSpelling) {
    Registry reg(m_root);
    ASSERT_EQ(reg.Set(Hive::CurrentUser, "Software\\Norvik Systems\\Tenrec\\TenrecInfo", "MaxAppSize",
                      Value::Dword(1)),
              Status::Success);
    // Same key and value in different case: the value is updated in place, while the directory and
    // the listed name keep the first spelling.
    ASSERT_EQ(reg.Set(Hive::CurrentUser, "SOFTWARE\\norvik systems\\TENREC\\tenrecinfo", "MAXAPPSIZE",
                      Value::Dword(2)),
              Status::Success);
    Value out;
    ASSERT_EQ(reg.Get(Hive::CurrentUser, "software\\Norvik Systems\\tenrec\\TenrecInfo", "maxappsize", out),
              Status::Success);
    EXPECT_EQ(out.AsDword(), 2u);
    std::vector<std::string> names;
    ASSERT_EQ(reg.ListValues(Hive::CurrentUser, "Software\\Norvik Systems\\Tenrec\\TenrecInfo", names),
              Status::Success);
    EXPECT_EQ(names, std::vector<std::string>{"MaxAppSize"});
    EXPECT_TRUE(fs::is_directory(m_root / "HKCU" / "Software" / "Norvik Systems" / "Tenrec" / "TenrecInfo"));
    EXPECT_FALSE(fs::exists(m_root / "HKCU" / "SOFTWARE"));
    // The hives are separate.
    EXPECT_EQ(reg.Get(Hive::LocalMachine, "Software\\Norvik Systems\\Tenrec\\TenrecInfo", "MaxAppSize", out),
              Status::FileNotFound);
}

// On an empty root each operation reports FileNotFound and the root directory is not created.
TEST_F(RegistryTest, MissingKeysAndValues) {
    Registry reg(m_root);
    Value out;
    std::vector<std::string> names;
    EXPECT_EQ(reg.Get(Hive::LocalMachine, kServiceKey, "DriverStartRun", out), Status::FileNotFound);
    EXPECT_EQ(reg.ListValues(Hive::LocalMachine, kServiceKey, names), Status::FileNotFound);
    EXPECT_EQ(reg.DeleteValue(Hive::LocalMachine, kServiceKey, "DriverStartRun"), Status::FileNotFound);
    EXPECT_EQ(reg.DeleteKey(Hive::LocalMachine, kServiceKey), Status::FileNotFound);
    EXPECT_FALSE(fs::exists(m_root)) << "reading and deleting must not create anything";

    ASSERT_EQ(reg.Set(Hive::LocalMachine, kServiceKey, "A", Value::Dword(1)), Status::Success);
    ASSERT_EQ(reg.Set(Hive::LocalMachine, kServiceKey, "B", Value::Dword(2)), Status::Success);
    EXPECT_EQ(reg.Get(Hive::LocalMachine, kServiceKey, "C", out), Status::FileNotFound);
    EXPECT_EQ(reg.DeleteValue(Hive::LocalMachine, kServiceKey, "a"), Status::Success);
    EXPECT_EQ(reg.Get(Hive::LocalMachine, kServiceKey, "A", out), Status::FileNotFound);
    ASSERT_EQ(reg.ListValues(Hive::LocalMachine, kServiceKey, names), Status::Success);
    EXPECT_EQ(names, std::vector<std::string>{"B"});
    // An intermediate key exists but holds no values.
    ASSERT_EQ(reg.ListValues(Hive::LocalMachine, "System\\CurrentControlSet", names), Status::Success);
    EXPECT_TRUE(names.empty());

    // Deleting an ancestor key removes every key below it. The empty path names the hive itself
    // and is refused.
    EXPECT_EQ(reg.DeleteKey(Hive::LocalMachine, "system\\currentcontrolset\\services"), Status::Success);
    EXPECT_EQ(reg.Get(Hive::LocalMachine, kServiceKey, "B", out), Status::FileNotFound);
    EXPECT_EQ(reg.DeleteKey(Hive::LocalMachine, ""), Status::AccessDenied);
}

// Each text is malformed in one way: an empty DWORD, nine hex digits, a bad hex digit, an empty
// hex item, an unsupported hex(7) type, or an unterminated string. Others use an unknown escape,
// invalid UTF-8, trailing text, an unquoted name or an empty quoted name. The rest repeat a name
// ignoring case, leave the header unclosed, end on a continuation, or are binary garbage. All
// three operations must report InvalidData and leave the file untouched.
TEST_F(RegistryTest, CorruptFileIsInvalidDataAndLeftAlone) {
    const char* const texts[] = {
        "\"A\"=dword:\n",
        "\"A\"=dword:123456789\n",
        "\"A\"=hex:0g\n",
        "\"A\"=hex:01,,02\n",
        "\"A\"=hex(7):00\n",
        "\"A\"=\"unterminated\n",
        "\"A\"=\"bad escape \\q\"\n",
        "\"A\"=\"\xC3\x28\"\n",  // invalid UTF-8
        "\"A\"=dword:1 trailing\n",
        "A=dword:1\n",
        "\"\"=dword:1\n",
        "\"A\"=dword:1\n\"a\"=dword:2\n",  // the same name twice
        "[HKEY_LOCAL_MACHINE\\Key\n",
        "\"A\"=hex:01,\\\n",  // continuation at the end of the file
        "\x01\x02garbage",
    };
    Registry reg(m_root);
    const fs::path folder = m_root / "HKLM" / "Key";
    fs::create_directories(folder);
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::ofstream(folder / ".values.reg", std::ios::binary | std::ios::trunc) << text;
        Value out;
        std::vector<std::string> names;
        EXPECT_EQ(reg.Get(Hive::LocalMachine, "Key", "A", out), Status::InvalidData);
        EXPECT_EQ(reg.ListValues(Hive::LocalMachine, "Key", names), Status::InvalidData);
        EXPECT_EQ(reg.Set(Hive::LocalMachine, "Key", "B", Value::Dword(1)), Status::InvalidData);
        EXPECT_EQ(ReadText(folder / ".values.reg"), text) << "a write must not replace a file it cannot read";
    }
}

// Every key here must be refused for Set, Get and DeleteKey. They include "." and ".." components,
// a '/' or empty component, an embedded newline, dot-prefixed names such as ".values.reg" and
// ".hidden", and a symlink to a directory outside the root. The outside directory must stay empty
// afterwards.
TEST_F(RegistryTest, KeyPathsCannotLeaveTheRoot) {
    Registry reg(m_root);
    ASSERT_EQ(reg.Set(Hive::LocalMachine, "Inside", "V", Value::Dword(1)), Status::Success);
    fs::create_directories(m_dir / "outside");
    fs::create_symlink(m_dir / "outside", m_root / "HKLM" / "Link");
    const char* const keys[] = {"..",          "..\\..\\etc", "Inside\\..\\..\\x", ".",      "Inside\\.",
                                ".values.reg", "a/b",         "..\\outside",       "a\\\\b", "a\nb",
                                "Link",        "Link\\Sub",   "Inside\\.hidden"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        Value out;
        EXPECT_EQ(reg.Set(Hive::LocalMachine, key, "V", Value::Dword(2)), Status::AccessDenied);
        EXPECT_EQ(reg.Get(Hive::LocalMachine, key, "V", out), Status::AccessDenied);
        EXPECT_EQ(reg.DeleteKey(Hive::LocalMachine, key), Status::AccessDenied);
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "outside"));
    EXPECT_TRUE(fs::exists(m_root / "HKLM" / "Inside" / ".values.reg"));
}

TEST_F(RegistryTest, DefaultRootFollowsEnvironment) {
    const char* saved = std::getenv("TENREC_REGISTRY_DIR");
    // The value is copied because setenv may invalidate the pointer getenv returned.
    const std::string savedText = saved != nullptr ? saved : "";
    ::setenv("TENREC_REGISTRY_DIR", m_root.c_str(), 1);
    // TENREC_REGISTRY_DIR wins when set. When it is empty the root falls back to
    // XDG_DATA_HOME/tenrec/registry, and without that to HOME/.local/share/tenrec/registry.
    EXPECT_EQ(Registry::DefaultRoot(), m_root);
    EXPECT_EQ(Registry::Default().Root(), m_root);
    ::setenv("TENREC_REGISTRY_DIR", "", 1);
    ::setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(Registry::DefaultRoot(), fs::path("/xdg/data/tenrec/registry"));
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(Registry::DefaultRoot(), fs::path("/home/someone/.local/share/tenrec/registry"));
    if (saved != nullptr) {
        ::setenv("TENREC_REGISTRY_DIR", savedText.c_str(), 1);
    } else {
        ::unsetenv("TENREC_REGISTRY_DIR");
    }
}

// Parallel writers of one key lose no update, and readers in between only ever
// see a whole file.
TEST_F(RegistryTest, ParallelWritersAndReadersSeeWholeFiles) {
    // Each writer adds its own uniquely named DWORD per step and rewrites the shared "Big" value.
    // A lost update would show as fewer than 4 × 20 + 1 = 81 names.
    constexpr int kWriters = 4;
    constexpr int kWrites = 20;
    std::atomic<bool> done{false};
    std::atomic<int> badReads{0};
    std::vector<std::thread> threads;
    // A large value makes a torn write likely if writes were not atomic.
    const Value big = Value::Binary(std::vector<std::uint8_t>(20000, 0x5A));
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            Registry reg(m_root);
            for (int i = 0; i < kWrites; ++i) {
                const std::string name = "W" + std::to_string(w) + "_" + std::to_string(i);
                EXPECT_EQ(
                    reg.Set(Hive::LocalMachine, "Shared", name, Value::Dword(static_cast<std::uint32_t>(i))),
                    Status::Success);
                EXPECT_EQ(reg.Set(Hive::LocalMachine, "Shared", "Big", big), Status::Success);
            }
        });
    }
    // The reader counts any read that is InvalidData or returns a different Big. It runs until
    // done, which is set only after all writers have joined.
    threads.emplace_back([&] {
        Registry reg(m_root);
        while (!done) {
            Value out;
            const Status s = reg.Get(Hive::LocalMachine, "Shared", "Big", out);
            if (s == Status::InvalidData || (s == Status::Success && out.data != big.data)) ++badReads;
        }
    });
    for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
    done = true;
    threads.back().join();
    EXPECT_EQ(badReads, 0);

    std::vector<std::string> names;
    ASSERT_EQ(Registry(m_root).ListValues(Hive::LocalMachine, "Shared", names), Status::Success);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters * kWrites + 1));
    // Only ".values.reg" may remain in the key's directory, so no temporary file from the writes
    // is left behind.
    for (const auto& entry : fs::directory_iterator(m_root / "HKLM" / "Shared")) {
        EXPECT_EQ(entry.path().filename(), ".values.reg") << "temporary file left behind";
    }
}

TEST_F(RegistryTest, StringAccessors) {
    // String appends a two-byte NUL to the UTF-16LE data. AsString stops at the first NUL and
    // drops a trailing odd byte. The accessors return nullopt for the wrong type. Dword stores its
    // value little-endian, so 0x01020304 becomes 4, 3, 2, 1.
    EXPECT_EQ(Value::String(u"ab").data, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0, 0}));
    EXPECT_EQ((Value{ValueType::Sz, {'a', 0, 0, 0, 'b', 0}}.AsString()), u"a");
    EXPECT_EQ((Value{ValueType::Sz, {'a', 0, 'b'}}.AsString()), u"a");
    EXPECT_EQ(Value::Dword(5).AsString(), std::nullopt);
    EXPECT_EQ(Value::Binary({1, 2, 3, 4}).AsDword(), std::nullopt);
    EXPECT_EQ(Value::Dword(0x01020304).data, (std::vector<std::uint8_t>{4, 3, 2, 1}));
}

}  // namespace
}  // namespace tenrec::registry
