// Loading the desktop front end where it cannot start: the run time must get an answer
// it can report, in the user's language, never an ended process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <string>
#include <utility>

#include "frontend.h"
#include "locales.h"
#include "userint.h"

namespace {

TEST(DesktopLoader, WithoutADisplayTheFrontEndRefusesToStartAndSaysWhy) {
    for (const char *display : {"", ":9999"}) {
        SCOPED_TRACE(display);
        setenv("DISPLAY", display, 1);
        std::string error;
        uirt::FrontEnd *frontEnd = uirt::CreateDesktopFrontEnd(nullptr, false, &error);
        EXPECT_EQ(frontEnd, nullptr);
        EXPECT_NE(error.find("display"), std::string::npos) << error;
    }
}

// The reason is the user's to read: in Korean in a Korean locale.
TEST(DesktopLoader, TheReasonIsInTheUsersLanguage) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    const std::pair<const char *, const char *> cases[] = {
        {"", "디스플레이가 없습니다: DISPLAY가 설정되어 있지 않습니다"},
        {":9999", "':9999' 디스플레이를 열 수 없습니다"},
    };
    ASSERT_NE(std::setlocale(LC_MESSAGES, "ko_KR.UTF-8"), nullptr);
    for (const auto &[display, reason] : cases) {
        SCOPED_TRACE(display);
        setenv("DISPLAY", display, 1);
        std::string said;
        EXPECT_EQ(uirt::CreateDesktopFrontEnd(nullptr, false, &said), nullptr);
        EXPECT_EQ(said, reason);
    }
    std::setlocale(LC_MESSAGES, "C");
}

TEST(DesktopLoader, InitRunTimeExFailsWhenTheDesktopCannotStart) {
    setenv("DISPLAY", ":9999", 1);
    char name[] = "desktop_loader_test";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(InitRunTimeEx(nullptr, argv, FRONTEND_DESKTOP), 0);
    EXPECT_NE(std::string(GetRunTimeInitError()).find("display"), std::string::npos);
}

}  // namespace
