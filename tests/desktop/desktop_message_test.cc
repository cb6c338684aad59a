// A start-up failure or a notice where the user reads no standard error (a program started
// from the desktop's menu): sentry shows its line in a window too, on a private X server,
// and ends, or goes on, once the window is closed; where standard error is a terminal, or
// no display is named, and for the password commands, the line is all.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "locales.h"
#include "pseudo_terminal.h"
#include "scratch.h"
#include "wait.h"
#include "x_session.h"

namespace {

using desktop_test::Child;
using desktop_test::XSession;
using namespace std::chrono_literals;

constexpr char kErrorTitle[] = "Sentry: error";

class MessageWindowTest : public ::testing::Test {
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
        }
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
        if (access(SENTRY_EXECUTABLE, X_OK) != 0) {
            GTEST_SKIP() << "the sentry program is not built";
        }
        // A configuration that does not parse, the one problem its line names.
        config_ = scratch_.path() / "bad.toml";
        test_support::WritePrivateFile(config_, "InitialPassword = \n");
        problem_ = config_.string() + ":1:19: ";
        logPath_ = (scratch_.path() / "sentry.log").string();
    }

    // Waits for the error window and returns its text; 0 in *window when none came.
    std::string WaitForErrorWindow(unsigned long *window) {
        *window = session_->WaitForWindow(kErrorTitle);
        return *window != 0 ? session_->WaitForUtf8Property(*window, "_UIRT_POPUP_MESSAGE") : "";
    }

    static XSession *session_;
    static std::string *skipReason_;
    test_support::ScratchDir scratch_{"sentry-message"};
    std::filesystem::path config_;
    std::string problem_;
    std::string logPath_;
};

XSession *MessageWindowTest::session_ = nullptr;
std::string *MessageWindowTest::skipReason_ = nullptr;

// Each way of closing the window ends the program, with the failure's status.
TEST_F(MessageWindowTest, BadConfigurationShowsItsLineUntilTheWindowIsClosed) {
    const std::vector<std::string> closings = {"Return", "Escape", "space", "close"};
    for (const std::string &closing : closings) {
        SCOPED_TRACE("closed by " + closing);
        Child sentry;
        ASSERT_TRUE(sentry.Start({SENTRY_EXECUTABLE, "--config", config_.string()},
                                 session_->display(), logPath_));
        unsigned long window = 0;
        const std::string text = WaitForErrorWindow(&window);
        ASSERT_NE(window, 0u) << "no window titled " << kErrorTitle;
        EXPECT_EQ(text.rfind(problem_, 0), 0u) << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << "one line: " << text;
        // The program waits for the window.
        EXPECT_FALSE(sentry.Wait(0ms));
        // The line is on standard error as well, as it is without a window.
        EXPECT_EQ(test_support::ReadFile(logPath_), "sentry: " + text + "\n");
        if (closing == "close") {
            session_->RequestClose(window);
        } else {
            ASSERT_TRUE(session_->Focus(window));
            session_->Key(closing);
        }
        ASSERT_TRUE(sentry.Wait(10s)) << "sentry did not end after the window closed";
        EXPECT_TRUE(sentry.exited);
        EXPECT_EQ(sentry.exitCode, 255);
        EXPECT_TRUE(session_->WaitForNoWindow(kErrorTitle));
    }
}

// A panel resource that cannot be read fails in the window program, its front end up: the
// window shows the resource's line, and the program ends with 255 once it is closed.
TEST_F(MessageWindowTest, BadResourceShowsItsLineUntilTheWindowIsClosed) {
    const std::filesystem::path built = std::filesystem::path(SENTRY_EXECUTABLE).parent_path();
    for (const char *program : {"sentry", "sentry-desktop"}) {
        std::filesystem::copy_file(built / program, scratch_.path() / program);
    }
    test_support::WriteFile(scratch_.path() / "Sentry.uir", "no resource\n");
    test_support::WritePrivateFile(scratch_.path() / "good.toml",
                                   test_support::PasswordConfig("a-password"));
    Child sentry;
    ASSERT_TRUE(sentry.Start({(scratch_.path() / "sentry").string(), "--frontend", "desktop",
                              "--config", (scratch_.path() / "good.toml").string()},
                             session_->display(), logPath_));
    unsigned long window = 0;
    const std::string text = WaitForErrorWindow(&window);
    ASSERT_NE(window, 0u) << "no window titled " << kErrorTitle;
    EXPECT_NE(text.find("Sentry.uir"), std::string::npos) << text;
    EXPECT_FALSE(sentry.Wait(0ms));
    ASSERT_TRUE(session_->Focus(window));
    session_->Key("Return");
    ASSERT_TRUE(sentry.Wait(10s)) << "sentry did not end after the window closed";
    EXPECT_EQ(sentry.exitCode, 255);
    EXPECT_EQ(test_support::ReadFile(logPath_), "sentry: " + text + "\n");
}

