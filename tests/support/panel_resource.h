// The tests' panel resources: the command button they end with, a whole panel that loads,
// and a fixture that loads resource files the test writes into the run time, started
// headless.
#pragma once

#include <filesystem>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "scratch_test.h"
#include "testdriver.h"
#include "userint.h"

namespace test_support {

// Control 9, "MAIN_OK", a command button below the field that calls cmd_Button; a
// resource that ends with it needs cmd_Button in its symbol table.
inline constexpr char kOkButtonResource[] = R"(
[[panel.control]]
id = 9
constant = "MAIN_OK"
kind = "command"
label = "OK"
top = 60
left = 0
width = 80
height = 28
callback = "cmd_Button"
)";

// Panel 7, "MAIN": a text message (control 2), a string field holding "abc" that has the
// focus first (control 3), and the OK button; it needs cmd_Button in its symbol table.
inline const std::string kGoodPanel = std::string(R"([[panel]]
id = 7
constant = "MAIN"
title = "제목"
top = 10
left = 20
width = 300
height = 200
focus = 3

[[panel.control]]
id = 2
constant = "MAIN_LABEL"
kind = "text"
label = "암호"
top = 0
left = 0
width = 100
height = 20

[[panel.control]]
id = 3
constant = "MAIN_FIELD"
kind = "string"
label = "Field"
value = "abc"
top = 30
left = 0
width = 150
height = 24
)") + kOkButtonResource;

// A scratch folder per test (prefix names it) with the resource file path_ in it, and the
// run time started headless with the test's symbol table (sorted by name) and no popups or
// beeps seen yet.
class ResourceTest : public ScratchTest {
  protected:
    ResourceTest(const std::string &prefix, std::span<const UirtSymbolEntry> symbols)
        : ScratchTest(prefix), symbols_(symbols), path_(dir_ / "panel.uir") {}
    void SetUp() override {
        ScratchTest::SetUp();
        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        ASSERT_EQ(SetProgramSymbolTable(symbols_.data(), static_cast<int>(symbols_.size())), 0);
        uirt::test::ClearRecords();
    }

    // Writes content as the resource file; its path.
    std::string Write(const std::string &content) {
        WriteFile(path_, content);
        return path_.string();
    }

    // Loads panel id of the resource file, expects code and no panel built; the error text.
    std::string LoadRefused(int id, int code) {
        // Handles are given out in turn: a panel built between two probes shows in theirs.
        const int before = NewPanel(0, "probe", 0, 0, 1, 1);
        EXPECT_EQ(LoadPanel(0, path_.c_str(), id), code);
        const std::string error = GetResourceErrorText();
        const int after = NewPanel(0, "probe", 0, 0, 1, 1);
        EXPECT_EQ(after, before + 1) << "a refused resource must build no panel";
        DiscardPanel(before);
        DiscardPanel(after);
        return error;
    }

  private:
    std::span<const UirtSymbolEntry> symbols_;

  protected:
    std::filesystem::path path_;
};

}  // namespace test_support
