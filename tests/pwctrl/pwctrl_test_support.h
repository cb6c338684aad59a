// Shared set-up of the password control's tests: a displayed panel with a plain
// string control that holds the focus first, and a field whose own callback logs
// what reaches it below the password control.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pwctrl.h"
#include "pwctrl_record.h"
#include "pwctrl_testing.h"
#include "testdriver.h"
#include "toolbox.h"
#include "userint.h"

namespace pwctrl_test {

// What reached a control's own callback.
struct OwnCallbackLog {
    std::vector<int> events;
    std::vector<int> keysProcessed;  // for each keypress: the key as the field will process it
};

inline int LoggingCallback(int, int, int event, void *callbackData, intptr_t, intptr_t eventData2) {
    auto *log = static_cast<OwnCallbackLog *>(callbackData);
    log->events.push_back(event);
    if (event == EVENT_KEYPRESS) {
        log->keysProcessed.push_back(*reinterpret_cast<int *>(eventData2));
    }
    return 0;
}

inline int CountOf(const std::vector<int> &events, int event) {
    int count = 0;
    for (int e : events) {
        count += e == event ? 1 : 0;
    }
    return count;
}

inline std::string HiddenText(int panel, int control) {
    char buffer[256] = "";
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_VALUE, buffer), 0);
    return buffer;
}

inline int MaxLength(int panel, int control) {
    int value = -1;
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, &value), 0);
    return value;
}

inline char MaskCharacter(int panel, int control) {
    char value = 0;
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MASK_CHARACTER, &value), 0);
    return value;
}

inline PasswordCtrlData *RecordOf(int panel, int control) {
    void *data = nullptr;
    EXPECT_EQ(GetChainedCallbackData(panel, control, PWCTRL_CHAIN_NAME, &data), 0);
    return static_cast<PasswordCtrlData *>(data);
}

inline bool IsPasswordCtrl(int panel, int control) {
    void *data = nullptr;
    return GetChainedCallbackData(panel, control, PWCTRL_CHAIN_NAME, &data) >= 0;
}

// Names a parameterised case after the name field of its parameter.
struct NameField {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T> &p) const {
        return p.param.name;
    }
};

class PasswordCtrlFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(uirt::test::StartHeadless(), 0); }

    void SetUp() override {
        recordsBefore = PasswordCtrlTesting_LiveRecords();
        panel = NewPanel(0, "Password", 10, 10, 200, 300);
        ASSERT_GT(panel, 0);
        other = NewCtrl(panel, CTRL_STRING, "Other", 10, 10);
        ASSERT_GT(other, 0);
        field = NewCtrl(panel, CTRL_STRING, "Field", 40, 10);
        ASSERT_GT(field, 0);
        ASSERT_EQ(InstallCtrlCallback(panel, field, LoggingCallback, &own), 0);
        ASSERT_EQ(DisplayPanel(panel), 0);
        ASSERT_EQ(SetActiveCtrl(panel, other), 0);
    }

    void TearDown() override {
        if (panel > 0) {
            DiscardPanel(panel);
        }
        EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
        PasswordCtrlTesting_FailAllocation(0);
    }

    void Convert() { ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, field), field); }

    // The field as a user sees it must be one mask character per hidden character, and the
    // record must hold nothing past the hidden text: what an edit took away is wiped at once.
    void ExpectMasked(const std::string &password, char mask = '*') {
        EXPECT_EQ(HiddenText(panel, field), password);
        if (const PasswordCtrlData *record = RecordOf(panel, field)) {
            const size_t end = strnlen(record->password, sizeof record->password);
            EXPECT_EQ(
                std::string(record->password + end, record->password + sizeof record->password),
                std::string(sizeof record->password - end, '\0'))
                << "bytes of an earlier text are left in the record";
        }
        EXPECT_EQ(uirt::test::Text(panel, field), std::string(password.size(), mask));
        int secret = 0;
        EXPECT_EQ(GetCtrlAttribute(panel, field, ATTR_SECRET_ENTRY, &secret), 0);
        EXPECT_EQ(secret, 1) << "front ends learn that the field takes a secret";
    }

    int recordsBefore = 0;
    int panel = 0;
    int other = 0;
    int field = 0;
    OwnCallbackLog own;
};

}  // namespace pwctrl_test
