// The sentry program in terminals that misbehave: a terminal that goes away while the
// program runs (with a mouse report cut short, too), standard output closed or a pipe
// nobody reads, sizes too large to draw, a 10 x 5 terminal, a storm of resizes during a
// popup, a paste of 10,000 characters into a password field, a shell that puts echo back
// on while the program is stopped, and signals that end it. The program never crashes or
// hangs, keeps only what the field takes, never shows the password, and leaves the
// terminal as it found it.
//
// Index of this file
// [SECTION] The program on a pseudo-terminal of the test's own
// [SECTION] The program in tmux, whose screen the test reads back
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"
#include "pseudo_terminal.h"
#include "scratch.h"
#include "tmux_session.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;

// How long the program may take for one step (sanitizer builds are slow).
constexpr auto kPatience = 30s;

// 49 characters, the most a field takes; long enough that no drawn text holds a part.
constexpr char kPassword[] = "Qx7Lm2Vb9Tz4Rk8Hw3Jd5Pn1Cs6Gy0Fe4Ua8Wo2Ki7Nb3Xr9M";
static_assert(sizeof kPassword == 50);

// The popups' texts in UTF-8.
constexpr char kMismatch[] = "패스워드가 일치 하지 않습니다.";
constexpr char kMatch[] = "패스워드가 일치 합니다.";

using test_support::ReadFile;

// A scratch folder with the configuration.
class ScratchWithConfig : public testing::Test {
  protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        dir_ = scratch_.path().string();
        ASSERT_FALSE(dir_.empty()) << "no scratch folder";
        config_ = dir_ + "/sentry.toml";
        test_support::WriteFile(config_, test_support::PasswordConfig(kPassword));
    }

  private:
    test_support::ScratchDir scratch_{"sentry-faults"};

  protected:
    std::string dir_;
    std::string config_;
};

// ---------------------------------------------------------------------------
// [SECTION] The program on a pseudo-terminal of the test's own
// ---------------------------------------------------------------------------

// How the program is started: on a terminal of this size, with these variables set, and
// with standard output closed (closeOutput) or a pipe with no reader there (brokenPipe).
struct Launch {
    bool closeOutput = false;
    bool brokenPipe = false;
    int rows = 24;
    int cols = 80;
    std::vector<std::pair<std::string, std::string>> environment;
};

class SentryOnPty : public ScratchWithConfig {
  protected:
    // Starts sentry on a new terminal as the launch says.
    void Start(const Launch &launch = Launch()) {
        pty_.emplace(launch.rows, launch.cols, kPatience);
        ASSERT_TRUE(pty_->ok()) << "no pseudo-terminal";
        int pipeFds[2] = {-1, -1};
        if (launch.brokenPipe) {
            ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        }
        test_support::RunOptions options;
        options.env = {{"TERM", "xterm-256color"}};
        for (const auto &[name, value] : launch.environment)
            options.env[name] = value;
        const int out = launch.closeOutput  ? test_support::kClosedFd
                        : launch.brokenPipe ? pipeFds[1]
                                            : -1;
        const bool started = pty_->Start(
            {SENTRY_EXECUTABLE, "--frontend", "terminal", "--config", config_}, options, out);
        if (launch.brokenPipe) {
            close(pipeFds[0]);
            close(pipeFds[1]);
        }
        ASSERT_TRUE(started);
        mark_ = 0;
    }

    // Waits until what the program wrote since the start or the last Forget holds text;
    // false when it never does.
    bool WaitForOutput(const std::string &text) { return pty_->WaitFor(mark_, text); }
    // What the program wrote since the start or the last Forget.
    std::string Output() { return pty_->OutputSince(mark_); }
    // Later waits look only at what the program writes from now on.
    void Forget() { mark_ = pty_->Mark(); }

    void Write(const std::string &bytes) { pty_->Send(bytes); }

    // Writes bytes and returns once the program has read them all. The terminal passes
    // them on in its own time, so the program is held stopped until all of them wait in
    // its input queue, then let go until the queue is empty.
    void WriteAndWaitUntilRead(const std::string &bytes) {
        const pid_t child = pty_->pid();
        int status = 0;
        kill(child, SIGSTOP);
        EXPECT_TRUE(test_support::WaitUntil(
            [&] { return waitpid(child, &status, WUNTRACED | WNOHANG) == child; }, kPatience))
            << "the program did not stop";
        ASSERT_TRUE(WIFSTOPPED(status)) << "the program ended before the bytes came";
        Write(bytes);
        EXPECT_TRUE(test_support::WaitUntil(
            [&] { return pty_->Pending() == static_cast<int>(bytes.size()); }, kPatience))
            << "the bytes never reached the program's terminal";
        kill(child, SIGCONT);
        EXPECT_TRUE(test_support::WaitUntil([&] { return pty_->Pending() == 0; }, kPatience))
            << "the program did not read the bytes";
    }

