// A panel with two string fields and a button, started headless, discarded after each test.
#pragma once

#include <gtest/gtest.h>

#include "testdriver.h"
#include "userint.h"

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        uirt::test::ClearQueue();
        uirt::test::ClearRecords();
        uirt::test::SetPopupHook(nullptr);
        panel = NewPanel(0, "Test", 10, 10, 300, 400);
        ASSERT_GT(panel, 0);
        field = NewCtrl(panel, CTRL_STRING, "Field", 10, 10);
        other = NewCtrl(panel, CTRL_STRING, "Other", 50, 10);
        button = NewCtrl(panel, CTRL_COMMAND_BUTTON, "OK", 90, 10);
        ASSERT_GT(field, 0);
        ASSERT_GT(other, field);
        ASSERT_GT(button, other);
        ASSERT_EQ(DisplayPanel(panel), 0);
    }
    // Tests hand their callbacks data that lives on their stack: drop those callbacks
    // before the discard reaches them.
    void TearDown() override {
        if (panel > 0) {
            for (int control : {field, other, button}) {
                InstallCtrlCallback(panel, control, nullptr, nullptr);
            }
            DiscardPanel(panel);
        }
    }

    int panel = 0;
    int field = 0;
    int other = 0;
    int button = 0;
};