// Each notice of the configuration shows in a window before the panel; once it is closed,
// the program goes on to its panel, and ends as the panel does.
TEST_F(MessageWindowTest, ANoticeShowsBeforeThePanelWhichComesOnceItIsClosed) {
    const std::filesystem::path built = std::filesystem::path(SENTRY_EXECUTABLE).parent_path();
    const std::filesystem::path config = scratch_.path() / "notice.toml";
    const std::pair<std::string, std::string> cases[] = {
        {test_support::ReadFile(built / "sentry.toml"),
         config.string() + " holds the shipped password, which is public: set your own with "
                           "sentry --set-password"},
        {test_support::ClearPasswordConfig("a-password"),
         config.string() + ":1:19: InitialPassword is stored in the clear: replace it with its "
                           "hash (sentry --set-password)"},
    };
    for (const auto &[text, notice] : cases) {
        SCOPED_TRACE(notice);
        test_support::WritePrivateFile(config, text);
        ASSERT_TRUE(session_->WaitForNoWindow("Sentry"));
        Child sentry;
        ASSERT_TRUE(sentry.Start({SENTRY_EXECUTABLE, "--config", config.string()},
                                 session_->display(), logPath_));
        const unsigned long window = session_->WaitForWindow("Sentry: notice");
        ASSERT_NE(window, 0u) << "no notice window; log: " << test_support::ReadFile(logPath_);
        EXPECT_EQ(session_->WaitForUtf8Property(window, "_UIRT_POPUP_MESSAGE"), notice);
        ASSERT_TRUE(session_->Focus(window));
        session_->Key("Return");
        const unsigned long panel = session_->WaitForWindow("Sentry");
        ASSERT_NE(panel, 0u) << "no panel after the notice";
        session_->RequestClose(panel);
        ASSERT_TRUE(sentry.Wait(10s)) << "sentry did not end with its panel";
        EXPECT_EQ(sentry.exitCode, 0);
        EXPECT_EQ(test_support::ReadFile(logPath_), "sentry: " + notice + "\n");
    }
}

// With the line where the user reads it, or no display to show a window on, the line is
// all: the program ends at once, waiting for no window.
TEST_F(MessageWindowTest, NoWindowWhereStandardErrorIsATerminalOrNoDisplayIsNamed) {
    {
        SCOPED_TRACE("standard error a terminal");
        test_support::Pty terminal;
        ASSERT_TRUE(terminal.ok());
        test_support::RunOptions options;
        options.env["DISPLAY"] = session_->display();
        const size_t mark = terminal.Mark();
        pid_t pid = test_support::Spawn({SENTRY_EXECUTABLE, "--config", config_.string()}, options,
                                        test_support::kClosedFd, terminal.slave());
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(test_support::WaitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; },
                                            10s, 10ms))
            << "sentry waited with its line on a terminal";
        EXPECT_EQ(test_support::ShellStatus(status), 255);
        EXPECT_TRUE(terminal.WaitFor(mark, "sentry: " + problem_));
    }
    {
        SCOPED_TRACE("no display");
        Child sentry;
        ASSERT_TRUE(sentry.Start({SENTRY_EXECUTABLE, "--config", config_.string()}, "", logPath_));
        ASSERT_TRUE(sentry.Wait(10s)) << "sentry waited without a display";
        EXPECT_EQ(sentry.exitCode, 255);
        EXPECT_EQ(test_support::ReadFile(logPath_).rfind("sentry: " + problem_, 0), 0u);
    }
}

// The window's own button speaks the user's language, beside the program's title and text
// as given: the same window in English and in Korean, but for the button at its foot.
TEST_F(MessageWindowTest, TheButtonIsInTheUsersLanguage) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    const std::string program = std::string(SENTRY_EXECUTABLE) + "-desktop";
    const std::string title = "Sentry: a message";
    std::vector<std::vector<unsigned long>> looks;
    int width = 0, height = 0;
    for (const char *language : {"C", "ko_KR.UTF-8"}) {
        SCOPED_TRACE(language);
        test_support::RunOptions options;
        options.env["LANG"] = language;
        Child window;
        ASSERT_TRUE(window.Start({program, "--show-message", title, "One line of the program."},
                                 session_->display(), logPath_, options));
        const unsigned long shown = session_->WaitForWindow(title);
        ASSERT_NE(shown, 0u) << "no window titled " << title;
        session_->WindowSize(shown, &width, &height);
        // Drawn once two looks in a row agree.
        std::vector<unsigned long> look, last;
        ASSERT_TRUE(test_support::WaitUntil(
            [&] {
                last = std::exchange(look, session_->Pixels(shown, 0, 0, width, height));
                return !look.empty() && look == last;
            },
            10s));
        looks.push_back(look);
        ASSERT_TRUE(session_->Focus(shown));
        session_->Key("Return");
        ASSERT_TRUE(window.Wait(10s)) << "the window did not close";
        EXPECT_EQ(window.exitCode, 0);
        ASSERT_TRUE(session_->WaitForNoWindow(title));
    }
    ASSERT_EQ(looks[0].size(), looks[1].size()) << "the window's size changed";
    const auto half = looks[0].begin() + static_cast<long>(looks[0].size() / 2);
    EXPECT_TRUE(std::equal(looks[0].begin(), half, looks[1].begin())) << "the text changed";
    EXPECT_FALSE(std::equal(half, looks[0].end(), looks[1].begin() + (half - looks[0].begin())))
        << "the button is the English one";
}

// The password commands answer a script on standard error alone, display or not.
TEST_F(MessageWindowTest, NoWindowForThePasswordCommands) {
    const std::vector<std::vector<std::string>> commands = {
        {SENTRY_EXECUTABLE, "--hash-password"},
        {SENTRY_EXECUTABLE, "--set-password", "--config", (scratch_.path() / "new.toml").string()},
    };
    for (const std::vector<std::string> &command : commands) {
        SCOPED_TRACE(command[1]);
        Child sentry;
        // Standard input is empty: no password comes.
        ASSERT_TRUE(sentry.Start(command, session_->display(), logPath_));
        ASSERT_TRUE(sentry.Wait(10s)) << "sentry waited";
        EXPECT_EQ(sentry.exitCode, 1);
        EXPECT_EQ(test_support::ReadFile(logPath_), "sentry: no password given: nothing changed\n");
    }
}

}  // namespace