    // Waits for the program to end; its wait status, or -1 when it is still running after
    // the patience.
    int WaitForEnd() { return pty_->WaitForEnd(); }

    // Starts sentry as the launch says and expects a refused start: status 255 and a
    // line that begins with message.
    void ExpectRefusedStart(const Launch &launch, const std::string &message) {
        Start(launch);
        const int status = WaitForEnd();
        ASSERT_NE(status, -1);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 255);
        EXPECT_TRUE(WaitForOutput(message)) << Output();
    }

    // The terminal goes away: the other side of the pseudo-terminal is closed.
    void HangUp() { pty_->HangUp(); }

    // The terminal changes its size; the kernel sends the program SIGWINCH.
    void Resize(int rows, int cols) { pty_->Resize(rows, cols); }

    // Ended by the hang-up, as the design asks: the signal raised again after the
    // teardown, or a normal end; never a crash or a hang.
    static void ExpectEndedByTheHangUp(int status) {
        ASSERT_NE(status, -1) << "the program did not end after its terminal went away";
        if (WIFSIGNALED(status))
            EXPECT_EQ(WTERMSIG(status), SIGHUP) << "ended by signal " << WTERMSIG(status);
        else
            EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    std::optional<test_support::Pty> pty_;
    size_t mark_ = 0;
};

TEST_F(SentryOnPty, EndsWhenItsTerminalGoesAway) {
    Start();
    ASSERT_TRUE(WaitForOutput("Sentry")) << Output();
    HangUp();
    ExpectEndedByTheHangUp(WaitForEnd());
}

// ncurses reads the rest of a mouse report however long it must wait for it.
TEST_F(SentryOnPty, EndsWhenItsTerminalGoesAwayInTheMiddleOfAMouseReport) {
    for (const char *cut : {"\x1b[<0;3", "\x1b[M "}) {
        SCOPED_TRACE(testing::PrintToString(std::string(cut)));
        Start();
        ASSERT_TRUE(WaitForOutput("Sentry")) << Output();
        WriteAndWaitUntilRead(cut);
        HangUp();
        ExpectEndedByTheHangUp(WaitForEnd());
    }
}

