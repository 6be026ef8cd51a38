/*
 * SetUp makes a unique folder with mkdtemp and keeps it in m_dir for the test. SetEnv records each
 * variable's previous value, or its absence, before overwriting it. TearDown restores those values
 * newest first and then removes the folder.
 */
#pragma once
// A fresh folder per test, removed afterwards, and environment overrides undone at the end.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tenrec::win32::testing {

class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = "/tmp/tenrec-win32-XXXXXX";
        // If no folder can be made, the ASSERT ends the test before anything uses m_dir.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override {
        // Going backwards means a variable set twice ends with the value it had before the first
        // SetEnv.
        for (auto it = m_savedEnv.rbegin(); it != m_savedEnv.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(m_dir, ec);
    }

    void SetEnv(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        m_savedEnv.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name.c_str(), value.c_str(), 1);
    }

    std::filesystem::path m_dir;

private:
    // nullopt records a variable that was unset, so TearDown unsets it again.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
};

}  // namespace tenrec::win32::testing
