// Sentry in a real terminal: the sentry program with the terminal front end, run in tmux
// and typed at as a user would. The screen is read back with capture-pane (UTF-8), the
// raw output stream with pipe-pane. Each test runs its own tmux server on a private
// socket in its own temporary folder, without DISPLAY.

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include "locales.h"
#include "process.h"
#include "scratch.h"
#include "silent_display.h"
#include "tmux_session.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// Passwords long enough that no escape sequence or drawn text holds one by chance.
constexpr char kInitialPassword[] = "Qx7Lm2Vb9Tz4Rk8Hw3Jd";
constexpr char kNewPassword[] = "Np5Gc1Ys6Fu0Ea2Wo9Ki";

// The popups' texts in UTF-8.
constexpr char kMismatch[] = "패스워드가 일치 하지 않습니다.";
constexpr char kMatch[] = "패스워드가 일치 합니다.";
constexpr char kChanged[] = "패스워드가 변경되었습니다.";
// The mark beside the repeat field: the new entries agree, or differ.
constexpr char kMarkMatch[] = "일치";
constexpr char kMarkMismatch[] = "불일치";
// The notice of the pause after the fourth wrong password in a row.
constexpr char kPauseNotice[] = "2초 동안 기다려 주십시오.";

// How long the program may take for one step (sanitizer builds are slow).
constexpr auto kPatience = 20s;

// What the program adds to the panel, in the user's language: the key line of the panel
// and of a message box, the hint after a character that the password fields cannot take,
// and the notice of a terminal too small.
struct AddedTexts {
    const char *panelKeys;
    std::vector<std::string> keyNames;  // set apart from the rest of the key line
    const char *action;                 // one of what the keys do, which is not
    const char *popupKey;
    const char *hint;
    std::vector<std::string> tooSmall;
};
// In the C locale.
const AddedTexts kEnglish = {
    "Tab next  Shift+Tab back  Enter confirm  닫기 quit  Ctrl+C quit  mouse select",
    {"Tab", "Shift+Tab", "Enter", "mouse", "Ctrl+C"},
    "next",
    "Esc close",
    "Check the Hangul/English key",
    {"too small", "Enlarge the window"},
};
// In a Korean locale.
const AddedTexts kKorean = {
    "Tab 다음  Shift+Tab 이전  Enter 확인  닫기 끝내기  Ctrl+C 끝내기  마우스 선택",
    {"Tab", "Shift+Tab", "Enter", "마우스", "Ctrl+C"},
    "다음",
    "Esc 닫기",
    "한/영 키를 확인하세요",
    {"작습니다", "창을 키워 주십시오"},
};

using test_support::ReadFile;

// The display column of a byte offset in a captured UTF-8 line (Hangul takes two cells).
int ColumnOf(const std::string &line, size_t byteOffset) {
    std::string prefix = line.substr(0, byteOffset);
    std::wstring wide(prefix.size() + 1, L'\0');
    size_t count = std::mbstowcs(wide.data(), prefix.c_str(), wide.size());
    if (count == static_cast<size_t>(-1))
        return -1;
    wide.resize(count);
    int width = wcswidth(wide.c_str(), wide.size());
    return width;
}

// The attributes that a text shows with.
struct Style {
    bool found = false;
    bool bold = false;
    bool reverse = false;
};

