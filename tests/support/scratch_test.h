// GoogleTest pieces over scratch folders: a fixture that gives each test a folder of its
// own, and the files the program tests make from the build's.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "scratch.h"

namespace test_support {

// A folder per test, <parent>/<prefix>-XXXXXX, removed after it; dir_ names it.
class ScratchTest : public testing::Test {
  protected:
    explicit ScratchTest(const std::string &prefix, const std::filesystem::path &parent =
                                                        std::filesystem::temp_directory_path())
        : scratch_(prefix, parent), dir_(scratch_.path()) {}
    void SetUp() override { ASSERT_FALSE(dir_.empty()) << "no scratch folder"; }

  private:
    ScratchDir scratch_;

  protected:
    std::filesystem::path dir_;
};

// The text of file with the first from replaced by to; a from it does not hold fails the
// test (the table that asks for it has gone stale).
inline std::string FileWith(const std::filesystem::path &file, const std::string &from,
                            const std::string &to) {
    std::string text = ReadFile(file);
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A copy of program in folder, with none of the files the build puts beside it (a hard
// link where the file system allows one); its path.
inline std::filesystem::path CopyInto(const std::filesystem::path &program,
                                      const std::filesystem::path &folder) {
    const std::filesystem::path copy = folder / program.filename();
    std::filesystem::create_directories(folder);
    std::error_code linkError;
    std::filesystem::create_hard_link(program, copy, linkError);
    if (linkError)
        std::filesystem::copy_file(program, copy);
    return copy;
}

}  // namespace test_support
