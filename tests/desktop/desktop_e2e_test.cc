// End-to-end on a real X server (Xvfb): programs on the desktop front end, driven by
// xdotool as a user drives them, and judged by what the user sees: windows, popup
// titles and messages, exit status. Each scenario runs in a process of its own.
//
// Index of this file
// [SECTION] The front end, with a program of its own
// [SECTION] Sentry
// [SECTION] The terminal sentry is started from
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <toml++/toml.h>

#include "locales.h"
#include "pseudo_terminal.h"
#include "relayed_display.h"
#include "scratch.h"
#include "silent_display.h"
#include "wait.h"
#include "x_session.h"

namespace {

using desktop_test::Child;
using desktop_test::XSession;
using namespace std::chrono_literals;

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string directory(path, length > 0 ? static_cast<size_t>(length) : 0);
    return directory.substr(0, directory.rfind('/'));
}

std::string ArtifactDirectory() {
    std::string directory = SENTRY_TEST_ARTIFACTS;
    mkdir(directory.c_str(), 0755);
    directory += "/desktop";
    mkdir(directory.c_str(), 0755);
    return directory;
}

// A rectangle of a window, in its coordinates.
struct Area {
    int left, top, width, height;
};

// The characters beyond ASCII that the tests type.
const std::string kBeyondAscii = "\xed\x95\x9c\xc3\xa9";  // 한é

// The pixels of an area, row by row.
using Look = std::vector<unsigned long>;

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// One X server for the whole binary; each test starts its own program on it.
class DesktopTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!desktop_test::HaveProgram("Xvfb") || !desktop_test::HaveProgram("xdotool")) {
            skipReason_ = new std::string("Xvfb or xdotool is not installed");
            return;
        }
        session_ = new XSession;
        std::string error;
        if (!session_->Start(&error)) {
            skipReason_ = new std::string("no X server for the tests: " + error);
            return;
        }
        session_->KeepKeysFor(kBeyondAscii);
        // The server's first key from the tests' keyboard (XTEST's) tells every client of a
        // new keyboard, whose map Xlib then reads again at its next key: pressed here, it
        // leaves the programs the one keyboard a user types on.
        session_->Key("shift");
    }
    static void TearDownTestSuite() {
        delete session_;
        session_ = nullptr;
        delete skipReason_;
        skipReason_ = nullptr;
    }

    void SetUp() override {
        if (skipReason_ != nullptr) {
            GTEST_SKIP() << *skipReason_;
        }
    }
    void TearDown() override {
        if (session_ != nullptr && skipReason_ == nullptr) {
            session_->UnlockCapsLock();  // the keyboard is the next test's too
        }
    }

    // Starts a program and waits for its window titled title; gives it the focus unless
    // told not to. A notice given is expected first, in sentry's notice window, and closed.
    void Launch(const std::vector<std::string> &argv, const std::string &title, bool focus = true,
                const std::string &notice = "",
                const test_support::RunOptions &options = test_support::RunOptions()) {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        logPath_ =
            ArtifactDirectory() + "/" + info->test_suite_name() + "." + info->name() + ".log";
        // The server takes down an ended program's windows only when it sees the program's
        // connection close; until then its window would pass for the new one's.
        ASSERT_TRUE(session_->WaitForNoWindow(title))
            << "a window titled " << title << " is left from before";
        ASSERT_TRUE(child_.Start(argv, session_->display(), logPath_, options)) << argv[0];
        if (!notice.empty()) {
            ExpectPopup("Sentry: notice", notice);
        }
        window_ = session_->WaitForWindow(title);
        ASSERT_NE(window_, 0u) << "no window titled " << title << "; log: " << ReadFile(logPath_);
        if (focus) {
            ASSERT_TRUE(session_->Focus(window_))
                << "the window titled " << title << " did not get the focus";
        }
    }

    // How an area of the panel's window (or another's) looks once two looks in a row agree:
    // a redraw may be under way.
    Look LookAt(const Area &area, unsigned long window = 0) {
        std::optional<Look> last;
        test_support::WaitUntil(
            [&] {
                Look now = session_->Pixels(window != 0 ? window : window_, area.left, area.top,
                                            area.width, area.height);
                const bool same = last && now == *last;
                last = std::move(now);
                return same;
            },
            2s, 20ms);
        return *last;
    }

    // Waits until the area looks like reference (same) or unlike it; false on timeout.
    bool WaitForLook(const Area &area, const Look &reference, bool same) {
        return test_support::WaitUntil([&] { return (LookAt(area) == reference) == same; }, 10s);
    }

    // Expects a window to ask for one size only, the one it has, so that window managers
    // offer neither resizing nor maximising.
    void ExpectFixedSize(unsigned long window) {
        int width = 0, height = 0, minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        session_->WindowSize(window, &width, &height);
        ASSERT_TRUE(session_->SizeLimits(window, &minWidth, &minHeight, &maxWidth, &maxHeight));
        EXPECT_EQ(minWidth, width);
        EXPECT_EQ(minHeight, height);
        EXPECT_EQ(maxWidth, width);
        EXPECT_EQ(maxHeight, height);
    }

    // Waits for a popup titled title and reads its message; the message is put on the
    // window just after it is shown.
    unsigned long WaitForPopup(const std::string &title, std::string *message) {
        unsigned long popup = session_->WaitForWindow(title);
        if (popup != 0) {
            *message = session_->WaitForUtf8Property(popup, "_UIRT_POPUP_MESSAGE");
        }
        return popup;
    }

    // Waits for a popup, checks its title, message and, when given, its kind (as published:
    // "error", "information"), and dismisses it with a key.
    void ExpectPopup(const std::string &title, const std::string &message,
                     const std::string &dismissKey = "Return", const std::string &kind = "") {
        std::string shown;
        unsigned long popup = WaitForPopup(title, &shown);
        ASSERT_NE(popup, 0u) << "no popup titled " << title;
        EXPECT_EQ(shown, message);
        if (!kind.empty()) {
            EXPECT_EQ(session_->Utf8Property(popup, "_UIRT_POPUP_KIND"), kind);
        }
        ASSERT_TRUE(session_->Focus(popup)) << "popup " << title << " did not get the focus";
        session_->Key(dismissKey);
        ASSERT_TRUE(session_->WaitForNoWindow(title)) << "popup " << title << " was not dismissed";
        // Keys typed next go to whatever has the focus: the panel's window must have it first.
        // A box before the panel (a notice) has no panel's window to give it back to.
        if (window_ != 0) {
            ASSERT_TRUE(session_->Focus(window_))
                << "the panel's window did not get the focus back";
        }
    }

    // Waits for the program's end; expects the exit code and no output but expectedLog_.
    void ExpectExit(int code) {
        ASSERT_TRUE(child_.Wait(15s)) << "the program did not end";
        EXPECT_TRUE(child_.exited) << "ended by signal " << child_.signal;
        EXPECT_EQ(child_.exitCode, code);
        EXPECT_EQ(ReadFile(logPath_), expectedLog_) << "the program printed something else";
    }

    static XSession *session_;
    static std::string *skipReason_;
    Child child_;
    unsigned long window_ = 0;
    std::string logPath_;
    std::string expectedLog_;  // all that the program may print
};

XSession *DesktopTest::session_ = nullptr;
std::string *DesktopTest::skipReason_ = nullptr;

// ---------------------------------------------------------------------------
// [SECTION] The front end, with a program of its own
// ---------------------------------------------------------------------------

// desktop_demo's layout: field at (120, 30) 200x24; Check at (20, 80), Show at (120, 80),
// Quit at (230, 80), 90x28.
constexpr int kFieldLeft = 120, kFieldCenterY = 42, kFieldCenterX = 220;
constexpr int kCheckX = 65, kShowX = 165, kQuitX = 275, kButtonY = 94;

class DemoTest : public DesktopTest {
  protected:
    void LaunchDemo(bool focus = true) {
        Launch({ExecutableDirectory() + "/desktop_demo"}, "Desktop demo", focus);
    }
};