// Bytes that make no character in the terminal's charset (UTF-8 here), as a terminal set
// to another charset sends them: each is refused with a bell, and the keys after it are
// read afresh, the Enter right behind a bad byte included.
TEST_F(SentryOnPty, BytesThatMakeNoCharacterAreRefusedAndTheNextKeyIsTaken) {
    struct Row {
        const char *name;
        std::string bytes;
        bool enterAtOnce;  // Enter in the same write, right behind the bytes
    };
    const Row rows[] = {
        {"a byte no character starts with", "\xff", false},
        {"a continuation byte alone", "\x80", false},
        {"a lead byte cut short", "\xc3", false},
        {"a four-byte character cut short", "\xf0\x9f\x98", false},
        {"a lead byte before Enter", "\xc3", true},
        {"a byte no character starts with before Enter", "\xff", true},
        {"Hangul in EUC-KR", "\xc7\xd1", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Start();
        ASSERT_TRUE(WaitForOutput("Sentry")) << Output();
        Forget();
        Write(row.bytes + (row.enterAtOnce ? "\r" : ""));
        ASSERT_TRUE(WaitForOutput("\a")) << "no bell for the bytes: " << Output();
        if (!row.enterAtOnce)
            Write("\r");
        EXPECT_TRUE(WaitForOutput(kMismatch)) << "Enter was not taken: " << Output();
        pty_.reset();
    }
}

TEST_F(SentryOnPty, RefusesToStartWithItsOutputClosed) {
    Launch launch;
    launch.closeOutput = true;
    ExpectRefusedStart(launch, "sentry: the terminal user interface cannot start");
}

// A pipe that nobody reads: writing to it would raise SIGPIPE.
TEST_F(SentryOnPty, RefusesToStartWithItsOutputAPipeNobodyReads) {
    Launch launch;
    launch.brokenPipe = true;
    ExpectRefusedStart(launch, "sentry: the terminal user interface cannot start");
}

// Sizes that ncurses cannot draw (40,000 rows overflow it): refused at the start like an
// unknown terminal, with one line and status 255.
TEST_F(SentryOnPty, RefusesToStartOnASizeItCannotDraw) {
    Launch tall;
    tall.rows = 40000;
    Launch variables;
    variables.environment = {{"LINES", "65535"}, {"COLUMNS", "1000"}};
    for (const Launch &launch : {tall, variables}) {
        SCOPED_TRACE(testing::Message() << launch.cols << " x " << launch.rows << ", "
                                        << launch.environment.size() << " variables");
        ExpectRefusedStart(launch,
                           "sentry: the terminal user interface cannot start: the terminal's size");
        pty_.reset();
    }
}

// A size ncurses cannot draw, reached while running: the notice instead of the panel,
// until the terminal has a size that can be drawn again.
TEST_F(SentryOnPty, ARunningProgramSurvives40000Rows) {
    Start();
    ASSERT_TRUE(WaitForOutput("Sentry")) << Output();
    Resize(40000, 80);
    ASSERT_TRUE(WaitForOutput("Make the window smaller")) << Output();
    Forget();
    Resize(24, 80);
    ASSERT_TRUE(WaitForOutput("Sentry")) << Output();
    HangUp();
    ExpectEndedByTheHangUp(WaitForEnd());
}

// ---------------------------------------------------------------------------
// [SECTION] The program in tmux, whose screen the test reads back
// ---------------------------------------------------------------------------

class SentryInTmux : public ScratchWithConfig {
  protected:
    void SetUp() override {
        if (!test_support::TmuxSession::Available())
            GTEST_SKIP() << "tmux is not installed";
        ScratchWithConfig::SetUp();
        tmux_.emplace(dir_, "faults");
    }

    test_support::RunResult Tmux(const std::vector<std::string> &args) {
        return tmux_->Command(args);
    }

    // Starts sentry in a window of the size given, inside a shell that records the
    // terminal's modes before and after and stays when sentry has ended.
    void Start(int cols, int rows, const std::string &firstScreen) {
        ASSERT_TRUE(tmux_->StartInShell(cols, rows, SentryCommand()));
        ASSERT_TRUE(tmux_->RecordAndGo(dir_ + "/raw", kPatience)) << Screen();
        ASSERT_TRUE(WaitForScreen({firstScreen})) << Screen();
    }

    // The shell command that runs sentry in the scratch folder, its process id written to
    // the file pid there.
    std::string SentryCommand() const {
        return "sh -c 'echo $$ > \"$0/pid\"; exec \"$@\"' '" + dir_ + "' '" + SENTRY_EXECUTABLE +
               "' --frontend terminal --config '" + config_ + "'";
    }

    // Starts an interactive bash in an 80 x 24 window, its output recorded.
    void StartBash() {
        ASSERT_TRUE(tmux_->Start(
            80, 24, {"env", "HISTFILE=", "PS1=ready$ ", "bash", "--norc", "--noprofile", "-i"}));
        ASSERT_TRUE(WaitForScreen({"ready$"})) << Screen();
        ASSERT_TRUE(tmux_->Record(dir_ + "/raw"));
    }

    void SignalSentry(int signalNumber) {
        const std::string pid = ReadFile(dir_ + "/pid");
        ASSERT_FALSE(pid.empty());
        ASSERT_EQ(kill(std::stoi(pid), signalNumber), 0);
    }

    // The terminal's modes, read as stty -a reads them; false when the window's terminal
    // cannot be read.
    bool TerminalModes(struct termios *modes) {
        const int fd = open(Format("#{pane_tty}").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool read = tcgetattr(fd, modes) == 0;
        close(fd);
        return read;
    }

    // Waits until the terminal neither echoes nor collects lines, as while the program
    // reads its keys.
    bool WaitForKeysUnechoed() {
        return test_support::WaitUntil(
            [&] {
                struct termios modes = {};
                return TerminalModes(&modes) && (modes.c_lflag & (ECHO | ICANON)) == 0;
            },
            kPatience, 25ms);
    }

    // Waits until the raw output holds this many bells.
    bool WaitForBells(size_t count) {
        return test_support::WaitUntil(
            [&] {
                const std::string raw = ReadFile(dir_ + "/raw");
                return static_cast<size_t>(std::count(raw.begin(), raw.end(), '\a')) >= count;
            },
            kPatience, 25ms);
    }

    std::string Screen() { return tmux_->Screen(); }
    std::string Format(const std::string &format) { return tmux_->Format(format); }
    bool WaitForScreen(const std::vector<std::string> &shown,
                       const std::vector<std::string> &gone = {}) {
        return tmux_->WaitForScreen(shown, gone, kPatience);
    }
    void Keys(const std::vector<std::string> &keys) { ASSERT_TRUE(tmux_->Keys(keys)); }
    void Type(const std::string &text) { ASSERT_TRUE(tmux_->Type(text)); }
    void Resize(int cols, int rows) {
        ASSERT_EQ(Tmux({"resize-window", "-t", "faults", "-x", std::to_string(cols), "-y",
                        std::to_string(rows)})
                      .status,
                  0);
    }

    // The line of the screen that holds a text.
    std::string LineWith(const std::string &text) {
        std::istringstream lines(Screen());
        std::string line;
        while (std::getline(lines, line))
            if (line.find(text) != std::string::npos)
                return line;
        return "";
    }

    // The program has ended with this status and left the terminal as it found it.
    void ExpectEndedAndRestored(const std::string &status) {
        ASSERT_TRUE(WaitForScreen({"TTY_"})) << Screen();
        const std::string screen = Screen();
        EXPECT_NE(screen.find("EXIT=" + status), std::string::npos) << screen;
        EXPECT_NE(screen.find("TTY_SAME"), std::string::npos) << "terminal modes changed:\n"
                                                              << screen;
        EXPECT_EQ(Format("#{alternate_on}"), "0");
        EXPECT_EQ(Format("#{cursor_flag}"), "1") << "cursor hidden";
        EXPECT_EQ(Format("#{mouse_any_flag}"), "0") << "mouse reporting left on";
    }

    // The raw output never held eight characters of the password in a row.
    void ExpectNoPasswordInOutput() {
        // The recorder writes the file on its own time: the shell's last words after the
        // program's end show that all of the program's output is in it.
        std::string raw;
        test_support::WaitUntil(
            [&] { return (raw = ReadFile(dir_ + "/raw")).find("TTY_") != std::string::npos; },
            kPatience, 25ms);
        ASSERT_NE(raw.find("Sentry"), std::string::npos) << "the raw output was not recorded";
        ASSERT_NE(raw.find("TTY_"), std::string::npos)
            << "the raw output was not recorded to the end";
        EXPECT_EQ(PasswordPartIn(raw), "");
    }

    // The first eight characters of the password in a row that a text holds; empty when
    // it holds none.
    static std::string PasswordPartIn(const std::string &text) {
        const std::string password = kPassword;
        for (size_t i = 0; i + 8 <= password.size(); ++i)
            if (text.find(password.substr(i, 8)) != std::string::npos)
                return password.substr(i, 8);
        return "";
    }

    std::optional<test_support::TmuxSession> tmux_;
};

// Input faster than it is drawn: the field keeps the first 49 characters and refuses
// the rest; the login with them succeeds, so exactly those were kept.
TEST_F(SentryInTmux, APasteOf10000CharactersKeepsTheFirst49) {
    Start(80, 24, "Sentry");
    std::string burst = kPassword;
    while (burst.size() < 10000)
        burst += "pasted-too-much-";
    burst.resize(10000);
    ASSERT_EQ(Tmux({"set-buffer", "-b", "burst", burst}).status, 0);
    ASSERT_EQ(Tmux({"paste-buffer", "-b", "burst", "-t", "faults"}).status, 0);
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({kMatch})) << Screen();
    const std::string screen = Screen();
    EXPECT_EQ(screen.find("pasted"), std::string::npos) << "typed text on the screen:\n" << screen;
    EXPECT_NE(screen.find("Sentry"), std::string::npos) << screen;
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMatch})) << Screen();
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
    ExpectNoPasswordInOutput();
}

