// The tests' panel resources: the command button they end with, a whole panel that loads,
// what a caller sees of a loaded panel, and a fixture that loads resource files the test
// writes into the run time, started headless.
#pragma once

#include <cstdio>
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

// Everything the run time tells a caller of the panel and its controls, in panel order,
// one line each: what two loads of one description must agree on.
inline std::string PanelAsSeen(int panel) {
    std::string seen;
    auto add = [&](const char *name, long long value) {
        seen += std::string(" ") + name + "=" + std::to_string(value);
    };
    auto panelInt = [&](const char *name, int attribute) {
        int value = 0;
        EXPECT_EQ(GetPanelAttribute(panel, attribute, &value), 0) << name;
        add(name, value);
    };
    char title[VAL_MAX_TEXT_LENGTH + 1] = "";
    EXPECT_EQ(GetPanelAttribute(panel, ATTR_TITLE, title), 0);
    seen = std::string("panel title='") + title + "'";
    panelInt("top", ATTR_PANEL_TOP);
    panelInt("left", ATTR_PANEL_LEFT);
    panelInt("width", ATTR_PANEL_WIDTH);
    panelInt("height", ATTR_PANEL_HEIGHT);
    panelInt("visible", ATTR_PANEL_VISIBLE);
    add("active", GetActiveCtrl(panel));
    int control = 0;
    EXPECT_EQ(GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &control), 0);
    while (control > 0) {
        auto controlInt = [&](const char *name, int attribute) {
            int value = 0;
            EXPECT_EQ(GetCtrlAttribute(panel, control, attribute, &value), 0) << name;
            add(name, value);
        };
        char label[VAL_MAX_TEXT_LENGTH + 1] = "";
        EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, label), 0);
        CtrlCallbackPtr callback = nullptr;
        EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback), 0);
        char address[32];
        std::snprintf(address, sizeof address, "%p", reinterpret_cast<void *>(callback));
        seen += "\ncontrol " + std::to_string(control) + " label='" + label + "' text='" +
                uirt::test::Text(panel, control) + "' callback=" + address;
        for (auto [name, attribute] : {std::pair{"style", ATTR_CTRL_STYLE},
                                       {"top", ATTR_TOP},
                                       {"left", ATTR_LEFT},
                                       {"width", ATTR_WIDTH},
                                       {"height", ATTR_HEIGHT},
                                       {"visible", ATTR_VISIBLE},
                                       {"bold", ATTR_TEXT_BOLD}})
            controlInt(name, attribute);
        int style = 0;
        GetCtrlAttribute(panel, control, ATTR_CTRL_STYLE, &style);
        if (style == CTRL_STRING) {
            for (auto [name, attribute] : {std::pair{"caret", ATTR_SELECTION_START},
                                           {"selected", ATTR_SELECTION_LENGTH},
                                           {"limit", ATTR_MAX_ENTRY_LENGTH},
                                           {"secret", ATTR_SECRET_ENTRY}})
                controlInt(name, attribute);
        }
        EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_NEXT_CTRL, &control), 0);
    }
    return seen;
}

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

    // What a caller sees of panel id of the resource file, loaded and displayed; the panel
    // is discarded again.
    std::string LoadedAsSeen(const std::string &file, int id) {
        const int panel = LoadPanel(0, file.c_str(), id);
        EXPECT_GT(panel, 0) << GetResourceErrorText();
        EXPECT_EQ(DisplayPanel(panel), 0);
        const std::string seen = PanelAsSeen(panel);
        EXPECT_EQ(DiscardPanel(panel), 0);
        return seen;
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