// The style of the first character of text's first occurrence in a screen captured with its
// attributes (capture-pane -e), whose SGR sequences set them; with skip, of the byte that
// many bytes further on.
Style StyleOf(const std::string &styled, const std::string &text, size_t skip = 0) {
    std::string plain;
    std::vector<Style> styles;
    Style now{true, false, false};
    for (size_t i = 0; i < styled.size();) {
        if (styled.compare(i, 2, "\x1b[") != 0) {
            plain.push_back(styled[i++]);
            styles.push_back(now);
            continue;
        }
        size_t end =
            styled.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZ`abcdefghijklmnopqrstuvwxyz~", i + 2);
        if (end == std::string::npos)
            break;
        if (styled[end] == 'm') {
            std::vector<int> codes;
            std::istringstream parameters(styled.substr(i + 2, end - i - 2));
            std::string code;
            while (std::getline(parameters, code, ';'))
                codes.push_back(code.empty() ? 0 : std::atoi(code.c_str()));
            if (codes.empty())
                codes.push_back(0);
            for (size_t k = 0; k < codes.size(); ++k) {
                switch (codes[k]) {
                case 0: now.bold = now.reverse = false; break;
                case 1: now.bold = true; break;
                case 22: now.bold = false; break;
                case 7: now.reverse = true; break;
                case 27: now.reverse = false; break;
                case 38:
                case 48:  // a colour's own numbers follow
                    k += k + 1 < codes.size() && codes[k + 1] == 2 ? 4 : 2;
                    break;
                default: break;
                }
            }
        }
        i = end + 1;
    }
    size_t at = plain.find(text);
    return at == std::string::npos || at + skip >= styles.size() ? Style{} : styles[at + skip];
}

// One tmux server with one 80 x 24 window, running sentry inside a small shell script that
// records what the terminal looked like before and after.
class SentryInTmux : public testing::Test {
  protected:
    static void SetUpTestSuite() { std::setlocale(LC_CTYPE, "C.UTF-8"); }

    void SetUp() override {
        if (!test_support::TmuxSession::Available())
            GTEST_SKIP() << "tmux is not installed";
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        dir_ = scratch_.path().string();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
        tmux_.emplace(dir_, "e2e");
        WriteConfig(kInitialPassword);
    }

    void WriteConfig(const std::string &password) {
        test_support::WriteFile(dir_ + "/sentry.toml", test_support::PasswordConfig(password));
    }

    test_support::RunResult Tmux(const std::vector<std::string> &args) {
        return tmux_->Command(args);
    }

    // Starts the window; sentry starts once the raw output is being recorded. The shell
    // around it stays, like a user's shell would: Ctrl+C does not end it, and it keeps the
    // pane open after sentry has ended.
    // display: the DISPLAY sentry is given, which makes it choose its front end (auto).
    void Start(int cols = 80, int rows = 24, const std::string &firstScreen = "Sentry",
               const std::string &executable = SENTRY_EXECUTABLE, const std::string &display = "") {
        std::string frontEnd = display.empty() ? "--frontend terminal" : "--frontend auto";
        ASSERT_TRUE(tmux_->StartInShell(cols, rows,
                                        language_ + "DISPLAY='" + display +
                                            "' sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' \"$d\" '" +
                                            executable + "' " + frontEnd +
                                            " --config \"$d/sentry.toml\""));
        ASSERT_TRUE(tmux_->RecordAndGo(dir_ + "/raw", kPatience)) << Screen();
        ASSERT_TRUE(WaitForText(firstScreen)) << Screen();
    }

    // The next Start runs sentry in the Korean UTF-8 locale.
    void SpeakKorean() {
        std::string error;
        ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
        language_ = std::string("LANG=") + test_support::kKoreanUtf8.name + " LOCPATH='" +
                    std::getenv("LOCPATH") + "' ";
    }

    std::string Screen() { return tmux_->Screen(); }
    // The screen with its attributes, as SGR sequences.
    std::string StyledScreen() { return Tmux({"capture-pane", "-p", "-e", "-t", "e2e"}).out; }
    std::string Format(const std::string &format) { return tmux_->Format(format); }

    // Waits until the screen shows every text (and, if given, none of the gone ones).
    bool WaitForScreen(const std::vector<std::string> &shown,
                       const std::vector<std::string> &gone = {}) {
        return tmux_->WaitForScreen(shown, gone, kPatience);
    }
    bool WaitForText(const std::string &shown) {
        return WaitForScreen(std::vector<std::string>{shown});
    }

    // Keys by tmux name (Enter, Tab, BSpace, ...).
    void Keys(const std::vector<std::string> &keys) { ASSERT_TRUE(tmux_->Keys(keys)); }
    // Text typed literally.
    void Type(const std::string &text) { ASSERT_TRUE(tmux_->Type(text)); }

    // When SENTRY_SCREENSHOTS is set, saves the pane as a terminal window shows it to
    // name in the terminal tests' artifacts folder (make screenshots gathers them).
    void Screenshot(const std::string &name) {
        if (std::getenv("SENTRY_SCREENSHOTS") == nullptr)
            return;
        std::string error;
        EXPECT_TRUE(
            tmux_->Screenshot(std::string(SENTRY_TEST_ARTIFACTS) + "/terminal/" + name, &error))
            << name << ": " << error;
    }

    // The screen line and column of a text.
    bool Locate(const std::string &text, int *row, int *col) {
        std::istringstream lines(Screen());
        std::string line;
        for (int r = 0; std::getline(lines, line); ++r) {
            size_t at = line.find(text);
            if (at != std::string::npos) {
                *row = r;
                *col = ColumnOf(line, at);
                return *col >= 0;
            }
        }
        return false;
    }

    // Bytes as the terminal sends them to the program.
    void Send(const std::string &bytes) {
        std::vector<std::string> args = {"send-keys", "-t", "e2e", "-H"};
        for (unsigned char c : bytes) {
            char h[4];
            std::snprintf(h, sizeof h, "%02x", c);
            args.push_back(h);
        }
        ASSERT_EQ(Tmux(args).status, 0);
    }

    // Text pasted as the terminal pastes it: in the brackets of bracketed paste when the
    // program asked for them, line ends as carriage returns.
    void Paste(const std::string &text) {
        ASSERT_EQ(Tmux({"set-buffer", "-b", "pasted", "--", text}).status, 0);
        ASSERT_EQ(Tmux({"paste-buffer", "-p", "-b", "pasted", "-t", "e2e"}).status, 0);
    }

    // A left click (press and release) on a cell, as the terminal reports it in the mouse
    // mode the program switched on.
    void Click(int row, int col) {
        bool sgr = Format("#{mouse_sgr_flag}") == "1";
        if (sgr) {
            std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
            Send("\x1b[<0;" + at + "M\x1b[<0;" + at + "m");
        } else {
            std::string press = "\x1b[M";
            press += static_cast<char>(32 + 0);
            press += static_cast<char>(32 + col + 1);
            press += static_cast<char>(32 + row + 1);
            std::string release = "\x1b[M";
            release += static_cast<char>(32 + 3);
            release += static_cast<char>(32 + col + 1);
            release += static_cast<char>(32 + row + 1);
            Send(press + release);
        }
    }

    void ClickOn(const std::string &text) {
        int row = 0, col = 0;
        ASSERT_TRUE(Locate(text, &row, &col)) << text << " not on the screen:\n" << Screen();
        Click(row, col + 1);
    }

    // The line of the screen that holds a text.
    std::string LineWith(const std::string &text) {
        std::istringstream lines(Screen());
        std::string line;
        while (std::getline(lines, line)) {
            if (line.find(text) != std::string::npos)
                return line;
        }
        return "";
    }

    void TypeLogin(const std::string &password) {
        Type(password);
        Keys({"Enter"});
    }

    // The program has ended with this status and left the terminal as it found it.
    void ExpectEndedAndRestored(const std::string &status) {
        ASSERT_TRUE(WaitForText("TTY_")) << Screen();
        std::string screen = Screen();
        EXPECT_NE(screen.find("EXIT=" + status), std::string::npos) << screen;
        EXPECT_NE(screen.find("TTY_SAME"), std::string::npos) << "terminal modes changed:\n"
                                                              << screen;
        EXPECT_NE(screen.find("BEFORE"), std::string::npos) << "the normal screen is not back:\n"
                                                            << screen;
        EXPECT_EQ(screen.find("닫기"), std::string::npos) << "the panel is still shown:\n"
                                                          << screen;
        EXPECT_EQ(Format("#{alternate_on}"), "0");
        EXPECT_EQ(Format("#{cursor_flag}"), "1") << "cursor hidden";
        EXPECT_EQ(Format("#{mouse_any_flag}"), "0") << "mouse reporting left on";
        EXPECT_EQ(Format("#{keypad_cursor_flag}"), "0") << "cursor keys left in application mode";
    }

    // The raw output never held the typed passwords, nor any eight characters of one.
    void ExpectNoPasswordInOutput(const std::vector<std::string> &passwords) {
        // The recorder writes the file on its own time: the shell's last words after the
        // program's end show that all of the program's output is in it.
        std::string raw;
        test_support::WaitUntil(
            [&] { return (raw = ReadFile(dir_ + "/raw")).find("TTY_") != std::string::npos; },
            kPatience, 25ms);
        ASSERT_NE(raw.find("Sentry"), std::string::npos) << "the raw output was not recorded";
        ASSERT_NE(raw.find("TTY_"), std::string::npos)
            << "the raw output was not recorded to the end";
        for (const std::string &password : passwords) {
            for (size_t i = 0; i + 8 <= password.size(); ++i) {
                EXPECT_EQ(raw.find(password.substr(i, 8)), std::string::npos)
                    << "part of a password in the output: " << password.substr(i, 8);
            }
        }
    }

    // Waits until sentry has a child process: the one that asks the display.
    bool WaitForDisplayProbe() {
        return test_support::WaitUntil(
            [&] {
                std::string pid = ReadFile(dir_ + "/pid");
                while (!pid.empty() && pid.back() == '\n')
                    pid.pop_back();
                return !pid.empty() && HasChild(pid);
            },
            kPatience, 25ms);
    }

    // Whether a process of /proc has this parent (field 4 of its stat, after the name).
    static bool HasChild(const std::string &parent) {
        for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
            std::string stat = ReadFile(entry.path() / "stat");
            size_t name = stat.rfind(')');
            if (name == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(name + 1));
            std::string state, ppid;
            if (fields >> state >> ppid && ppid == parent)
                return true;
        }
        return false;
    }

    // Tests run in each language.
    void ExpectTooSmallUntilEnlarged(const AddedTexts &texts);
    void ExpectKeyLineOnTheLastRow(const AddedTexts &texts);
    void ExpectHintUntilTheNextKey(const AddedTexts &texts);

    void SignalSentry(int signalNumber) {
        std::string pid = ReadFile(dir_ + "/pid");
        ASSERT_FALSE(pid.empty());
        ASSERT_EQ(kill(std::stoi(pid), signalNumber), 0);
    }

    // The folder outlives the tmux server that keeps its socket there.
    test_support::ScratchDir scratch_{"sentry-e2e"};
    std::string dir_;
    std::optional<test_support::TmuxSession> tmux_;
    std::string language_;  // the variables that give sentry its language; none: C
};

TEST_F(SentryInTmux, WrongLoginShowsTheKoreanError) {
    Start();
    Screenshot("sentry-terminal-panel.png");
    TypeLogin("wrong");
    ASSERT_TRUE(WaitForScreen({"error", kMismatch, "[ OK ]"})) << Screen();
    Screenshot("sentry-terminal-message-box.png");
    // The field shows masks only.
    EXPECT_NE(LineWith("로그인  ]").find("*****"), std::string::npos) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {"error", kMismatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

TEST_F(SentryInTmux, RightLoginFillsTheCurrentPasswordWithMasks) {
    Start();
    TypeLogin(kInitialPassword);
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Space"});
    ASSERT_TRUE(WaitForScreen({"현재 패스워드"}, {kMatch})) << Screen();
    std::string current = LineWith("현재 패스워드");
    std::string masks(std::strlen(kInitialPassword), '*');
    EXPECT_NE(current.find(masks), std::string::npos) << current;
    EXPECT_EQ(current.find(masks + "*"), std::string::npos) << current;
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
    ExpectNoPasswordInOutput({kInitialPassword});
}

// The shipped configuration holds the hash of the shipped password, which logs in.
TEST_F(SentryInTmux, TheShippedConfigurationLogsInWithTheShippedPassword) {
    test_support::WriteFile(
        dir_ + "/sentry.toml",
        test_support::ReadFile(std::filesystem::path(SENTRY_EXECUTABLE).parent_path() /
                               "sentry.toml"));
    Start();
    TypeLogin("kq");
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Space"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

// sentry --set-password on a terminal: asked twice without echo; entries that differ change
// nothing (1); Ctrl+C at a prompt puts the terminal back; two that agree set the password
// that the next start takes.
TEST_F(SentryInTmux, SetPasswordAsksTwiceWithoutEchoAndTheNextStartTakesIt) {
    const std::string before = ReadFile(dir_ + "/sentry.toml");
    // Each run has a tmux server of its own: one that was just killed may still hold the
    // socket of its folder.
    int runs = 0;
    const auto setPassword = [this, &runs]() {
        const std::string folder = dir_ + "/run" + std::to_string(++runs);
        std::filesystem::create_directories(folder);
        tmux_.emplace(folder, "e2e");
        ASSERT_TRUE(tmux_->StartInShell(
            80, 24, "'" SENTRY_EXECUTABLE "' --set-password --config '" + dir_ + "/sentry.toml'"));
        ASSERT_TRUE(tmux_->RecordAndGo(dir_ + "/raw", kPatience)) << Screen();
        ASSERT_TRUE(WaitForText("New password:")) << Screen();
    };
    // The prompts reached the terminal, the passwords never did.
    const auto expectNoPasswordInRaw = [this](const std::vector<std::string> &passwords) {
        const std::string raw = ReadFile(dir_ + "/raw");
        EXPECT_NE(raw.find("New password:"), std::string::npos) << "the output was not recorded";
        for (const std::string &password : passwords)
            EXPECT_EQ(raw.find(password), std::string::npos) << password;
    };
    struct {
        const char *name;
        std::string first, second;  // "" sends Ctrl+C at that prompt
        const char *status;
        const char *shown;
    } cases[] = {
        {"entries that differ", "Tmux-n3w", "Tmux-n3x", "1", "the two entries differ"},
        {"Ctrl+C at the second prompt", "Tmux-n3w", "", "130", "Repeat it:"},
    };
    for (const auto &tested : cases) {
        SCOPED_TRACE(tested.name);
        setPassword();
        Type(tested.first);
        Keys({"Enter"});
        ASSERT_TRUE(WaitForText("Repeat it:")) << Screen();
        if (tested.second.empty()) {
            Keys({"C-c"});
        } else {
            Type(tested.second);
            Keys({"Enter"});
        }
        ASSERT_TRUE(WaitForText("TTY_")) << Screen();
        const std::string screen = Screen();
        EXPECT_NE(screen.find("EXIT=" + std::string(tested.status)), std::string::npos) << screen;
        EXPECT_NE(screen.find("TTY_SAME"), std::string::npos) << "terminal modes changed:\n"
                                                              << screen;
        EXPECT_NE(screen.find(tested.shown), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Tmux-n3"), std::string::npos) << "a password was echoed:\n"
                                                             << screen;
        EXPECT_EQ(ReadFile(dir_ + "/sentry.toml"), before);
        expectNoPasswordInRaw({"Tmux-n3w", "Tmux-n3x"});
    }

    setPassword();
    Type("Tmux-n3w");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("Repeat it:")) << Screen();
    Type("Tmux-n3w");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("TTY_")) << Screen();
    EXPECT_NE(Screen().find("EXIT=0"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("TTY_SAME"), std::string::npos) << Screen();
    expectNoPasswordInRaw({"Tmux-n3w"});
    EXPECT_EQ(ReadFile(dir_ + "/sentry.toml").find("Tmux-n3w"), std::string::npos);

    tmux_.emplace(dir_, "e2e");
    Start();
    TypeLogin("Tmux-n3w");
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Space"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

// An Alt chord is a command, never a character: k, Alt+b, q is the password "kq".
TEST_F(SentryInTmux, AnAltChordTypesNothing) {
    WriteConfig("kq");
    Start();
    Type("k");
    Keys({"M-b"});
    Type("q");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

// What the terminal sends back when a program asks it (where the cursor is, whether the
// window has the focus, its colours) types nothing. A paste is typed whole or not at all:
// the password with a line end after it is refused whole (the field cannot take the line
// end), and the password alone fills the field with one mask per character.
TEST_F(SentryInTmux, AnswersTypeNothingAndAPasteIsTypedWholeOrNotAtAll) {
    // Short enough that the field shows every mask.
    const std::string password = "Pw4Lz8Qk2";
    WriteConfig(password);
    Start();
    Send("\x1b[5;24R\x1b[I\x1b[O\x1b]11;rgb:0000/0000/0000\x1b\\");
    Paste(password + "\n");
    Paste(password);
    const std::string masks(password.size(), '*');
    ASSERT_TRUE(WaitForText(masks)) << Screen();
    EXPECT_EQ(LineWith(masks).find(masks + "*"), std::string::npos) << Screen();
    EXPECT_EQ(Screen().find(kMatch), std::string::npos) << "a pasted line end logged in";
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
    ExpectNoPasswordInOutput({password});
    const std::string raw = ReadFile(dir_ + "/raw");
    const size_t on = raw.rfind("\x1b[?2004h");
    ASSERT_NE(on, std::string::npos) << "bracketed paste never asked for";
    EXPECT_NE(raw.find("\x1b[?2004l", on), std::string::npos) << "bracketed paste left on";
}

TEST_F(SentryInTmux, FullChangeThenLoginWithTheNewPassword) {
    Start();
    TypeLogin(kInitialPassword);
    ASSERT_TRUE(WaitForText(kMatch)) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    // Login field, login button, current password (filled by the login), new, repeat.
    Keys({"Tab", "Tab", "Tab"});
    Type(kNewPassword);
    Keys({"Tab"});
    Type(kNewPassword);
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Login", kChanged})) << Screen();
    ClickOn("[ OK ]");
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kChanged})) << Screen();

    // The old password no longer logs in; the new one does. A click on the login field's
    // masks (the topmost row of them) gives it the focus.
    ClickOn(std::string(std::strlen(kInitialPassword), '*'));
    for (size_t i = 0; i < std::strlen(kInitialPassword); ++i)
        Keys({"BSpace"});
    TypeLogin(kInitialPassword);
    ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << Screen();
    Keys({"Escape"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMismatch})) << Screen();
    for (size_t i = 0; i < std::strlen(kInitialPassword); ++i)
        Keys({"BSpace"});
    TypeLogin(kNewPassword);
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();

    // Close with the keyboard: Shift+Tab from the login field wraps round to Close.
    Keys({"BTab", "Enter"});
    ExpectEndedAndRestored("0");
    ExpectNoPasswordInOutput({kInitialPassword, kNewPassword});
}

// A short entry shows one mask per character, on a terminal that holds the whole panel and
// on one that shows the part around the focus. These are the README's pictures, taken in a
// Korean locale, where the key line is in the panel's language.
TEST_F(SentryInTmux, AShortEntryShowsOneMaskPerCharacter) {
    const std::string password = "Qz7w";
    const std::string fresh = "Ny4kT";
    WriteConfig(password);
    ASSERT_NO_FATAL_FAILURE(SpeakKorean());
    Start();
    TypeLogin(password);
    ASSERT_TRUE(WaitForText(kMatch)) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    // Login field, login button, current password (filled by the login), new, repeat.
    Keys({"Tab", "Tab", "Tab"});
    Type(fresh);
    Keys({"Tab"});
    Type(fresh);
    ASSERT_TRUE(WaitForScreen({kMarkMatch}, {kMarkMismatch})) << Screen();
    const auto expectMasks = [&](const std::string &label, size_t count) {
        const std::string line = LineWith(label);
        const std::string masks(count, '*');
        EXPECT_NE(line.find(masks), std::string::npos) << label << ": " << line;
        EXPECT_EQ(line.find(masks + "*"), std::string::npos) << label << ": " << line;
    };
    expectMasks("로그인  ]", password.size());
    expectMasks("현재 패스워드", password.size());
    expectMasks("새 패스워드 확인", fresh.size());
    Screenshot("sentry-terminal-masks.png");

    ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", "60", "-y", "20"}).status, 0);
    ASSERT_TRUE(test_support::WaitUntil(
        [&] { return Format("#{window_width}x#{window_height}") == "60x20"; }, kPatience, 25ms));
    ASSERT_TRUE(
        WaitForScreen({"새 패스워드 확인", kMarkMatch, "Tab 다음"}, {"too small", "마우스 선택"}))
        << Screen();
    expectMasks("새 패스워드 확인", fresh.size());
    Screenshot("sentry-terminal-60x20.png");
    // Back to a size where the shell's screen, with the notice's longer Korean line, shows whole.
    ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "24"}).status, 0);
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

// Enter moves on from the current password to the new one and to the repeat field, where it
// changes the password: typed into any other field, the change would be refused.
TEST_F(SentryInTmux, EnterThroughTheForm) {
    Start();
    TypeLogin(kInitialPassword);
    ASSERT_TRUE(WaitForText(kMatch)) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    // Login field, login button, current password (filled by the login).
    Keys({"Tab", "Tab", "Enter"});
    Type(kNewPassword);
    Keys({"Enter"});
    Type(kNewPassword);
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Login", kChanged})) << Screen();
    std::string masks(std::strlen(kNewPassword), '*');
    EXPECT_NE(LineWith("새 패스워드 확인").find(masks), std::string::npos) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kChanged})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
    ExpectNoPasswordInOutput({kInitialPassword, kNewPassword});
}

// The mark beside the repeat field, between it and the change button, follows each key.
TEST_F(SentryInTmux, TheMatchMarksAsTheRepeatEntryChanges) {
    const std::string fresh = kNewPassword;
    Start();
    // Login field, login button, current password, new password.
    Keys({"Tab", "Tab", "Tab"});
    Type(fresh);
    ASSERT_TRUE(WaitForText(kMarkMismatch)) << Screen();
    Keys({"Tab"});
    Type(fresh.substr(0, fresh.size() - 1));
    ASSERT_TRUE(WaitForText(kMarkMismatch)) << Screen();
    Type(fresh.substr(fresh.size() - 1));
    ASSERT_TRUE(WaitForScreen({kMarkMatch}, {kMarkMismatch})) << Screen();
    const std::string line = LineWith("새 패스워드 확인");
    const size_t masks = line.rfind('*');
    const size_t mark = line.find(kMarkMatch);
    const size_t button = line.find("변경");
    ASSERT_NE(masks, std::string::npos) << Screen();
    ASSERT_NE(mark, std::string::npos) << Screen();
    ASSERT_NE(button, std::string::npos) << Screen();
    EXPECT_LT(masks, mark) << line;
    EXPECT_LT(mark, button) << line;
    Keys({"BSpace"});
    ASSERT_TRUE(WaitForText(kMarkMismatch)) << Screen();
    Type(fresh.substr(fresh.size() - 1));
    ASSERT_TRUE(WaitForScreen({kMarkMatch}, {kMarkMismatch})) << Screen();
    for (size_t i = 0; i < fresh.size(); ++i)
        Keys({"BSpace"});
    ASSERT_TRUE(WaitForText(kMarkMismatch)) << Screen();
    Keys({"BTab"});
    for (size_t i = 0; i < fresh.size(); ++i)
        Keys({"BSpace"});
    ASSERT_TRUE(WaitForScreen({"닫기"}, {kMarkMatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
    ExpectNoPasswordInOutput({fresh});
}

// The notice of a terminal too small for the panel, in texts' language, until it is enlarged.
void SentryInTmux::ExpectTooSmallUntilEnlarged(const AddedTexts &texts) {
    Start(39, 11, texts.tooSmall.front());
    // The message may reach the screen in more than one piece.
    EXPECT_TRUE(WaitForScreen(texts.tooSmall)) << Screen();
    ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", "80", "-y", "24"}).status, 0);
    ASSERT_TRUE(WaitForScreen({"Sentry", "닫기"}, {texts.tooSmall.front()})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

TEST_F(SentryInTmux, TooSmallTerminalSaysSoUntilEnlarged) { ExpectTooSmallUntilEnlarged(kEnglish); }

TEST_F(SentryInTmux, TooSmallTerminalSaysSoInKoreanInAKoreanLocale) {
    ASSERT_NO_FATAL_FAILURE(SpeakKorean());
    ExpectTooSmallUntilEnlarged(kKorean);
}

// From 40 x 12 up every size shows the panel, in part where it does not fit: the view
// follows the focus through every control with its label, the boxes show their whole text,
// and a click lands on the control under it wherever the view has scrolled.
TEST_F(SentryInTmux, EveryControlAndBoxAtEachTerminalSize) {
    struct Size {
        int cols, rows;
    };
    const Size sizes[] = {{40, 12}, {60, 20}, {70, 23}, {80, 24}, {200, 60}};
    // Tab's order from the login field, each control by the text on the cursor's row when
    // it has the focus (a field's label, a button's) and what that row is not to hold.
    struct Stop {
        const char *shown;
        std::vector<std::string> notShown;
    };
    const Stop order[] = {
        {"[  로그인  ]", {}},
        {"현재 패스워드", {}},
        {"새 패스워드", {"확인"}},
        {"새 패스워드 확인", {}},
        {"[   변경   ]", {}},
        {"[   닫기   ]", {}},
        {"패스워드", {"현재", "새", "변경"}},
    };
    // The row the cursor is on, and its column.
    auto cursorLine = [&](int *col) {
        std::istringstream lines(Screen());
        std::string line;
        int row = std::atoi(Format("#{cursor_y}").c_str());
        *col = std::atoi(Format("#{cursor_x}").c_str());
        for (int r = 0; r <= row && std::getline(lines, line); ++r) {
        }
        return line;
    };
    Start(sizes[0].cols, sizes[0].rows);
    for (const Size &size : sizes) {
        SCOPED_TRACE(std::to_string(size.cols) + " x " + std::to_string(size.rows));
        ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", std::to_string(size.cols), "-y",
                        std::to_string(size.rows)})
                      .status,
                  0);
        ASSERT_TRUE(test_support::WaitUntil(
            [&] {
                return Format("#{window_width}x#{window_height}") ==
                       std::to_string(size.cols) + "x" + std::to_string(size.rows);
            },
            kPatience, 25ms));
        ASSERT_TRUE(WaitForScreen({"Tab next"}, {"too small"})) << Screen();
        for (const Stop &stop : order) {
            Keys({"Tab"});
            std::string line;
            int col = 0;
            bool found = test_support::WaitUntil(
                [&] {
                    line = cursorLine(&col);
                    size_t at = line.find(stop.shown);
                    if (at == std::string::npos)
                        return false;
                    for (const std::string &other : stop.notShown) {
                        if (line.find(other) != std::string::npos)
                            return false;
                    }
                    // A field's label is left of its caret; a button's cursor is on its text.
                    return ColumnOf(line, at) <= col;
                },
                kPatience, 25ms);
            ASSERT_TRUE(found) << stop.shown << " not at the cursor (column " << col
                               << "): " << line << "\n"
                               << Screen();
        }
        TypeLogin("wrong");
        ASSERT_TRUE(WaitForScreen({"error", kMismatch, "[ OK ]"})) << Screen();
        Keys({"Escape"});
        ASSERT_TRUE(WaitForScreen({"Tab next"}, {kMismatch})) << Screen();
        TypeLogin(kInitialPassword);
        ASSERT_TRUE(WaitForScreen({"Login", kMatch, "[ OK ]"})) << Screen();
        Keys({"Space"});
        ASSERT_TRUE(WaitForScreen({"Tab next"}, {kMatch})) << Screen();
    }
    // Back to the smallest: the view scrolls to the close button, which a click presses.
    ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", "40", "-y", "12"}).status, 0);
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {"Shift+Tab back  Enter confirm  Close"})) << Screen();
    for (int i = 0; i < 6; ++i)
        Keys({"Tab"});
    ASSERT_TRUE(WaitForScreen({"[   닫기   ]"}, {"Sentry"})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
    ExpectNoPasswordInOutput({kInitialPassword});
}

// On a terminal too short for the panel, the pause's notice, far below the login field,
// comes into view when it shows; the next Tab takes the view back to the focus.
TEST_F(SentryInTmux, ThePauseNoticeShowsOnASmallTerminalUntilTheFocusMoves) {
    Start(40, 12);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        TypeLogin("x");
        ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << "attempt " << attempt << "\n"
                                                         << Screen();
        Keys({"Enter"});
        ASSERT_TRUE(WaitForScreen({"Tab next"}, {kMismatch})) << Screen();
    }
    ASSERT_TRUE(WaitForScreen({"패스워드 변경"}, {kPauseNotice})) << Screen();
    TypeLogin("x");
    // The heading of the change form lies above the view now.
    ASSERT_TRUE(WaitForScreen({kPauseNotice}, {"패스워드 변경"})) << Screen();
    Keys({"Tab"});
    ASSERT_TRUE(WaitForScreen({"[  로그인  ]"}, {kPauseNotice})) << Screen();
    ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << Screen();
    Keys({"Escape"});
    ASSERT_TRUE(WaitForScreen({"Tab next"}, {kMismatch})) << Screen();
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

TEST_F(SentryInTmux, ResizeDuringAPopupKeepsItOpen) {
    Start();
    TypeLogin("wrong");
    ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << Screen();
    // Too small for the panel, not for the box.
    ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", "39", "-y", "11"}).status, 0);
    ASSERT_TRUE(WaitForScreen({"error", kMismatch, "[ OK ]"}, {"Sentry"})) << Screen();
    ASSERT_EQ(Tmux({"resize-window", "-t", "e2e", "-x", "100", "-y", "30"}).status, 0);
    ASSERT_TRUE(WaitForScreen({"Sentry", "error", kMismatch})) << Screen();
    Keys({"Escape"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMismatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

TEST_F(SentryInTmux, SigtermDuringAPopupRestoresTheTerminal) {
    Start();
    TypeLogin("wrong");
    ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << Screen();
    SignalSentry(SIGTERM);
    ExpectEndedAndRestored("143");
}

// A copy of the program without its panel resource beside it: the run time has started,
// the panel cannot load, and the one line that says so must stay readable.
TEST_F(SentryInTmux, StartUpFailureLeavesItsMessageOnTheScreen) {
    std::string copy = dir_ + "/sentry";
    ASSERT_EQ(test_support::Run({"cp", SENTRY_EXECUTABLE, copy}).status, 0);
    Start(80, 24, "EXIT=", copy);
    std::string screen = Screen();
    EXPECT_NE(screen.find("Sentry.uir"), std::string::npos) << screen;
    ExpectEndedAndRestored("255");
}

// A display that cannot be opened leaves auto with the terminal, in sentry's own process.
TEST_F(SentryInTmux, AutoWithADisplayThatCannotBeOpenedRunsInTheTerminal) {
    Start(80, 24, "Sentry", SENTRY_EXECUTABLE, ":9999");
    char target[4096] = {};
    std::string link = "/proc/" + ReadFile(dir_ + "/pid");
    while (!link.empty() && link.back() == '\n')
        link.pop_back();
    ASSERT_GT(readlink((link + "/exe").c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), SENTRY_EXECUTABLE);
    TypeLogin(kInitialPassword);
    ASSERT_TRUE(WaitForScreen({"Login", kMatch})) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

// A display that takes the connection and never replies: auto gives it up in bounded time
// and runs in the terminal, and what is typed while it waits is not echoed.
TEST_F(SentryInTmux, AutoWithADisplayThatNeverAnswersRunsInTheTerminalWithoutEcho) {
    test_support::SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty()) << "no free port for the silent display";
    Start(80, 24, "", SENTRY_EXECUTABLE, silent.display());
    ASSERT_TRUE(WaitForDisplayProbe()) << Screen();
    Type(kInitialPassword);
    ASSERT_TRUE(WaitForScreen({"Sentry", "닫기"})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
    ExpectNoPasswordInOutput({kInitialPassword});
}

// Ctrl+C while the display is being asked ends sentry by the signal, as before, with the
// terminal's echo back.
TEST_F(SentryInTmux, CtrlCWhileTheDisplayIsAskedRestoresTheTerminal) {
    test_support::SilentDisplay silent;
    ASSERT_FALSE(silent.display().empty()) << "no free port for the silent display";
    Start(80, 24, "", SENTRY_EXECUTABLE, silent.display());
    ASSERT_TRUE(WaitForDisplayProbe()) << Screen();
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

// From the third wrong password in a row the answer waits; Close acts at once meanwhile. Were
// the loop held up by the pause, the click would come after the box, which ignores it.
TEST_F(SentryInTmux, CloseActsAtOnceDuringThePauseAfterWrongPasswords) {
    Start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        TypeLogin("x");
        ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << "attempt " << attempt << "\n"
                                                         << Screen();
        Keys({"Enter"});
        ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMismatch})) << Screen();
    }
    int row = 0, col = 0;
    ASSERT_TRUE(Locate("닫기", &row, &col)) << Screen();
    TypeLogin("x");
    ASSERT_TRUE(WaitForText(kPauseNotice)) << Screen();
    Click(row, col + 1);
    ExpectEndedAndRestored("0");
}

TEST_F(SentryInTmux, SighupEndsTheProgramLikeClose) {
    Start();
    Type("abc");
    SignalSentry(SIGHUP);
    ExpectEndedAndRestored("129");
}

// The bottom row names the keys in texts' language, each key's name set apart; a message
// box's row names the keys that close it.
void SentryInTmux::ExpectKeyLineOnTheLastRow(const AddedTexts &texts) {
    Start();
    ASSERT_TRUE(WaitForText(texts.panelKeys)) << Screen();
    int row = 0, col = 0;
    ASSERT_TRUE(Locate(texts.panelKeys, &row, &col));
    EXPECT_EQ(row, 23);
    std::string styled = StyledScreen();
    for (const std::string &key : texts.keyNames)
        EXPECT_TRUE(StyleOf(styled, key + " ").reverse) << key << "\n" << styled;
    EXPECT_FALSE(StyleOf(styled, texts.action).reverse) << styled;

    TypeLogin("wrong");
    ASSERT_TRUE(WaitForScreen({kMismatch, texts.popupKey}, {texts.panelKeys})) << Screen();
    ASSERT_TRUE(Locate(texts.popupKey, &row, &col));
    EXPECT_EQ(row, 23);
    Keys({"Escape"});
    ASSERT_TRUE(WaitForScreen({texts.panelKeys}, {kMismatch, texts.popupKey})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

TEST_F(SentryInTmux, TheKeyLineNamesTheKeysOnTheLastRow) { ExpectKeyLineOnTheLastRow(kEnglish); }

TEST_F(SentryInTmux, TheKeyLineNamesTheKeysInKoreanInAKoreanLocale) {
    ASSERT_NO_FATAL_FAILURE(SpeakKorean());
    ExpectKeyLineOnTheLastRow(kKorean);
}

// Tab into a field selects its text: the next character replaces it.
TEST_F(SentryInTmux, TabRoundBackToAFieldSelectsItsText) {
    Start();
    Type("abc");
    ASSERT_TRUE(WaitForText("***")) << Screen();
    // Login button, current, new and repeated password, change, close, login field.
    for (int i = 0; i < 7; ++i)
        Keys({"Tab"});
    Type("d");
    ASSERT_TRUE(WaitForScreen({"*"}, {"**"})) << Screen();
    EXPECT_NE(LineWith("로그인  ]").find('*'), std::string::npos) << Screen();
    TypeLogin("e");
    ASSERT_TRUE(WaitForScreen({"error", kMismatch})) << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMismatch})) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

// Tab back to a filled field selects its masks: one reverse run, the rest of the field
// apart from it, and no caret, as in the window.
TEST_F(SentryInTmux, ASelectionShowsAsOneReverseRun) {
    Start();
    Type("abc");
    ASSERT_TRUE(WaitForText("***")) << Screen();
    for (int i = 0; i < 7; ++i)
        Keys({"Tab"});
    ASSERT_TRUE(test_support::WaitUntil([&] { return Format("#{cursor_flag}") == "0"; }, kPatience))
        << "the caret shows over the selection";
    std::string styled = StyledScreen();
    std::string field = LineWith("로그인  ]");
    EXPECT_NE(field.find("***"), std::string::npos) << Screen();
    EXPECT_EQ(field.find("****"), std::string::npos) << Screen();
    for (size_t mask = 0; mask < 3; ++mask)
        EXPECT_TRUE(StyleOf(styled, "***", mask).reverse) << mask << "\n" << styled;
    EXPECT_FALSE(StyleOf(styled, "***", 3).reverse) << styled;

    Type("d");
    ASSERT_TRUE(WaitForScreen({"*"}, {"**"})) << Screen();
    EXPECT_EQ(Format("#{cursor_flag}"), "1") << "no caret after the selection was replaced";
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

// An entry wider than its field scrolls: the caret's end stays in view behind a mark that
// more lies to the left, and erasing brings the whole entry back.
TEST_F(SentryInTmux, ALongEntryScrollsWithAMarkOnTheLeft) {
    Start();
    Type(std::string(49, 'a'));
    ASSERT_TRUE(WaitForText("<****")) << Screen();
    int row = 0, col = 0;
    ASSERT_TRUE(Locate("<****", &row, &col)) << Screen();
    std::string field = LineWith("로그인  ]");
    size_t mark = field.find('<');
    size_t masks = field.find_first_not_of('*', mark + 1) - mark - 1;
    EXPECT_GE(masks, 10u) << Screen();
    // The caret right after the last mask, in the field's last cell.
    EXPECT_EQ(Format("#{cursor_y}"), std::to_string(row));
    EXPECT_EQ(Format("#{cursor_x}"), std::to_string(col + 1 + static_cast<int>(masks)));

    for (int i = 0; i < 30; ++i)
        Keys({"BSpace"});
    ASSERT_TRUE(WaitForScreen({std::string(19, '*')}, {"<*", std::string(20, '*')})) << Screen();
    int firstRow = 0, firstCol = 0;
    ASSERT_TRUE(Locate("*", &firstRow, &firstCol)) << Screen();
    EXPECT_EQ(firstRow, row);
    EXPECT_EQ(firstCol, col) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

// A Hangul syllable typed into a password field is refused: the field keeps its masks and
// the row under it says to check the Hangul/English key, in texts' language, until the next
// key the field takes; the key line stays.
void SentryInTmux::ExpectHintUntilTheNextKey(const AddedTexts &texts) {
    Start();
    Type("ab");
    ASSERT_TRUE(WaitForText("**")) << Screen();
    int fieldRow = 0, fieldCol = 0;
    ASSERT_TRUE(Locate("**", &fieldRow, &fieldCol)) << Screen();
    Type("한");
    ASSERT_TRUE(WaitForScreen({texts.hint, texts.panelKeys})) << Screen();
    int row = 0, col = 0;
    ASSERT_TRUE(Locate(texts.hint, &row, &col));
    EXPECT_EQ(row, fieldRow + 1) << Screen();
    EXPECT_EQ(col, fieldCol + 1) << Screen();
    ASSERT_TRUE(Locate(texts.panelKeys, &row, &col));
    EXPECT_EQ(row, 23);
    EXPECT_TRUE(StyleOf(StyledScreen(), texts.hint).reverse);
    std::string field = LineWith("로그인  ]");
    EXPECT_NE(field.find("**"), std::string::npos) << Screen();
    EXPECT_EQ(field.find("***"), std::string::npos) << Screen();

    Type("c");
    ASSERT_TRUE(WaitForScreen({texts.panelKeys, "***"}, {texts.hint})) << Screen();
    EXPECT_EQ(LineWith("로그인  ]").find("****"), std::string::npos) << Screen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

TEST_F(SentryInTmux, AHangulKeyLeavesAHintUntilTheNextKey) { ExpectHintUntilTheNextKey(kEnglish); }

TEST_F(SentryInTmux, AHangulKeyLeavesAKoreanHintInAKoreanLocale) {
    ASSERT_NO_FATAL_FAILURE(SpeakKorean());
    ExpectHintUntilTheNextKey(kKorean);
}

// The headings are bold; the labels are not.
TEST_F(SentryInTmux, HeadingsAreBoldAndLabelsPlain) {
    Start();
    ASSERT_TRUE(WaitForText("패스워드 변경")) << Screen();
    std::string styled = StyledScreen();
    // The login heading comes before the login button, the login label before the other labels.
    for (const char *heading : {"로그인", "패스워드 변경"}) {
        Style style = StyleOf(styled, heading);
        ASSERT_TRUE(style.found) << heading << "\n" << styled;
        EXPECT_TRUE(style.bold) << heading << "\n" << styled;
    }
    for (const char *label : {"패스워드", "현재 패스워드", "새 패스워드 확인"}) {
        Style style = StyleOf(styled, label);
        ASSERT_TRUE(style.found) << label << "\n" << styled;
        EXPECT_FALSE(style.bold) << label << "\n" << styled;
    }
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

// The focused button is drawn in reverse video with the cursor on its label, as dialog has it.
TEST_F(SentryInTmux, TheFocusedButtonShowsTheFocus) {
    Start();
    std::string line = LineWith("로그인  ]");
    ASSERT_FALSE(line.empty()) << Screen();
    int row = 0, col = 0;
    ASSERT_TRUE(Locate(line, &row, &col));
    size_t label = line.rfind("로그인");
    int labelCol = ColumnOf(line, label);
    EXPECT_FALSE(StyleOf(StyledScreen(), "로그인  ]").reverse) << StyledScreen();

    Keys({"Tab"});
    test_support::WaitUntil([&] { return Format("#{cursor_x}") == std::to_string(labelCol); },
                            kPatience, 25ms);
    EXPECT_EQ(Format("#{cursor_flag}"), "1") << "cursor hidden on the button";
    EXPECT_EQ(Format("#{cursor_y}"), std::to_string(row));
    EXPECT_EQ(Format("#{cursor_x}"), std::to_string(labelCol));
    EXPECT_TRUE(StyleOf(StyledScreen(), "로그인  ]").reverse) << StyledScreen();

    Keys({"Tab"});
    test_support::WaitUntil([&] { return !StyleOf(StyledScreen(), "로그인  ]").reverse; },
                            kPatience, 25ms);
    EXPECT_FALSE(StyleOf(StyledScreen(), "로그인  ]").reverse) << StyledScreen();
    ClickOn("닫기");
    ExpectEndedAndRestored("0");
}

}  // namespace