// A 10 x 5 terminal holds no panel: the program says so in what room there is, refuses
// every key with a beep (Shift+Tab and Enter would press Close unseen, letters would land
// in the login field), shows the panel once the terminal grows, and ends cleanly.
TEST_F(SentryInTmux, ATenByFiveTerminalIsSurvived) {
    Start(10, 5, "");
    ASSERT_TRUE(WaitForScreen({}, {"BEFORE"})) << Screen();
    Type("abc");
    Keys({"BTab", "Enter", "Escape"});
    ASSERT_TRUE(WaitForBells(6)) << "the keys were not refused:\n" << Screen();
    Resize(80, 24);
    ASSERT_TRUE(WaitForScreen({"Sentry"})) << Screen();
    Type(kPassword);
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({kMatch})) << "the login field held more than the password:\n"
                                         << Screen();
    Keys({"Enter"});
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

// A storm of resizes, down to 1 x 1 and up to 200 x 60, while a popup is open: the
// popup stays open, answers its keys afterwards, and the program goes on working.
TEST_F(SentryInTmux, AStormOfResizesDuringAPopupLeavesItOpen) {
    Start(80, 24, "Sentry");
    Type("wrong");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({kMismatch})) << Screen();
    std::mt19937 random(11);
    for (int i = 0; i < 150; ++i)
        Resize(1 + static_cast<int>(random() % 200), 1 + static_cast<int>(random() % 60));
    Resize(10, 5);
    Resize(80, 24);
    ASSERT_TRUE(WaitForScreen({kMismatch})) << "the popup is gone after the resizes:\n" << Screen();
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({"Sentry"}, {kMismatch})) << Screen();
    for (int i = 0; i < 5; ++i)
        Keys({"BSpace"});
    Type(kPassword);
    Keys({"Enter"});
    ASSERT_TRUE(WaitForScreen({kMatch})) << Screen();
    Keys({"Enter"});
    Keys({"C-c"});
    ExpectEndedAndRestored("130");
}