struct EditCase {
    const char *name;
    std::function<void(XSession &, unsigned long window)> act;
    const char *shown;  // the field's text as the popup shows it
};

TEST_F(DemoTest, KeysAndClicksEditTheFieldThroughTheCore) {
    const EditCase cases[] = {
        {"typing", [](XSession &s, unsigned long) { s.Type("hello"); }, "hello"},
        {"letters keep their case", [](XSession &s, unsigned long) { s.Type("AbC"); }, "AbC"},
        {"caret keys",
         [](XSession &s, unsigned long) {
             s.Type("abc");
             s.Key("Left Left");
             s.Type("X");
             s.Key("End");
             s.Type("Y");
             s.Key("Home Delete");
         },
         "XbcY"},
        {"backspace, and a character beyond ASCII refused",
         [](XSession &s, unsigned long) {
             s.Type("ab");
             s.Type("\xc3\xa9");
             s.Key("BackSpace");
         },
         "a"},
        {"ctrl keys insert nothing",
         [](XSession &s, unsigned long) {
             s.Type("ab");
             s.Key("ctrl+v ctrl+a alt+x");
         },
         "ab"},
        {"a click places the caret",
         [](XSession &s, unsigned long w) {
             s.Type("abcd");
             s.Click(w, kFieldLeft + 4, kFieldCenterY);
             s.Type("Z");
         },
         "Zabcd"},
        {"a double click selects the whole text",
         [](XSession &s, unsigned long w) {
             s.Type("abcd");
             s.Click(w, kFieldCenterX, kFieldCenterY, 2);
             s.Type("q");
         },
         "q"},
    };
    for (const EditCase &c : cases) {
        SCOPED_TRACE(c.name);
        LaunchDemo();
        c.act(*session_, window_);
        session_->Key("Return");
        ExpectPopup("value", c.shown);
        session_->Click(window_, kQuitX, kButtonY);
        ExpectExit(3);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST_F(DemoTest, TabMovesTheFocusAndSpaceOrEnterPressTheFocusedButton) {
    LaunchDemo();
    session_->Type("tab");
    session_->Key("Tab space");
    ExpectPopup("value", "tab");
    session_->Key("shift+Tab");
    session_->Type("s");
    session_->Key("Tab Tab Return");  // Show, then Quit
    ExpectExit(3);
}

TEST_F(DemoTest, ThePopupIsDismissedByEnterEscapeSpaceAndItsButton) {
    for (const char *way : {"Return", "Escape", "space", "OK"}) {
        SCOPED_TRACE(way);
        LaunchDemo();
        session_->Type("v");
        session_->Click(window_, kShowX, kButtonY);
        std::string shown;
        unsigned long popup = WaitForPopup("value", &shown);
        ASSERT_NE(popup, 0u);
        EXPECT_EQ(shown, "v");
        // While the popup is open the panel takes no input.
        session_->Type("w");
        ASSERT_TRUE(session_->Focus(popup));
        if (std::string(way) == "OK") {
            int width = 0, height = 0;
            session_->WindowSize(popup, &width, &height);
            session_->Click(popup, width / 2, height - 30);
        } else {
            session_->Key(way);
        }
        ASSERT_TRUE(session_->WaitForNoWindow("value"));
        ASSERT_TRUE(session_->Focus(window_));
        session_->Key("Return");
        ExpectPopup("value", "v");
        session_->RequestClose(window_);
        ExpectExit(0);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// While the popup is open it alone takes the keys: Enter, Escape or Space, with Shift too,
// dismiss it; every other key, one of those with Ctrl or Alt among them, rings the bell
// once; a modifier alone does nothing. None of them reaches the panel's field.
TEST_F(DemoTest, EachKeyToThePopupDismissesItOrRingsTheBellOnce) {
    struct Row {
        const char *keys;  // typed into the popup first
        const char *dismiss;
        int bells;
    };
    const Row rows[] = {
        {"q", "Return", 1},
        {"Tab BackSpace", "Escape", 2},
        {"ctrl+Return alt+Return", "space", 2},
        {"ctrl+Escape alt+Escape", "KP_Enter", 2},
        {"ctrl+space alt+space", "shift+Return", 2},
        {"Shift_L Control_L", "Return", 0},
    };
    LaunchDemo();
    session_->Type("v");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.keys);
        session_->Key("Return");
        std::string shown;
        unsigned long popup = WaitForPopup("value", &shown);
        ASSERT_NE(popup, 0u);
        EXPECT_EQ(shown, "v");
        ASSERT_TRUE(session_->Focus(popup));
        const int bells = session_->Bells();
        session_->Key(row.keys);
        session_->Key(row.dismiss);
        ASSERT_TRUE(session_->WaitForNoWindow("value")) << "not dismissed by " << row.dismiss;
        EXPECT_EQ(session_->Bells() - bells, row.bells);
        ASSERT_TRUE(session_->Focus(window_));
    }
    session_->Key("Return");
    ExpectPopup("value", "v");
    session_->Click(window_, kQuitX, kButtonY);
    ExpectExit(3);
}

// With no window manager nobody else gives the keyboard to a window that opens: the
// panel's window takes it, the popup takes it, and the panel's window takes it back.
TEST_F(DemoTest, WithoutAWindowManagerEachWindowTakesTheFocusWhenItOpens) {
    LaunchDemo(false);
    ASSERT_TRUE(session_->WaitForFocus(window_)) << "the window did not take the focus";
    session_->Type("hi");
    session_->Key("Return");
    std::string shown;
    unsigned long popup = WaitForPopup("value", &shown);
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(shown, "hi");
    ASSERT_TRUE(session_->WaitForFocus(popup)) << "the popup did not take the focus";
    session_->Key("Return");
    ASSERT_TRUE(session_->WaitForNoWindow("value"));
    ASSERT_TRUE(session_->WaitForFocus(window_)) << "the window did not take the focus back";
    session_->Type("!");
    session_->Key("Return");
    ExpectPopup("value", "hi!");
    session_->Click(window_, kQuitX, kButtonY);
    ExpectExit(3);
}

// Caps Lock matters only where the typed text cannot be seen.
TEST_F(DemoTest, CapsLockIsNotMarkedOnAFieldThatShowsItsText) {
    LaunchDemo();
    const Area fieldStart = {kFieldLeft, kFieldCenterY - 12, 60, 24};
    const Area fieldEnd = {kFieldLeft + 100, kFieldCenterY - 12, 100, 24};
    Look start = LookAt(fieldStart);
    Look end = LookAt(fieldEnd);
    session_->Key("Caps_Lock");
    session_->Type("x");
    // Once the letter is drawn the window has seen Caps Lock too.
    ASSERT_TRUE(WaitForLook(fieldStart, start, false));
    EXPECT_EQ(LookAt(fieldEnd), end);
    session_->Key("Caps_Lock");
    session_->Click(window_, kQuitX, kButtonY);
    ExpectExit(3);
}

// How far the ink of an area reaches across and down: the pixels that differ from the
// first of their row, where each row of the ground is one colour and no text starts.
struct Extent {
    int width = 0;
    int height = 0;
};

Extent InkExtent(const Look &look, const Area &area) {
    int left = area.width, right = -1, top = area.height, bottom = -1;
    for (int row = 0; row < area.height; ++row) {
        const unsigned long ground = look[static_cast<size_t>(row * area.width)];
        for (int column = 0; column < area.width; ++column) {
            if (look[static_cast<size_t>(row * area.width + column)] != ground) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    return right < 0 ? Extent{} : Extent{right - left + 1, bottom - top + 1};
}

// FLTK takes an '@' word at the start or the end of a text for one of its symbols ("@circle"
// a disc as high as the text's box); the texts Sentry draws show as they are typed: a text
// label, a button's caption, a popup's message. So shown, "@circle" and " @circle" leave
// the same ink, one line of text (a pixel may differ where a glyph's edge falls).
TEST_F(DemoTest, ATextStartingWithAnAtSignShowsAsTyped) {
    const Area label = {12, 130, 308, 24};   // from the panel's ground left of the label
    const Area caption = {124, 84, 82, 20};  // inside the Show button's edges
    std::vector<std::vector<Extent>> inks;
    for (const std::string text : {"@circle", " @circle"}) {
        SCOPED_TRACE("'" + text + "'");
        LaunchDemo();
        const Look before = LookAt(label);
        session_->Type(text);
        session_->Key("F2");
        ASSERT_TRUE(WaitForLook(label, before, false)) << "the label did not change";
        std::vector<Extent> ink = {InkExtent(LookAt(label), label),
                                   InkExtent(LookAt(caption), caption)};
        session_->Key("Return");
        std::string shown;
        const unsigned long popup = WaitForPopup("value", &shown);
        ASSERT_NE(popup, 0u);
        EXPECT_EQ(shown, text);
        int width = 0, height = 0;
        session_->WindowSize(popup, &width, &height);
        const Area message = {8, 8, width - 16, height - 72};  // above the OK button
        ink.push_back(InkExtent(LookAt(message, popup), message));
        ASSERT_TRUE(session_->Focus(popup));
        session_->Key("Return");
        ASSERT_TRUE(session_->WaitForNoWindow("value"));
        session_->Click(window_, kQuitX, kButtonY);
        ExpectExit(3);
        inks.push_back(ink);
    }
    const char *places[] = {"the label", "the button's caption", "the popup's message"};
    for (size_t i = 0; i < std::size(places); ++i) {
        SCOPED_TRACE(places[i]);
        const Extent &typed = inks[0][i], &plain = inks[1][i];
        EXPECT_GT(plain.width, 0) << "no text drawn";
        EXPECT_NEAR(typed.width, plain.width, 1);
        EXPECT_NEAR(typed.height, plain.height, 1);
    }
}

TEST_F(DemoTest, AWindowPutElsewhereByTheUserStaysThere) {
    LaunchDemo();
    int left = 0, top = 0, width = 0, height = 0, screenWidth = 0, screenHeight = 0;
    session_->WindowPosition(window_, &left, &top);
    session_->WindowSize(window_, &width, &height);
    session_->ScreenSize(&screenWidth, &screenHeight);
    // It opened centred on the screen, not at its place in the resource (80, 60).
    EXPECT_EQ(left, (screenWidth - width) / 2);
    EXPECT_EQ(top, (screenHeight - height) / 2);
    session_->Move(window_, 300, 200);
    session_->Type("moved");
    session_->Key("Return");
    ExpectPopup("value", "moved");
    session_->WindowPosition(window_, &left, &top);
    EXPECT_EQ(left, 300);
    EXPECT_EQ(top, 200);
    session_->RequestClose(window_);
    ExpectExit(0);
}

// A request the X server refuses (a window gone, as after a window manager has died) ends
// nothing: the program goes on, and says nothing.
TEST_F(DemoTest, ARefusedXRequestIsNoReasonToEnd) {
    LaunchDemo();
    session_->Key("F1");
    session_->Type("on");
    session_->Key("Return");
    ExpectPopup("value", "on");
    session_->Click(window_, kQuitX, kButtonY);
    ExpectExit(3);
}

TEST_F(DemoTest, ClosingTheWindowEndsTheProgramWithZero) {
    LaunchDemo();
    session_->RequestClose(window_);
    ExpectExit(0);
    EXPECT_TRUE(session_->WaitForNoWindow("Desktop demo"));
}

TEST_F(DemoTest, ClosingTheWindowEndsAnOpenPopupAndTheProgram) {
    LaunchDemo();
    session_->Key("Return");
    ASSERT_NE(session_->WaitForWindow("value"), 0u);
    session_->RequestClose(window_);
    ExpectExit(0);
    EXPECT_TRUE(session_->WaitForNoWindow("value"));
}

// A slow check in a callback: the window says so before it starts. What is typed and
// clicked while it runs never reaches the panel, not even the Enter or the click that would
// press a button a second time; what is typed after it does.
TEST_F(DemoTest, WhatIsTypedOrClickedDuringASlowCheckIsDropped) {
    LaunchDemo();
    session_->Type("ab");
    session_->Click(window_, kCheckX, kButtonY);
    ASSERT_NE(session_->WaitForWindow("Desktop demo: checking"), 0u)
        << "the panel was not drawn before the check";
    session_->Type("cd");
    session_->Key("Return");
    session_->Click(window_, kShowX, kButtonY);
    child_.Signal(SIGUSR1);
    ASSERT_NE(session_->WaitForWindow("Desktop demo"), 0u) << "the check did not end";
    session_->Type("z");
    session_->Key("Return");
    ExpectPopup("value", "abz");
    session_->Click(window_, kQuitX, kButtonY);
    ExpectExit(3);
}

// Closing the window while the check runs is no input to drop: the program ends once the
// check is over.
TEST_F(DemoTest, ClosingTheWindowDuringASlowCheckEndsTheProgram) {
    LaunchDemo();
    session_->Click(window_, kCheckX, kButtonY);
    ASSERT_NE(session_->WaitForWindow("Desktop demo: checking"), 0u);
    session_->Type("x");
    session_->RequestClose(window_);
    child_.Signal(SIGUSR1);
    ExpectExit(0);
}

TEST_F(DemoTest, ATerminatingSignalEndsTheProgramEvenInAPopup) {
    for (bool inPopup : {false, true}) {
        SCOPED_TRACE(inPopup ? "in a popup" : "in the loop");
        LaunchDemo();
        if (inPopup) {
            session_->Key("Return");
            ASSERT_NE(session_->WaitForWindow("value"), 0u);
        }
        child_.Signal(SIGTERM);
        ASSERT_TRUE(child_.Wait(15s));
        EXPECT_TRUE(child_.signalled);
        EXPECT_EQ(child_.signal, SIGTERM);
        EXPECT_TRUE(session_->WaitForNoWindow("Desktop demo"));
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Sentry
// ---------------------------------------------------------------------------

// Where each control lies in the window, read from the panel resource.
std::map<std::string, Area> ControlAreas(const std::string &resource) {
    std::map<std::string, Area> areas;
    toml::parse_result document = toml::parse_file(resource);
    const toml::array *panels = document["panel"].as_array();
    const toml::array *controls =
        panels != nullptr ? (*panels)[0].as_table()->get_as<toml::array>("control") : nullptr;
    if (controls == nullptr) {
        return areas;
    }
    for (const toml::node &node : *controls) {
        const toml::table &control = *node.as_table();
        int left = control["left"].value_or(0);
        int top = control["top"].value_or(0);
        int width = control["width"].value_or(0);
        int height = control["height"].value_or(0);
        areas[control["constant"].value_or(std::string())] = {left, top, width, height};
    }
    return areas;
}

const std::string kMismatch = "패스워드가 일치 하지 않습니다.";
const std::string kMatch = "패스워드가 일치 합니다.";
const std::string kNewMismatch = "새 패스워드가 일치 하지 않습니다.";
const std::string kChanged = "패스워드가 변경되었습니다.";

class SentryTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        std::string sentry = SENTRY_EXECUTABLE;
        if (sentry.empty() || access(sentry.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the sentry program is not built";
        }
        areas_ = ControlAreas(SENTRY_RESOURCE);
        // The shipped configuration, whose hash is of the shipped password "kq".
        config_ = ArtifactDirectory() + "/sentry-test.toml";
        test_support::WritePrivateFile(
            config_,
            test_support::ReadFile(std::filesystem::path(sentry).parent_path() / "sentry.toml"));
        expectedLog_ = "sentry: " + config_ +
                       " holds the shipped password, which is public: set your own with sentry "
                       "--set-password\n";
        // Where standard error is no terminal, the notice shows in a window first.
        Launch({sentry, "--frontend", "desktop", "--config", config_}, "Sentry", true,
               expectedLog_.substr(std::strlen("sentry: "),
                                   expectedLog_.size() - std::strlen("sentry: ") - 1));
    }

    void ClickControl(const std::string &constant) {
        const Area &area = AreaOf(constant);
        session_->Click(window_, area.left + area.width / 2, area.top + area.height / 2);
    }

    const Area &AreaOf(const std::string &constant) {
        static const Area kNone = {0, 0, 1, 1};
        auto found = areas_.find(constant);
        EXPECT_NE(found, areas_.end()) << constant << " is not in the resource";
        return found != areas_.end() ? found->second : kNone;
    }

    // The right end of a field, where it marks Caps Lock.
    Area FieldEnd(const std::string &constant) {
        const Area &field = AreaOf(constant);
        return {field.left + field.width - 100, field.top, 100, field.height};
    }

    std::map<std::string, Area> areas_;
    std::string config_;
};

TEST_F(SentryTest, AWrongLoginShowsTheErrorBox) {
    session_->Type("zz");
    ClickControl("PANEL_LOGIN");
    std::string shown;
    unsigned long popup = WaitForPopup("error", &shown);
    ASSERT_NE(popup, 0u);
    EXPECT_EQ(shown, kMismatch);
    EXPECT_TRUE(session_->Screenshot(ArtifactDirectory() + "/sentry-message-box.png"));
    ASSERT_TRUE(session_->Focus(popup));
    session_->Key("Return");
    ASSERT_TRUE(session_->WaitForNoWindow("error"));
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

TEST_F(SentryTest, ThePanelAndTheMessageBoxKeepTheirSize) {
    ExpectFixedSize(window_);
    session_->Key("Return");
    std::string shown;
    unsigned long popup = WaitForPopup("error", &shown);
    ASSERT_NE(popup, 0u);
    ExpectFixedSize(popup);
    ASSERT_TRUE(session_->Focus(popup));
    session_->Key("Return");
    ASSERT_TRUE(session_->WaitForNoWindow("error"));
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// Caps Lock, toggled on the keyboard, is marked on the focused password field, and on
// nothing else.
TEST_F(SentryTest, CapsLockIsMarkedOnTheFocusedPasswordField) {
    const Area loginEnd = FieldEnd("PANEL_LOGIN_PW");
    Look unmarked = LookAt(loginEnd);
    session_->Key("Caps_Lock");
    ASSERT_TRUE(WaitForLook(loginEnd, unmarked, false)) << "Caps Lock is not marked";
    EXPECT_TRUE(session_->Screenshot(ArtifactDirectory() + "/sentry-caps-lock.png"));
    session_->Key("Caps_Lock");
    ASSERT_TRUE(WaitForLook(loginEnd, unmarked, true)) << "the mark stays after Caps Lock";

    // On the login button nothing is marked, and on the next password field it is.
    int width = 0, height = 0;
    session_->WindowSize(window_, &width, &height);
    const Area window = {0, 0, width, height};
    Look onField = LookAt(window);
    session_->Key("Tab");
    ASSERT_TRUE(WaitForLook(window, onField, false));
    Look onButton = LookAt(window);
    session_->Key("Tab");
    ASSERT_TRUE(WaitForLook(window, onButton, false));
    const Area oldEnd = FieldEnd("PANEL_OLD_PW");
    Look oldUnmarked = LookAt(oldEnd);
    session_->Key("Caps_Lock");
    ASSERT_TRUE(WaitForLook(oldEnd, oldUnmarked, false)) << "Caps Lock is not marked";
    session_->Key("shift+Tab");
    EXPECT_TRUE(WaitForLook(window, onButton, true)) << "something is marked on the button";
    session_->Key("Caps_Lock");
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// Where the Caps Lock note's colour (kNoteColour) shows in an area of the window.
struct Note {
    int left = 0, top = 0, width = 0, height = 0;
};

Note NoteIn(const Look &look, const Area &area) {
    constexpr unsigned long kNote = 0xFFFFE1;
    int left = area.width, right = -1, top = area.height, bottom = -1;
    for (int row = 0; row < area.height; ++row) {
        for (int column = 0; column < area.width; ++column) {
            if (look[static_cast<size_t>(row * area.width + column)] == kNote) {
                left = std::min(left, column);
                right = std::max(right, column);
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    return right < 0 ? Note{} : Note{left, top, right - left + 1, bottom - top + 1};
}

// Whether a column of the note holds nothing but its colour: no text runs there.
bool NoteColumnIsClear(const Look &look, const Area &area, const Note &note, int column) {
    for (int row = note.top; row < note.top + note.height; ++row) {
        if (look[static_cast<size_t>(row * area.width + note.left + column)] != 0xFFFFE1) {
            return false;
        }
    }
    return true;
}

// The Caps Lock note speaks the user's language: "Caps Lock on" in English, "Caps Lock 켜짐"
// in Korean, whose tag is wider, each tag measured to hold its whole text.
TEST_F(DesktopTest, TheCapsLockNoteIsInTheUsersLanguage) {
    const std::string sentry = SENTRY_EXECUTABLE;
    if (sentry.empty() || access(sentry.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the sentry program is not built";
    }
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    const std::string config = ArtifactDirectory() + "/sentry-caps-lock.toml";
    test_support::WritePrivateFile(config, test_support::PasswordConfig("a-password"));
    const Area field = ControlAreas(SENTRY_RESOURCE)["PANEL_LOGIN_PW"];
    std::vector<Note> notes;
    for (const char *language : {"C", "ko_KR.UTF-8"}) {
        SCOPED_TRACE(language);
        test_support::RunOptions options;
        options.env["LANG"] = language;
        Launch({sentry, "--frontend", "desktop", "--config", config}, "Sentry", true, "", options);
        const Look unmarked = LookAt(field);
        session_->Key("Caps_Lock");
        ASSERT_TRUE(WaitForLook(field, unmarked, false)) << "Caps Lock is not marked";
        const Look marked = LookAt(field);
        session_->Key("Caps_Lock");
        const Note note = NoteIn(marked, field);
        ASSERT_GT(note.width, 0) << "no note";
        EXPECT_TRUE(NoteColumnIsClear(marked, field, note, 0)) << "text beyond the note's left";
        EXPECT_TRUE(NoteColumnIsClear(marked, field, note, note.width - 1))
            << "text beyond the note's right";
        notes.push_back(note);
        session_->RequestClose(window_);
        ExpectExit(0);
    }
    EXPECT_GT(notes[1].width, notes[0].width) << "the note is not in Korean";
}

// Sentry with a configuration of its own, whose password is no public one: no notice
// comes before the panel.
class QuietSentryTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        sentry_ = SENTRY_EXECUTABLE;
        if (sentry_.empty() || access(sentry_.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the sentry program is not built";
        }
        config_ = ArtifactDirectory() + "/sentry-quiet.toml";
        test_support::WritePrivateFile(config_, test_support::PasswordConfig("a-password"));
        areas_ = ControlAreas(SENTRY_RESOURCE);
    }

    void LaunchSentry(const test_support::RunOptions &options = test_support::RunOptions()) {
        Launch({sentry_, "--frontend", "desktop", "--config", config_}, "Sentry", true, "",
               options);
    }

    // Clicks a field and waits until its frame shows it focused.
    bool FocusByClick(const std::string &constant) {
        const Area &field = areas_[constant];
        const Area edge = {field.left, field.top + field.height / 2, 1, 1};
        const Look before = LookAt(edge);
        session_->Click(window_, field.left + field.width / 2, field.top + field.height / 2);
        return WaitForLook(edge, before, false);
    }

    std::string sentry_;
    std::string config_;
    std::map<std::string, Area> areas_;
};

// Caps Lock changed while the window had not the keyboard (on another keyboard, in
// another program) is marked, and unmarked, once the window has it again.
TEST_F(QuietSentryTest, CapsLockChangedElsewhereIsMarkedWhenTheFocusComesBack) {
    LaunchSentry();
    const Area &field = areas_["PANEL_LOGIN_PW"];
    const Area end = {field.left + field.width - 100, field.top, 100, field.height};
    const Look unmarked = LookAt(end);
    session_->FocusNothing();
    session_->LockCapsLock();
    ASSERT_TRUE(session_->Focus(window_));
    ASSERT_TRUE(WaitForLook(end, unmarked, false)) << "Caps Lock is not marked";
    session_->FocusNothing();
    session_->UnlockCapsLock();
    ASSERT_TRUE(session_->Focus(window_));
    ASSERT_TRUE(WaitForLook(end, unmarked, true)) << "the mark stays after Caps Lock";
    session_->RequestClose(window_);
    ExpectExit(0);
}

// Caps Lock locked before Sentry starts is marked as soon as the window has the keyboard.
TEST_F(QuietSentryTest, CapsLockLockedBeforeTheStartIsMarked) {
    session_->LockCapsLock();
    LaunchSentry();
    const Area &field = areas_["PANEL_LOGIN_PW"];
    const Area end = {field.left + field.width - 100, field.top, 100, field.height};
    EXPECT_TRUE(test_support::WaitUntil([&] { return NoteIn(LookAt(end), end).width > 0; }, 10s))
        << "Caps Lock is not marked";
    session_->RequestClose(window_);
    ExpectExit(0);
}

// The window draws a key without a round trip to the X server, and draws no more than what
// the key changed: nothing on the way of a key (the first one among them), of Caps Lock or
// of the keyboard's coming back waits for a reply, and each act draws inside the controls
// it changed. Each act is counted from one click that moves the focus to the next, seen
// drawn: the window has then handled all that came before. The click draws the two
// controls it moves the focus between.
TEST_F(QuietSentryTest, AKeyWaitsForNoReplyAndDrawsOnlyWhatItChanged) {
    test_support::RelayedDisplay relay(session_->display());
    ASSERT_FALSE(relay.display().empty()) << "no port for the relay";
    test_support::RunOptions options;
    options.env["DISPLAY"] = relay.display();
    LaunchSentry(options);
    ASSERT_TRUE(FocusByClick("PANEL_OLD_PW"));
    ASSERT_TRUE(session_->WatchDrawing(window_)) << "the server tells no drawing";
    int width = 0, height = 0;
    session_->WindowSize(window_, &width, &height);
    const Area &login = areas_["PANEL_LOGIN_PW"];
    // Where a refused key's hint shows: under the field, as wide as the window.
    const Area underLogin = {0, login.top + login.height, width, 30};
    struct Act {
        const char *name;
        std::function<void()> act;
        std::vector<Area> draws;  // besides the two fields the clicks move the focus between
    };
    const Act acts[] = {
        {"typed characters", [&] { session_->Type("abc"); }, {}},
        {"Caps Lock on, a character, Caps Lock off",
         [&] {
             session_->Key("Caps_Lock");
             session_->Type("d");
             session_->Key("Caps_Lock");
         },
         {}},
        {"the keyboard going and coming back",
         [&] {
             session_->FocusNothing();
             ASSERT_TRUE(session_->Focus(window_));
         },
         {}},
        {"a character beyond ASCII, then one taken",
         [&] {
             session_->Type("\xed\x95\x9c");  // 한
             session_->Type("e");
         },
         {underLogin}},
        {"Backspace and Tab", [&] { session_->Key("BackSpace Tab"); }, {areas_["PANEL_NEW_PW"]}},
    };
    const char *fields[] = {"PANEL_LOGIN_PW", "PANEL_OLD_PW"};
    for (size_t i = 0; i < std::size(acts); ++i) {
        SCOPED_TRACE(acts[i].name);
        const size_t before = relay.ReplyCount();
        acts[i].act();
        ASSERT_TRUE(FocusByClick(fields[i % 2])) << "the window did not take the click";
        const std::vector<test_support::RelayedDisplay::Request> replies = relay.Replies();
        std::string answered;
        for (size_t r = before; r < replies.size(); ++r) {
            answered +=
                " " + std::to_string(replies[r].major) + "." + std::to_string(replies[r].minor);
        }
        EXPECT_EQ(replies.size(), before) << "replies to requests (major.minor):" << answered;
        std::vector<Area> allowed = acts[i].draws;
        allowed.push_back(areas_[fields[0]]);
        allowed.push_back(areas_[fields[1]]);
        for (const XSession::Drawn &drawn : session_->DrawnSince()) {
            EXPECT_TRUE(std::any_of(allowed.begin(), allowed.end(),
                                    [&](const Area &area) {
                                        return drawn.left >= area.left && drawn.top >= area.top &&
                                               drawn.left + drawn.width <= area.left + area.width &&
                                               drawn.top + drawn.height <= area.top + area.height;
                                    }))
                << "drawn at " << drawn.left << "," << drawn.top << " " << drawn.width << "x"
                << drawn.height;
        }
    }
    session_->RequestClose(window_);
    ExpectExit(0);
}

// A key refused because it is not ASCII (the keyboard left in Hangul mode) leaves a hint
// under the field until the next key that the field takes.
TEST_F(SentryTest, ACharacterBeyondAsciiLeavesAHintUntilTheNextKeyTaken) {
    const Area &field = AreaOf("PANEL_LOGIN_PW");
    const Area under = {field.left, field.top + field.height, field.width, 26};
    Look clear = LookAt(under);
    const std::pair<const char *, const char *> keys[] = {
        {"\xed\x95\x9c", "k"},  // 한, then a key taken
        {"\xc3\xa9", "q"},      // é
    };
    for (const auto &[refused, taken] : keys) {
        SCOPED_TRACE(refused);
        session_->Type(refused);
        ASSERT_TRUE(WaitForLook(under, clear, false)) << "no hint under the field";
        EXPECT_TRUE(session_->Screenshot(ArtifactDirectory() + "/sentry-hint.png"));
        session_->Type(taken);
        ASSERT_TRUE(WaitForLook(under, clear, true)) << "the hint stays after a key taken";
    }
    session_->Key("Return");
    ExpectPopup("Login", kMatch);
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// An entry wider than its field scrolls: masks up to the caret at the field's right end,
// a mark on the panel's ground at its left end; erasing brings the start back.
TEST_F(SentryTest, ALongEntryScrollsWithAMarkOnTheLeft) {
    const Area &field = AreaOf("PANEL_LOGIN_PW");
    const Area rightEnd = {field.left + field.width - 20, field.top + 5, 12, field.height - 10};
    // Right of where the caret of an empty field stands.
    const Area leftEnd = {field.left + 8, field.top + 5, 4, field.height - 10};
    const Look clearRight = LookAt(rightEnd);
    const Look clearLeft = LookAt(leftEnd);
    ASSERT_FALSE(clearRight.empty());
    const unsigned long ground = clearRight.front();
    const auto marked = [&](const Look &look) {
        return std::count(look.begin(), look.end(), ground) * 4 < static_cast<long>(look.size());
    };
    EXPECT_FALSE(marked(clearLeft));

    session_->Type(std::string(49, 'k'));
    ASSERT_TRUE(test_support::WaitUntil([&] { return marked(LookAt(leftEnd)); }, 10s))
        << "no mark at the left end";
    EXPECT_NE(LookAt(rightEnd), clearRight) << "no masks at the right end";
    EXPECT_TRUE(session_->Screenshot(ArtifactDirectory() + "/sentry-long-entry.png"));

    for (int i = 0; i < 46; ++i)
        session_->Key("BackSpace");
    ASSERT_TRUE(WaitForLook(rightEnd, clearRight, true)) << "masks left at the right end";
    EXPECT_FALSE(marked(LookAt(leftEnd))) << "the mark stays";
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// A heading takes more ink than a label: "패스워드" begins both the change form's heading
// and the login field's label.
TEST_F(SentryTest, AHeadingIsDrawnHeavierThanALabel) {
    const auto inkOfTheWord = [this](const std::string &constant) {
        const Area &control = AreaOf(constant);
        const Look look = LookAt({control.left, control.top, 48, control.height});
        const unsigned long ground = look.empty() ? 0 : look.front();
        return std::count_if(look.begin(), look.end(),
                             [ground](unsigned long pixel) { return pixel != ground; });
    };
    const auto label = inkOfTheWord("PANEL_LOGIN_LABEL");
    const auto heading = inkOfTheWord("PANEL_CHANGE_HEADING");
    EXPECT_GT(label, 0);
    EXPECT_GT(heading, label * 5 / 4) << "label " << label << ", heading " << heading;
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// The focused field or button wears a frame, which Tab moves on.
TEST_F(SentryTest, TheFocusFrameMovesWithTab) {
    const Area &field = AreaOf("PANEL_LOGIN_PW");
    const Area &button = AreaOf("PANEL_LOGIN");
    const Area fieldEdge = {field.left, field.top + field.height / 2, 1, 1};
    const Area buttonEdge = {button.left, button.top + button.height / 2, 1, 1};
    Look frame = LookAt(fieldEdge);
    EXPECT_NE(LookAt(buttonEdge), frame);
    session_->Key("Tab");
    ASSERT_TRUE(WaitForLook(buttonEdge, frame, true)) << "the button wears no frame";
    EXPECT_NE(LookAt(fieldEdge), frame);
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

TEST_F(SentryTest, ARightLoginThenAFullChangeOfThePassword) {
    session_->Type("kq");
    session_->Key("Return");
    ExpectPopup("Login", kMatch, "Return", "information");
    EXPECT_TRUE(session_->Screenshot(ArtifactDirectory() + "/sentry-panel.png"));

    // The login filled the current-password field; the new entries must agree.
    ClickControl("PANEL_NEW_PW");
    session_->Type("n3w");
    ClickControl("PANEL_CONFIRM_PW");
    session_->Type("n3x");
    ClickControl("PANEL_CHANGE");
    ExpectPopup("error", kNewMismatch, "Return", "error");
    // The command has read the repeat field: what is typed there now replaces its entry.
    ClickControl("PANEL_CONFIRM_PW");
    session_->Type("n3w");
    LookAt(AreaOf("PANEL_MATCH_MARK"));
    EXPECT_TRUE(session_->Screenshot(ArtifactDirectory() + "/sentry-change-form.png"));
    session_->Key("Return");
    ExpectPopup("Login", kChanged);

    // From now on only the new password logs in.
    ClickControl("PANEL_LOGIN_PW");
    session_->Key("BackSpace BackSpace");
    ClickControl("PANEL_LOGIN");
    ExpectPopup("error", kMismatch);
    ClickControl("PANEL_LOGIN_PW");
    session_->Type("kq");
    ClickControl("PANEL_LOGIN");
    ExpectPopup("error", kMismatch);
    ClickControl("PANEL_LOGIN_PW");
    session_->Key("BackSpace BackSpace");
    session_->Type("n3w");
    session_->Key("Return");
    ExpectPopup("Login", kMatch);

    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// An Alt chord is a command, never a character: k, Alt+b, q is the password "kq".
TEST_F(SentryTest, AnAltChordTypesNothing) {
    session_->Type("k");
    session_->Key("alt+b");
    session_->Type("q");
    session_->Key("Return");
    ExpectPopup("Login", kMatch);
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

// The third wrong password in a row is answered once its pause is over: the window's wait
// for input ends at the pause's deadline with nothing typed.
TEST_F(SentryTest, TheThirdWrongPasswordInARowIsAnsweredAfterItsPause) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ClickControl("PANEL_LOGIN");
        ExpectPopup("error", kMismatch);
    }
    ClickControl("PANEL_CLOSE");
    ExpectExit(0);
}

TEST_F(SentryTest, ClosingTheWindowEndsSentryWithZero) {
    session_->Type("kq");
    session_->RequestClose(window_);
    ExpectExit(0);
}

// The window runs in the program beside sentry, which sentry's own process became: the
// caller's process id is the window's, and a signal to it ends the window program.
TEST_F(SentryTest, TheWindowProgramKeepsTheCallersProcessAndSignals) {
    char target[4096] = {};
    std::string link = "/proc/" + std::to_string(child_.pid()) + "/exe";
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), std::string(SENTRY_EXECUTABLE) + "-desktop");
    child_.Signal(SIGTERM);
    ASSERT_TRUE(child_.Wait(15s));
    EXPECT_TRUE(child_.signalled);
    EXPECT_EQ(child_.signal, SIGTERM);
}

// An X server that dies under the window ends sentry as closing the window does: with 0,
// and without a word; in the loop and in a message box alike.
TEST(SentryDisplayLost, TheXServerDyingEndsSentryLikeClosingTheWindow) {
    std::string sentry = SENTRY_EXECUTABLE;
    if (sentry.empty() || access(sentry.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the sentry program is not built";
    }
    if (!desktop_test::HaveProgram("Xvfb") || !desktop_test::HaveProgram("xdotool")) {
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    }
    std::string log = ArtifactDirectory() + "/display-lost.log";
    std::string config = ArtifactDirectory() + "/display-lost.toml";
    test_support::WritePrivateFile(config, test_support::PasswordConfig("kq"));
    for (bool inPopup : {false, true}) {
        SCOPED_TRACE(inPopup ? "in a message box" : "in the loop");
        XSession session;
        std::string error;
        ASSERT_TRUE(session.Start(&error)) << error;
        Child child;
        ASSERT_TRUE(child.Start({sentry, "--frontend", "desktop", "--config", config},
                                session.display(), log));
        unsigned long window = session.WaitForWindow("Sentry");
        ASSERT_NE(window, 0u) << ReadFile(log);
        if (inPopup) {
            ASSERT_TRUE(session.Focus(window));
            session.Type("zz");
            session.Key("Return");
            ASSERT_NE(session.WaitForWindow("error"), 0u);
        }
        session.Kill();
        ASSERT_TRUE(child.Wait(15s)) << "sentry outlived its X server";
        EXPECT_TRUE(child.exited) << "ended by signal " << child.signal;
        EXPECT_EQ(child.exitCode, 0);
        EXPECT_EQ(ReadFile(log), "");
    }
}

// Expects a window to keep one size, the one it has, in the size hints (min = max) and in
// the Motif hints, which offer and draw neither resizing nor maximising, nor minimising a
// message box; under a window manager, what it allows agrees.
void ExpectFixedFrame(XSession &session, unsigned long window, bool box, bool managed) {
    int width = 0, height = 0, minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    session.WindowSize(window, &width, &height);
    ASSERT_TRUE(session.SizeLimits(window, &minWidth, &minHeight, &maxWidth, &maxHeight));
    EXPECT_EQ(minWidth, width);
    EXPECT_EQ(minHeight, height);
    EXPECT_EQ(maxWidth, width);
    EXPECT_EQ(maxHeight, height);
    // flags, functions, decorations, input mode, status
    const std::vector<long> motif = session.Property32(window, "_MOTIF_WM_HINTS");
    ASSERT_EQ(motif.size(), 5u) << "no Motif hints";
    constexpr long kFunctionsGiven = 1, kDecorationsGiven = 2;
    constexpr long kAll = 1, kResize = 2, kMove = 4, kMinimise = 8, kMaximise = 16, kClose = 32;
    constexpr long kResizeHandles = 4, kMaximiseButton = 64, kTitle = 8;
    EXPECT_EQ(motif[0] & (kFunctionsGiven | kDecorationsGiven),
              kFunctionsGiven | kDecorationsGiven);
    EXPECT_EQ(motif[1] & (kAll | kResize | kMaximise), 0) << "functions " << motif[1];
    EXPECT_EQ(motif[1] & (kMove | kClose), kMove | kClose) << "functions " << motif[1];
    EXPECT_EQ((motif[1] & kMinimise) != 0, !box) << "functions " << motif[1];
    EXPECT_EQ(motif[2] & (kAll | kResizeHandles | kMaximiseButton), 0)
        << "decorations " << motif[2];
    EXPECT_EQ(motif[2] & kTitle, kTitle) << "decorations " << motif[2];
    if (managed) {
        const std::vector<std::string> allowed =
            session.AtomNames(window, "_NET_WM_ALLOWED_ACTIONS");
        auto allows = [&](const std::string &action) {
            return std::find(allowed.begin(), allowed.end(), action) != allowed.end();
        };
        EXPECT_TRUE(allows("_NET_WM_ACTION_MOVE"));
        EXPECT_TRUE(allows("_NET_WM_ACTION_CLOSE"));
        EXPECT_FALSE(allows("_NET_WM_ACTION_RESIZE"));
        EXPECT_FALSE(allows("_NET_WM_ACTION_MAXIMIZE_HORZ"));
        EXPECT_FALSE(allows("_NET_WM_ACTION_MAXIMIZE_VERT"));
    }
}

// The panel's window opens centred on the screen, its error box centred over it carrying its
// kind, both at a fixed size that the hints say: on a bare X server and under openbox.
TEST(SentryWindowFrame, ThePanelOpensCentredAndBothWindowsKeepTheirSize) {
    std::string sentry = SENTRY_EXECUTABLE;
    if (sentry.empty() || access(sentry.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the sentry program is not built";
    }
    if (!desktop_test::HaveProgram("Xvfb") || !desktop_test::HaveProgram("xdotool") ||
        !desktop_test::HaveProgram("openbox")) {
        GTEST_SKIP() << "Xvfb, xdotool or openbox is not installed";
    }
    std::string config = ArtifactDirectory() + "/window-frame.toml";
    test_support::WritePrivateFile(config, test_support::PasswordConfig("kq"));
    for (bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
        const std::string name = managed ? "window-frame-openbox" : "window-frame-bare";
        XSession session;
        std::string error;
        ASSERT_TRUE(session.Start(&error)) << error;
        Child manager;
        if (managed) {
            ASSERT_TRUE(manager.Start({"openbox", "--sm-disable"}, session.display(),
                                      ArtifactDirectory() + "/" + name + "-openbox.log"));
            ASSERT_TRUE(test_support::WaitUntil([&] { return session.WindowManagerRuns(); }, 10s))
                << "openbox did not take the screen";
        }
        const std::string log = ArtifactDirectory() + "/" + name + ".log";
        Child child;
        ASSERT_TRUE(child.Start({sentry, "--frontend", "desktop", "--config", config},
                                session.display(), log));
        unsigned long window = session.WaitForWindow("Sentry");
        ASSERT_NE(window, 0u) << ReadFile(log);
        if (managed) {
            // Framed and placed once the manager has said how wide the frame is.
            ASSERT_TRUE(test_support::WaitUntil(
                [&] { return session.Property32(window, "_NET_FRAME_EXTENTS").size() == 4; }, 10s));
        }
        int screenWidth = 0, screenHeight = 0, left = 0, top = 0, width = 0, height = 0;
        session.ScreenSize(&screenWidth, &screenHeight);
        session.WindowPosition(window, &left, &top);
        session.WindowSize(window, &width, &height);
        EXPECT_EQ(left, (screenWidth - width) / 2);
        EXPECT_EQ(top, (screenHeight - height) / 2);
        ExpectFixedFrame(session, window, false, managed);

        ASSERT_TRUE(session.Focus(window));
        session.Type("zz");
        session.Key("Return");
        unsigned long popup = session.WaitForWindow("error");
        ASSERT_NE(popup, 0u);
        EXPECT_EQ(session.WaitForUtf8Property(popup, "_UIRT_POPUP_MESSAGE"), kMismatch);
        EXPECT_EQ(session.Utf8Property(popup, "_UIRT_POPUP_KIND"), "error");
        if (managed) {
            ASSERT_TRUE(test_support::WaitUntil(
                [&] { return session.Property32(popup, "_NET_FRAME_EXTENTS").size() == 4; }, 10s));
        }
        int popupLeft = 0, popupTop = 0, popupWidth = 0, popupHeight = 0;
        session.WindowPosition(popup, &popupLeft, &popupTop);
        session.WindowSize(popup, &popupWidth, &popupHeight);
        EXPECT_EQ(popupLeft, left + (width - popupWidth) / 2);
        EXPECT_EQ(popupTop, top + (height - popupHeight) / 2);
        ExpectFixedFrame(session, popup, true, managed);
        EXPECT_TRUE(session.Screenshot(ArtifactDirectory() + "/" + name + ".png"));

        ASSERT_TRUE(session.Focus(popup));
        session.Key("Return");
        ASSERT_TRUE(session.WaitForNoWindow("error"));
        session.RequestClose(window);
        ASSERT_TRUE(child.Wait(15s)) << "sentry did not end";
        EXPECT_TRUE(child.exited) << "ended by signal " << child.signal;
        EXPECT_EQ(child.exitCode, 0);
        EXPECT_EQ(ReadFile(log), "");
        if (managed) {
            manager.Signal(SIGTERM);
            EXPECT_TRUE(manager.Wait(10s)) << "openbox did not end";
        }
    }
}

// Where no display answers, sentry says so in one line, in bounded time: a display that
// refuses, and one that takes the connection and never replies.
TEST(SentryHandover, ADisplayThatDoesNotAnswerIsReportedByTheCaller) {
    std::string sentry = SENTRY_EXECUTABLE;
    if (sentry.empty() || access(sentry.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "the sentry program is not built";
    }
    test_support::SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty()) << "no free port for the silent display";
    const std::pair<std::string, std::string> cases[] = {
        {":9999", "cannot open the display ':9999'"},
        {silent.display(),
         "the display '" + silent.display() + "' did not answer within 2 seconds"},
    };
    std::string log = ArtifactDirectory() + "/handover-no-display.log";
    std::string config = ArtifactDirectory() + "/handover.toml";
    test_support::WritePrivateFile(config, test_support::PasswordConfig("kq"));
    for (const auto &[display, problem] : cases) {
        SCOPED_TRACE(display);
        Child child;
        ASSERT_TRUE(
            child.Start({sentry, "--frontend", "desktop", "--config", config}, display, log));
        ASSERT_TRUE(child.Wait(15s)) << "sentry waits for the display";
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.exitCode, 255);
        EXPECT_EQ(ReadFile(log),
                  "sentry: the desktop user interface cannot start: " + problem + "\n");
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The terminal sentry is started from
// ---------------------------------------------------------------------------

// What a user types into the terminal while the window is up, or while sentry waits for a
// display: a password, typed in the wrong place.
constexpr char kTypedInTheTerminal[] = "typed-in-the-terminal";

// The notice of the shipped configuration for a user whose home is home, as a text.
std::string ShippedNoticeText(const std::string &home) {
    const std::string sentry = SENTRY_EXECUTABLE;
    return sentry.substr(0, sentry.rfind('/')) +
           "/sentry.toml holds the shipped password, which is public: set your own with sentry "
           "--set-password (it writes " +
           home + "/.config/sentry/sentry.toml)";
}

// The same as the line sentry writes.
std::string ShippedNotice(const std::string &home) {
    return "sentry: " + ShippedNoticeText(home) + "\n";
}

// A variable that once kept the notice of a window program quiet.
constexpr char kNoticeVariable[] = "SENTRY_CONFIG_NOTICE";

class SentryTerminalTest : public DesktopTest {
  protected:
    void SetUp() override {
        DesktopTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        sentry_ = SENTRY_EXECUTABLE;
        if (sentry_.empty() || access(sentry_.c_str(), X_OK) != 0) {
            GTEST_SKIP() << "the sentry program is not built";
        }
        ASSERT_FALSE(scratch_.path().empty());
        ASSERT_TRUE(terminal_.ok()) << "no pseudo-terminal";
        home_ = scratch_.path().string();
        config_ = home_ + "/sentry-test.toml";
        test_support::WritePrivateFile(config_, test_support::PasswordConfig("kq"));
        log_ = home_ + "/sentry.log";
    }

    // Starts sentry on the terminal, on display, with a home of its own (without a
    // configuration there: the shipped one is in force unless args name one).
    void StartOnTerminal(const std::vector<std::string> &args, const std::string &display,
                         std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv = {sentry_};
        argv.insert(argv.end(), args.begin(), args.end());
        env.emplace("TERM", "xterm-256color");
        test_support::RunOptions options = test_support::UserOptions(home_, env);
        options.terminal = terminal_.path();
        ASSERT_TRUE(child_.Start(argv, display, log_, options));
    }

    // Waits until no typed byte waits for a reader; false after 15 s.
    bool WaitUntilRead() {
        return test_support::WaitUntil([&] { return terminal_.Pending() == 0; }, 15s);
    }
    // Waits until the terminal no longer echoes what is typed; false after 15 s.
    bool WaitForEchoOff() {
        return test_support::WaitUntil(
            [&] {
                struct termios now {};
                return tcgetattr(terminal_.slave(), &now) == 0 && (now.c_lflag & ECHO) == 0;
            },
            15s);
    }

    // Expects the terminal as sentry found it: nothing typed echoed, nothing left unread
    // for the shell, the same modes.
    void ExpectTerminalAsFound() {
        EXPECT_EQ(terminal_.OutputSince(0).find(kTypedInTheTerminal), std::string::npos)
            << "echoed: " << terminal_.OutputSince(0);
        EXPECT_EQ(terminal_.Pending(), 0) << "typed bytes are left for the shell";
        EXPECT_EQ(terminal_.ModesChanged(), "") << "the terminal's modes are not put back";
    }

    test_support::ScratchDir scratch_{"sentry-desktop-terminal"};
    // The terminal sentry runs on as its controlling terminal. The test plays the terminal
    // and keeps the program's side open too, as the shell that waits for sentry does: what
    // sentry leaves unread there is what the shell would read next.
    test_support::Pty terminal_{24, 80, 15s};
    Child child_;
    std::string sentry_;
    std::string home_;
    std::string config_;
    std::string log_;
};

// A display that answers the display probe and then holds the window program's own
// connection: the window asked for, sentry says so in the probe's one line, in bounded time.
TEST_F(SentryTerminalTest, ADisplayThatStallsAfterTheProbeIsReportedInOneLine) {
    test_support::RelayedDisplay stalling(session_->display(), 1);
    ASSERT_FALSE(stalling.display().empty()) << "no free port for the stalling display";
    ASSERT_TRUE(child_.Start({sentry_, "--frontend", "desktop", "--config", config_},
                             stalling.display(), log_));
    ASSERT_TRUE(child_.Wait(15s)) << "sentry waits for the display";
    EXPECT_EQ(child_.exitCode, 255);
    EXPECT_EQ(ReadFile(log_), "sentry: the desktop user interface cannot start: the display '" +
                                  stalling.display() + "' did not answer within 2 seconds\n");
}

struct EndingCase {
    const char *name;
    std::function<void(XSession &, Child &, unsigned long window)> end;
    int signal;  // the signal that ends sentry, or 0 when it exits with 0
};

// While the window is up, what is typed into the terminal sentry was started from is read
// and dropped, never echoed, and the terminal is put back however sentry ends.
TEST_F(SentryTerminalTest, WhatIsTypedInTheTerminalIsDroppedUnechoedHoweverTheWindowEnds) {
    const EndingCase cases[] = {
        {"the window closed",
         [](XSession &s, Child &, unsigned long window) { s.RequestClose(window); }, 0},
        {"SIGTERM", [](XSession &, Child &c, unsigned long) { c.Signal(SIGTERM); }, SIGTERM},
        {"SIGUSR1, which nothing else handles",
         [](XSession &, Child &c, unsigned long) { c.Signal(SIGUSR1); }, SIGUSR1},
    };
    for (const EndingCase &ending : cases) {
        SCOPED_TRACE(ending.name);
        ASSERT_TRUE(session_->WaitForNoWindow("Sentry"));
        StartOnTerminal({"--frontend", "desktop", "--config", config_}, session_->display());
        const unsigned long window = session_->WaitForWindow("Sentry");
        ASSERT_NE(window, 0u) << ReadFile(log_);
        terminal_.Send(std::string(kTypedInTheTerminal) + "\r");
        EXPECT_TRUE(WaitUntilRead()) << "what is typed waits for the shell";
        ending.end(*session_, child_, window);
        ASSERT_TRUE(child_.Wait(15s)) << "sentry did not end";
        EXPECT_EQ(child_.signal, ending.signal);
        EXPECT_EQ(child_.exitCode, ending.signal == 0 ? 0 : -1);
        ExpectTerminalAsFound();
        EXPECT_EQ(ReadFile(log_), "");
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A start that fails after a wait for the display leaves nothing typed meanwhile either.
TEST_F(SentryTerminalTest, WhatIsTypedWhileTheDisplayIsAwaitedIsDroppedUnechoed) {
    test_support::SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty()) << "no free port for the silent display";
    StartOnTerminal({"--frontend", "desktop", "--config", config_}, silent.display());
    ASSERT_TRUE(WaitForEchoOff()) << "the terminal echoes";
    terminal_.Send(std::string(kTypedInTheTerminal) + "\r");
    EXPECT_TRUE(WaitUntilRead()) << "what is typed waits for the shell";
    ASSERT_TRUE(child_.Wait(15s)) << "sentry did not end";
    EXPECT_EQ(child_.exitCode, 255);
    ExpectTerminalAsFound();
}

// A display that answers both probes (sentry's and the window program's) and then holds
// the window program's own connection: the window program gives up in bounded time and
// becomes the terminal program, which shows the panel on the terminal. The notice of the
// shipped configuration comes once across both handovers, whatever the environment says.
TEST_F(SentryTerminalTest, AutoWithADisplayThatStallsAfterTheProbeRunsInTheTerminal) {
    test_support::RelayedDisplay stalling(session_->display(), 2);
    ASSERT_FALSE(stalling.display().empty()) << "no free port for the stalling display";
    StartOnTerminal({}, stalling.display(), {{kNoticeVariable, ShippedNoticeText(home_)}});
    ASSERT_TRUE(WaitForEchoOff()) << "the terminal echoes";
    terminal_.Send(kTypedInTheTerminal);
    ASSERT_TRUE(terminal_.WaitFor(0, "Ctrl+C")) << "no panel on the terminal";
    char target[4096] = {};
    const std::string link = "/proc/" + std::to_string(child_.pid()) + "/exe";
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sentry_) << "the window program stayed";
    terminal_.Send("\x03");
    ASSERT_TRUE(child_.Wait(15s)) << "sentry did not end";
    EXPECT_EQ(child_.signal, SIGINT);
    ExpectTerminalAsFound();
    EXPECT_EQ(ReadFile(log_), ShippedNotice(home_));
}

// The window program says the notice of the shipped configuration once, after sentry has
// handed over to it; no variable of the environment keeps it quiet.
TEST_F(SentryTerminalTest, TheNoticeComesOnceWithTheWindowWhateverTheEnvironmentSays) {
    for (const bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "the notice preset" : "nothing preset");
        ASSERT_TRUE(session_->WaitForNoWindow("Sentry"));
        std::map<std::string, std::string> env;
        if (preset) {
            env[kNoticeVariable] = ShippedNoticeText(home_);
        }
        StartOnTerminal({}, session_->display(), env);
        // Standard error is a file: the notice shows in a window too, once, before the panel.
        ExpectPopup("Sentry: notice", ShippedNoticeText(home_));
        const unsigned long window = session_->WaitForWindow("Sentry");
        ASSERT_NE(window, 0u) << ReadFile(log_);
        session_->RequestClose(window);
        ASSERT_TRUE(child_.Wait(15s)) << "sentry did not end";
        EXPECT_EQ(child_.exitCode, 0);
        EXPECT_EQ(ReadFile(log_), ShippedNotice(home_));
    }
}

}  // namespace
