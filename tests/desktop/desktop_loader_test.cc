// Loading the desktop front end where it cannot start: the run time must get an answer
// it can report, never an ended process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "frontend.h"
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

TEST(DesktopLoader, InitRunTimeExFailsWhenTheDesktopCannotStart) {
    setenv("DISPLAY", ":9999", 1);
    char name[] = "desktop_loader_test";
    char *argv[] = {name, nullptr};
    EXPECT_EQ(InitRunTimeEx(nullptr, argv, FRONTEND_DESKTOP), 0);
    EXPECT_NE(std::string(GetRunTimeInitError()).find("display"), std::string::npos);
}

}  // namespace