// Stopped by SIGSTOP from elsewhere and brought back with fg in an interactive bash,
// which puts its own modes back (echo on) when the job stops: the program takes its
// modes back on its return, so a password typed then is neither echoed nor shown. The
// same after Ctrl+Z, which ncurses sees.
TEST_F(SentryInTmux, APasswordTypedAfterStopAndFgStaysHidden) {
    ASSERT_NO_FATAL_FAILURE(StartBash());
    for (const bool fromElsewhere : {true, false}) {
        SCOPED_TRACE(fromElsewhere ? "SIGSTOP from elsewhere" : "Ctrl+Z");
        Type(SentryCommand());
        Keys({"Enter"});
        ASSERT_TRUE(WaitForScreen({"Sentry"})) << Screen();
        if (fromElsewhere)
            SignalSentry(SIGSTOP);
        else
            Keys({"C-z"});
        ASSERT_TRUE(WaitForScreen({"Stopped"})) << Screen();
        Type("fg");
        Keys({"Enter"});
        // The shell's lines go with the panel drawn again; the modes were taken back before.
        EXPECT_TRUE(WaitForScreen({"Sentry"}, {"Stopped"})) << "not drawn again after fg:\n"
                                                            << Screen();
        EXPECT_TRUE(WaitForKeysUnechoed()) << "the terminal echoes after fg";
        Type(kPassword);
        Keys({"Enter"});
        EXPECT_TRUE(WaitForScreen({kMatch})) << Screen();
        const std::string screen = Screen();
        EXPECT_EQ(PasswordPartIn(screen), "") << "on the screen:\n" << screen;
        Keys({"Enter"});
        Keys({"C-c"});
        ASSERT_TRUE(WaitForScreen({"ready$"}, {"Sentry"})) << Screen();
        Keys({"C-l"});
        ASSERT_TRUE(WaitForScreen({"ready$"}, {"Stopped"})) << Screen();
    }
    Type("echo TTY_$?");
    Keys({"Enter"});
    ExpectNoPasswordInOutput();
}

// Every signal whose default action ends the process, but for the core's own (INT,
// TERM, HUP): the program still ends by it, with the terminal put back first.
class SentryInTmuxSignal : public SentryInTmux, public testing::WithParamInterface<int> {};

TEST_P(SentryInTmuxSignal, EndsByItWithTheTerminalPutBack) {
    Start(80, 24, "Sentry");
    SignalSentry(GetParam());
    ExpectEndedAndRestored(std::to_string(128 + GetParam()));
}

INSTANTIATE_TEST_SUITE_P(DefaultActionEnds, SentryInTmuxSignal,
                         testing::Values(SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ,
                                         SIGVTALRM, SIGPROF, SIGSYS, SIGTRAP, SIGSTKFLT, SIGPWR,
                                         SIGIO, SIGRTMIN, SIGRTMAX),
                         [](const testing::TestParamInfo<int> &signal) {
                             if (signal.param == SIGRTMIN)
                                 return std::string("RTMIN");
                             if (signal.param == SIGRTMAX)
                                 return std::string("RTMAX");
                             return std::string(sigabbrev_np(signal.param));
                         });

}  // namespace
