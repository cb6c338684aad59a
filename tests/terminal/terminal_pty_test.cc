// The terminal front end on a pseudo-terminal of the test's own: bytes as terminals send
// them in, input events out; mouse clicks onto controls; popups; wakeups; resizes; what came
// while the loop was busy, dropped; a program that draws and drops inside a slow callback;
// creation failures; and the terminal put back after Shutdown and after a crash.
//
// Index of this file
// [SECTION] Bytes to keys
// [SECTION] Mouse
// [SECTION] Drawing
// [SECTION] Popups
// [SECTION] Dropping what came while the loop was busy
// [SECTION] A program busy in a callback
// [SECTION] Start and end

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <clocale>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frontend.h"
#include "locales.h"
#include "pseudo_terminal.h"
#include "terminal_frontend.h"
#include "terminal_layout.h"
#include "terminal_text.h"
#include "testdriver.h"
#include "userint.h"
#include "wait.h"

namespace uirt::terminal {
namespace {

using namespace std::chrono_literals;
using test_support::WaitUntil;

constexpr int kShift = VAL_SHIFT_MODIFIER;
constexpr int kCtrl = VAL_CTRL_MODIFIER;
constexpr int kAlt = VAL_ALT_MODIFIER;
// An Alt chord's character, which it carries outside the character bits.
constexpr int AltCharacter(char c) { return c << VAL_ALT_CHARACTER_SHIFT; }
constexpr int kRefused = -1;  // the bytes are refused: a bell, and no event
constexpr int kNothing = -2;  // the bytes are read whole and mean nothing here: no event, no bell
constexpr int kPaste = -3;    // the bytes are a bracketed paste, whose bytes the event carries

// Bracketed paste on and off, as xterm has them.
constexpr char kPasteOn[] = "\x1b[?2004h";
constexpr char kPasteOff[] = "\x1b[?2004l";

// How long any step may take before the test calls it hung (sanitizer builds are slow).
constexpr auto kPatience = 10s;

// A pseudo-terminal whose program side the front end runs on; the test plays the terminal
// on the other side.
using test_support::Pty;

struct FrontEndCloser {
    void operator()(FrontEnd *frontEnd) const {
        frontEnd->Shutdown();
        delete frontEnd;
    }
};
using FrontEndPtr = std::unique_ptr<FrontEnd, FrontEndCloser>;

FrontEndPtr StartOn(const Pty &pty, const char *terminalType, std::string *error = nullptr) {
    std::string why;
    FrontEnd *frontEnd = CreateTerminalFrontEndOn({pty.slave(), pty.slave(), terminalType}, &why);
    if (error != nullptr)
        *error = why;
    EXPECT_NE(frontEnd, nullptr) << why;
    return FrontEndPtr(frontEnd);
}

// A front end on a new 24 x 80 xterm-256color terminal, shown there; the terminal
// outlives the front end on it.
struct Shown {
    Pty pty{24, 80};
    FrontEndPtr frontEnd;
};

// Starts the front end of shown on its terminal and presents it.
void Show(Shown *shown) {
    ASSERT_TRUE(shown->pty.ok());
    shown->frontEnd = StartOn(shown->pty, "xterm-256color");
    ASSERT_NE(shown->frontEnd, nullptr);
    shown->frontEnd->Present();
}

// NextInput, with a watchdog that wakes it when nothing comes.
WaitResult NextWithin(FrontEnd &frontEnd, InputEvent &event) {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, kPatience, [&] { return finished; }))
            frontEnd.Wake();
    });
    WaitResult result = frontEnd.NextInput(event, std::nullopt);
    {
        std::lock_guard guard(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    return result;
}

// The run time's model for the tests that draw: one panel with two fields and a button.
class TerminalOnPty : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        panel_ = NewPanel(0, "Pty", 40, 40, 160, 320);
        ASSERT_GT(panel_, 0);
        name_ = NewCtrl(panel_, CTRL_STRING, "Name", 16, 96);
        other_ = NewCtrl(panel_, CTRL_STRING, "Other", 48, 96);
        button_ = NewCtrl(panel_, CTRL_COMMAND_BUTTON, "Go", 112, 200);
        ASSERT_GT(button_, 0);
        ASSERT_EQ(SetCtrlVal(panel_, name_, "abcdef"), 0);
        ASSERT_EQ(DisplayPanel(panel_), 0);
    }
    static void TearDownTestSuite() { DiscardPanel(panel_); }
    // A test that chose a language leaves the C locale's texts behind it.
    void TearDown() override { std::setlocale(LC_MESSAGES, "C"); }

    // The screen cells of a control on a screen of the given size, as the front end places it.
    static CellRect AreaOf(int control, int rows = 24, int cols = 80) {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        Cp949Decoder decoder;
        std::vector<PanelView> panels = SnapshotPanels();
        ScreenPlan plan = PlanScreen(panels, decoder, rows, cols);
        std::setlocale(LC_CTYPE, "C");
        for (size_t p = 0; p < panels.size(); ++p) {
            for (size_t c = 0; c < panels[p].controls.size(); ++c) {
                if (panels[p].handle == panel_ && panels[p].controls[c].id == control) {
                    return plan.panels[p].controls[c].area;
                }
            }
        }
        ADD_FAILURE() << "control " << control << " not on the screen";
        return {};
    }

    static int panel_, name_, other_, button_;
};
int TerminalOnPty::panel_ = 0;
int TerminalOnPty::name_ = 0;
int TerminalOnPty::other_ = 0;
int TerminalOnPty::button_ = 0;

// ---------------------------------------------------------------------------
// [SECTION] Bytes to keys
// ---------------------------------------------------------------------------

struct KeyRow {
    std::string bytes;
    int keyCode;              // or kRefused, kNothing, kPaste
    std::string pasted = {};  // kPaste: the bytes pasted
};

struct TerminalKeys {
    const char *terminalType;
    std::vector<KeyRow> rows;
};

std::ostream &operator<<(std::ostream &out, const TerminalKeys &t) { return out << t.terminalType; }

// What every terminal sends the same way.
const std::vector<KeyRow> kCommonRows = {
    {"a", 'a'},
    {"Q", 'Q'},
    {" ", ' '},
    {"~", '~'},
    {"\x7f", VAL_BACKSPACE_VKEY},
    {"\x08", VAL_BACKSPACE_VKEY},
    {"\t", VAL_TAB_VKEY},
    {"\r", VAL_ENTER_VKEY},
    {"\x01", 'A' | kCtrl},
    {"\x15", 'U' | kCtrl},
    {"\x1b", VAL_ESC_VKEY},
    {"\x1b"
     "x",
     AltCharacter('x') | kAlt},
    {"\x1b"
     "\x02",
     AltCharacter('B') | kCtrl | kAlt},
    {"\xed\x95\x9c", kRefused},  // Hangul typed in UTF-8
    {"\xc3\xa9", kRefused},      // e with acute accent
    {"\x1c", kRefused},          // Ctrl+backslash with signals off in the test's line settings
    // Answers of the terminal, which whatever writes to it may ask for: read whole, typing
    // nothing.
    {"\x1b[5;24R", kNothing},                        // the cursor's position
    {"\x1b[I", kNothing},                            // focus in
    {"\x1b[O", kNothing},                            // focus out
    {"\x1b[?62;22c", kNothing},                      // the terminal's attributes
    {"\x1b[?2004;1$y", kNothing},                    // the state of a mode
    {"\x1b[27;5;106~", kNothing},                    // a key in an encoding nobody asked for
    {"\x1b]11;rgb:ffff/ffff/dddd\a", kNothing},      // the background colour, ended by BEL
    {"\x1b]10;rgb:0000/0000/0000\x1b\\", kNothing},  // the text colour, ended by ST
    {"\x1bP1$r0m\x1b\\", kNothing},                  // a setting (DCS)
    // An introducer with nothing after it is an Alt chord.
    {"\x1b[", AltCharacter('[') | kAlt},
    {"\x1b]", AltCharacter(']') | kAlt},
    {"\x1bP", AltCharacter('P') | kAlt},
    {"\x1bO", AltCharacter('O') | kAlt},
    // Bracketed pastes: their bytes as pasted, none of them a key.
    {"\x1b[200~Qx7#z\x1b[201~", kPaste, "Qx7#z"},
    {"\x1b[200~a\tb\r\x1b[201~", kPaste, "a\tb\r"},
    {"\x1b[200~\xed\x95\x9c!\x1b[201~", kPaste, "\xed\x95\x9c!"},
    {"\x1b[200~a\x1b[Ab\x1b[201~", kPaste,
     "a\x1b"
     "b"},  // a key sequence stands as its Escape
    {"\x1b[200~\x1b[201~", kNothing},
    {"\x1b[200~" + std::string(5000, 'a') + "\x1b[201~", kRefused},  // longer than any field
};

const TerminalKeys kTerminals[] = {
    {"xterm-256color",
     {{"\x1bOA", VAL_UP_ARROW_VKEY},
      {"\x1b[A", VAL_UP_ARROW_VKEY},  // cursor keys in normal mode
      {"\x1bOD", VAL_LEFT_ARROW_VKEY},
      {"\x1bOH", VAL_HOME_VKEY},
      {"\x1b[H", VAL_HOME_VKEY},
      {"\x1bOF", VAL_END_VKEY},
      {"\x1b[2~", VAL_INSERT_VKEY},
      {"\x1b[3~", VAL_FWD_DELETE_VKEY},
      {"\x1b[5~", VAL_PAGE_UP_VKEY},
      {"\x1b[6~", VAL_PAGE_DOWN_VKEY},
      {"\x1b[Z", VAL_TAB_VKEY | kShift},
      {"\x1bOP", VAL_F1_VKEY},
      {"\x1b[15~", 0x1300},
      {"\x1b[24~", VAL_F12_VKEY},
      {"\x1b[1;2A", VAL_UP_ARROW_VKEY | kShift},
      {"\x1b[1;2C", VAL_RIGHT_ARROW_VKEY | kShift},
      {"\x1b[1;5D", VAL_LEFT_ARROW_VKEY | kCtrl},
      {"\x1b[1;3B", VAL_DOWN_ARROW_VKEY | kAlt},
      {"\x1b[3;5~", VAL_FWD_DELETE_VKEY | kCtrl},
      {"\x1b[1;2P", VAL_F1_VKEY | kShift}}},
    {"screen",
     {{"\x1bOA", VAL_UP_ARROW_VKEY},
      {"\x1bOB", VAL_DOWN_ARROW_VKEY},
      {"\x1b[1~", VAL_HOME_VKEY},
      {"\x1b[4~", VAL_END_VKEY},
      {"\x1b[3~", VAL_FWD_DELETE_VKEY},
      {"\x1b[Z", VAL_TAB_VKEY | kShift},
      {"\x1bOP", VAL_F1_VKEY},
      {"\x1b[1;5C", VAL_RIGHT_ARROW_VKEY | kCtrl}}},
    {"tmux-256color",
     {{"\x1bOC", VAL_RIGHT_ARROW_VKEY},
      {"\x1b[1~", VAL_HOME_VKEY},
      {"\x1b[4~", VAL_END_VKEY},
      {"\x1b[1;2D", VAL_LEFT_ARROW_VKEY | kShift},
      {"\x1b[6;5~", VAL_PAGE_DOWN_VKEY | kCtrl},
      {"\x1b[21~", 0x1800}}},
    {"linux",
     {{"\x1b[A", VAL_UP_ARROW_VKEY},
      {"\x1b[1~", VAL_HOME_VKEY},
      {"\x1b[4~", VAL_END_VKEY},
      {"\x1b[[A", VAL_F1_VKEY},
      {"\x1b[[E", 0x1300},
      {"\x1b[2~", VAL_INSERT_VKEY}}},
    {"rxvt-unicode",
     {{"\x1b[7~", VAL_HOME_VKEY},
      {"\x1b[8~", VAL_END_VKEY},
      {"\x1b[a", VAL_UP_ARROW_VKEY | kShift},
      {"\x1bOd", VAL_LEFT_ARROW_VKEY | kCtrl},
      {"\x1b[11~", VAL_F1_VKEY},
      {"\x1b[5^", VAL_PAGE_UP_VKEY | kCtrl}}},
    {"vt220",
     {{"\x1b[A", VAL_UP_ARROW_VKEY},
      {"\x1bOP", VAL_F1_VKEY},
      {"\x1b[17~", 0x1400},
      {"\x1b[3~", VAL_FWD_DELETE_VKEY}}},
};

class BytesToKeys : public testing::TestWithParam<TerminalKeys> {};

// The bytes with their control characters named; a long run cut short.
std::string Printable(const std::string &bytes) {
    constexpr size_t kShown = 80;
    std::string out;
    for (unsigned char c : bytes.substr(0, kShown)) {
        if (c == 0x1b) {
            out += "ESC";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    if (bytes.size() > kShown)
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

TEST_P(BytesToKeys, AsTheTerminalSendsThem) {
    const TerminalKeys &terminal = GetParam();
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    FrontEndPtr frontEnd = StartOn(pty, terminal.terminalType);
    ASSERT_NE(frontEnd, nullptr);
    frontEnd->Present();  // the terminal is taken over here
    // The test plays the terminal: no signal keys from its line settings.
    struct termios modes {};
    tcgetattr(pty.slave(), &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    tcsetattr(pty.slave(), TCSANOW, &modes);

    std::vector<KeyRow> rows = kCommonRows;
    rows.insert(rows.end(), terminal.rows.begin(), terminal.rows.end());
    for (const KeyRow &row : rows) {
        const std::string &bytes = row.bytes;
        size_t mark = pty.Mark();
        // Input that makes no key is followed by a key that must come next.
        const bool noKey = row.keyCode == kRefused || row.keyCode == kNothing;
        pty.Send(noKey ? bytes + "z" : bytes);
        InputEvent event;
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input) << Printable(bytes);
        EXPECT_EQ(event.kind, row.keyCode == kPaste ? InputKind::Paste : InputKind::Key)
            << Printable(bytes);
        EXPECT_EQ(event.panel, 0);
        EXPECT_EQ(event.control, 0);
        if (row.keyCode == kRefused) {
            EXPECT_EQ(event.keyCode, 'z') << Printable(bytes) << " was not refused whole";
            EXPECT_TRUE(pty.WaitFor(mark, "\a")) << Printable(bytes) << ": no bell";
        } else if (row.keyCode == kNothing) {
            EXPECT_EQ(event.keyCode, 'z') << Printable(bytes) << " was not read whole";
            EXPECT_EQ(pty.WrittenSince(mark).find('\a'), std::string::npos)
                << Printable(bytes) << ": a bell";
        } else if (row.keyCode == kPaste) {
            EXPECT_EQ(Printable(std::string(event.paste.begin(), event.paste.end())),
                      Printable(row.pasted));
        } else {
            EXPECT_EQ(event.keyCode, row.keyCode)
                << terminal.terminalType << " " << Printable(bytes) << std::hex << ": got 0x"
                << event.keyCode;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, BytesToKeys, testing::ValuesIn(kTerminals),
                         [](const testing::TestParamInfo<TerminalKeys> &param) {
                             std::string name = param.param.terminalType;
                             for (char &c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             }
                             return name;
                         });

// ---------------------------------------------------------------------------
// [SECTION] Mouse
// ---------------------------------------------------------------------------

// A press and release of a button at a cell, in the encoding the terminal type uses:
// SGR (xterm's 1006 mode) or the classic X10 bytes.
std::string Click(bool sgr, int button, int row, int col) {
    if (sgr) {
        std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
        return "\x1b[<" + std::to_string(button) + ";" + at + "M" + "\x1b[<" +
               std::to_string(button) + ";" + at + "m";
    }
    auto byte = [](int value) { return static_cast<char>(32 + value); };
    return std::string("\x1b[M") + byte(button) + byte(col + 1) + byte(row + 1) + "\x1b[M" +
           byte(3) + byte(col + 1) + byte(row + 1);
}

TEST_F(TerminalOnPty, ClicksLandOnControlsAndCharacters) {
    struct Encoding {
        const char *terminalType;
        bool sgr;
    };
    for (Encoding encoding : {Encoding{"xterm-256color", true}, Encoding{"screen", false}}) {
        SCOPED_TRACE(encoding.terminalType);
        Pty pty(24, 80);
        ASSERT_TRUE(pty.ok());
        FrontEndPtr frontEnd = StartOn(pty, encoding.terminalType);
        ASSERT_NE(frontEnd, nullptr);
        size_t mark = pty.Mark();
        frontEnd->Present();
        ASSERT_TRUE(pty.WaitFor(mark, "Pty"));
        CellRect name = AreaOf(name_);
        CellRect button = AreaOf(button_);

        InputEvent event;
        // The fourth cell of "abcdef": the caret goes before 'd'.
        pty.Send(Click(encoding.sgr, 0, name.row, name.col + 3));
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, InputKind::LeftClick);
        EXPECT_EQ(event.panel, panel_);
        EXPECT_EQ(event.control, name_);
        EXPECT_EQ(event.position, 3);
        // Again on the same cell at once: a double click.
        pty.Send(Click(encoding.sgr, 0, name.row, name.col + 3));
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, InputKind::DoubleClick);
        EXPECT_EQ(event.control, name_);
        // Past the end of the text: the end.
        pty.Send(Click(encoding.sgr, 0, name.row, name.col + name.cols - 1));
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, InputKind::LeftClick);
        EXPECT_EQ(event.position, 6);
        // A button; twice quickly is still two presses.
        for (int i = 0; i < 2; ++i) {
            pty.Send(Click(encoding.sgr, 0, button.row, button.col + 1));
            ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
            EXPECT_EQ(event.kind, InputKind::LeftClick);
            EXPECT_EQ(event.control, button_);
        }
        // The right button.
        pty.Send(Click(encoding.sgr, 2, name.row, name.col));
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, InputKind::RightClick);
        EXPECT_EQ(event.control, name_);
        // Outside every control: nothing, so the key after it comes next.
        pty.Send(Click(encoding.sgr, 0, 0, 0) + "k");
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, InputKind::Key);
        EXPECT_EQ(event.keyCode, 'k');
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Drawing
// ---------------------------------------------------------------------------

TEST_F(TerminalOnPty, DrawsThePanelAndOnlyWhatChanged) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    FrontEndPtr frontEnd = StartOn(pty, "xterm-256color");
    ASSERT_NE(frontEnd, nullptr);
    size_t mark = pty.Mark();
    frontEnd->Present();
    ASSERT_TRUE(pty.WaitFor(mark, "Other"));
    std::string first = pty.WrittenSince(mark);
    for (const char *text : {"Pty", "Name", "abcdef", "Go"}) {
        EXPECT_NE(first.find(text), std::string::npos) << text;
    }

    // Nothing changed: nothing written.
    mark = pty.Mark();
    frontEnd->Present();
    EXPECT_EQ(pty.WrittenSince(mark), "");

    // One field changed: its new text goes out, the rest of the panel does not.
    ASSERT_EQ(SetCtrlVal(panel_, other_, "xyz"), 0);
    mark = pty.Mark();
    frontEnd->Present();
    ASSERT_TRUE(pty.WaitFor(mark, "xyz"));
    std::string update = pty.WrittenSince(mark);
    EXPECT_EQ(update.find("Name"), std::string::npos);
    EXPECT_EQ(update.find("abcdef"), std::string::npos);
    EXPECT_LT(update.size(), first.size() / 4);
    ASSERT_EQ(SetCtrlVal(panel_, other_, ""), 0);
}

TEST_F(TerminalOnPty, FollowsResizesAndSaysWhenTooSmall) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    FrontEndPtr &frontEnd = terminal.frontEnd;

    // The test process is not in the terminal's session, so it sends itself the SIGWINCH
    // that the terminal's resize would send.
    size_t mark = pty.Mark();
    pty.Resize(8, 30);
    raise(SIGWINCH);
    InputEvent event;
    WaitResult result = WaitResult::Exhausted;
    std::thread reader([&] { result = NextWithin(*frontEnd, event); });
    EXPECT_TRUE(pty.WaitFor(mark, "Enlarge the window"));
    EXPECT_NE(pty.OutputSince(mark).find("too small"), std::string::npos);

    // Keys and clicks meant for the panel nobody sees are refused with a bell, one each.
    for (const std::string &input : {std::string("k"), std::string("\r"), Click(true, 0, 1, 1)}) {
        SCOPED_TRACE(Printable(input));
        mark = pty.Mark();
        pty.Send(input);
        EXPECT_TRUE(pty.WaitFor(mark, "\a"));
    }

    // A resize still comes through; the key after it is the first input the wait brings.
    mark = pty.Mark();
    pty.Resize(24, 80);
    raise(SIGWINCH);
    pty.Send("j");
    reader.join();
    ASSERT_EQ(result, WaitResult::Input);
    EXPECT_EQ(event.kind, InputKind::Key);
    EXPECT_EQ(event.keyCode, 'j');
    EXPECT_TRUE(pty.WaitFor(mark, "abcdef"));
}

// The key line and the notice of a screen too small speak the user's language, English in
// the C locale: the key line as the screen is taken, the notice as it is drawn.
TEST_F(TerminalOnPty, TheKeyLineAndTheTooSmallNoticeSpeakTheUsersLanguage) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    struct Language {
        const char *locale;  // LC_MESSAGES
        std::vector<std::string> keyLine;
        std::vector<std::string> tooSmall;
    };
    const Language languages[] = {
        {"C",
         {" next", "Shift+Tab", " back", " confirm", " quit"},
         {"too small", "Enlarge the window."}},
        {test_support::kKoreanUtf8.name,
         {" \xEB\x8B\xA4\xEC\x9D\x8C", "Shift+Tab", " \xEC\x9D\xB4\xEC\xA0\x84",
          " \xED\x99\x95\xEC\x9D\xB8", " \xEB\x81\x9D\xEB\x82\xB4\xEA\xB8\xB0"},
         // "작습니다." and "창을 키워 주십시오."
         {"\xEC\x9E\x91\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4.",
          "\xEC\xB0\xBD\xEC\x9D\x84 \xED\x82\xA4\xEC\x9B\x8C "
          "\xEC\xA3\xBC\xEC\x8B\xAD\xEC\x8B\x9C\xEC\x98\xA4."}},
    };
    for (const Language &language : languages) {
        SCOPED_TRACE(language.locale);
        ASSERT_NE(std::setlocale(LC_MESSAGES, language.locale), nullptr);
        Shown terminal;
        ASSERT_NO_FATAL_FAILURE(Show(&terminal));
        Pty &pty = terminal.pty;
        ASSERT_TRUE(pty.WaitFor(0, language.keyLine.back()));
        std::string shown = pty.WrittenSince(0);
        for (const std::string &text : language.keyLine)
            EXPECT_NE(shown.find(text), std::string::npos) << text;

        size_t mark = pty.Mark();
        pty.Resize(8, 30);
        raise(SIGWINCH);
        terminal.frontEnd->Present();
        ASSERT_TRUE(pty.WaitFor(mark, language.tooSmall.back()));
        shown = pty.WrittenSince(mark);
        for (const std::string &text : language.tooSmall)
            EXPECT_NE(shown.find(text), std::string::npos) << text;
    }
}

// Something else switched echo and line input back on behind the front end's back (a
// shell after SIGSTOP does): the next wait puts the front end's modes back first.
TEST_F(TerminalOnPty, TakesItsModesBackBeforeWaiting) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    struct termios shell {};
    ASSERT_EQ(tcgetattr(pty.slave(), &shell), 0);
    ASSERT_TRUE(shell.c_lflag & ECHO);
    FrontEndPtr frontEnd = StartOn(pty, "xterm-256color");
    ASSERT_NE(frontEnd, nullptr);
    frontEnd->Present();
    ASSERT_EQ(tcsetattr(pty.slave(), TCSANOW, &shell), 0);

    InputEvent event;
    WaitResult result = WaitResult::Exhausted;
    std::thread reader([&] { result = NextWithin(*frontEnd, event); });
    struct termios now {};
    WaitUntil(
        [&] { return tcgetattr(pty.slave(), &now) != 0 || (now.c_lflag & (ECHO | ICANON)) == 0; },
        kPatience);
    EXPECT_FALSE(now.c_lflag & ECHO);
    EXPECT_FALSE(now.c_lflag & ICANON);
    pty.Send("k");
    reader.join();
    ASSERT_EQ(result, WaitResult::Input);
    EXPECT_EQ(event.keyCode, 'k');
}

// ---------------------------------------------------------------------------
// [SECTION] Popups
// ---------------------------------------------------------------------------

TEST_F(TerminalOnPty, PopupShowsKoreanAndIsDismissedByItsKeys) {
    // "패스워드가 일치 합니다." in code page 949, and in UTF-8 as the terminal gets it.
    const std::string message =
        "\xC6\xD0\xBD\xBA\xBF\xF6\xB5\xE5\xB0\xA1 \xC0\xCF\xC4\xA1 \xC7\xD5\xB4\xCF\xB4\xD9.";
    const std::string utf8 = "\xED\x8C\xA8\xEC\x8A\xA4\xEC\x9B\x8C\xEB\x93\x9C\xEA\xB0\x80 "
                             "\xEC\x9D\xBC\xEC\xB9\x98 \xED\x95\xA9\xEB\x8B\x88\xEB\x8B\xA4.";
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    FrontEndPtr &frontEnd = terminal.frontEnd;

    for (const char *dismiss : {"\r", "\x1b", " "}) {
        SCOPED_TRACE(Printable(dismiss));
        frontEnd->Present();
        size_t mark = pty.Mark();
        // Other keys only ring the bell; the dismissing key ends the popup.
        pty.Send(std::string("q\t") + dismiss);
        RunPopup(*frontEnd, "Login", message);
        EXPECT_TRUE(pty.WaitFor(mark, "\a"));
        std::string shown = pty.WrittenSince(mark);
        EXPECT_NE(shown.find("Login"), std::string::npos);
        EXPECT_NE(shown.find(utf8), std::string::npos) << "the message in UTF-8";
        EXPECT_NE(shown.find("OK"), std::string::npos);
    }
}

// What each input to an open popup does: a dismissing key ends it; any other key, one with
// Ctrl or Alt among them, and a paste ring the bell once. Either way the popup alone takes
// it: the key typed after the popup is the next input the panels get.
struct PopupInputRow {
    const char *name;
    std::string bytes;
    bool dismisses;  // else the Enter sent after it dismisses the popup
    int bells;
};

TEST_F(TerminalOnPty, EachInputToAPopupDismissesItOrRingsTheBellOnce) {
    const PopupInputRow rows[] = {
        {"Enter", "\r", true, 0},
        {"Escape", "\x1b", true, 0},
        {"Space", " ", true, 0},
        {"a letter", "q", false, 1},
        {"Tab", "\t", false, 1},
        {"Ctrl+A", "\x01", false, 1},
        {"Alt+Enter", "\x1b\r", false, 1},
        {"Alt+Space", "\x1b ", false, 1},
        {"Hangul", "\xed\x95\x9c", false, 1},
        {"a paste of Enter", "\x1b[200~\r\x1b[201~", false, 1},
    };
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    FrontEndPtr &frontEnd = terminal.frontEnd;
    for (const PopupInputRow &row : rows) {
        SCOPED_TRACE(row.name);
        size_t mark = pty.Mark();
        pty.Send(row.dismisses ? row.bytes : row.bytes + "\r");
        RunPopup(*frontEnd, "t", "m");
        const std::string written = pty.WrittenSince(mark);
        EXPECT_EQ(std::count(written.begin(), written.end(), '\a'), row.bells);
        pty.Send("z");
        InputEvent event;
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, InputKind::Key);
        EXPECT_EQ(event.keyCode, 'z') << "an input to the popup was left for the panels";
    }
    EXPECT_EQ(uirt::test::Text(panel_, name_), "abcdef");
}

// A paste of the keys that end a popup ends nothing: the popup refuses it whole, and the
// Enter typed after it ends the popup.
TEST_F(TerminalOnPty, APasteIsNoKeyToAPopup) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    FrontEndPtr &frontEnd = terminal.frontEnd;
    size_t mark = pty.Mark();
    pty.Send("\x1b[200~ \r\x1b\x1b[201~\r");
    RunPopup(*frontEnd, "error", "x");
    EXPECT_TRUE(pty.WaitFor(mark, "\a"));
    pty.Send("z");
    InputEvent event;
    ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input);
    EXPECT_EQ(event.kind, InputKind::Key);
    EXPECT_EQ(event.keyCode, 'z') << "a pasted key was left over";
}

TEST_F(TerminalOnPty, WakeInterruptsTheWaitAndQuitEndsAPopup) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    FrontEndPtr &frontEnd = terminal.frontEnd;

    InputEvent event;
    std::thread waker([&] {
        std::this_thread::sleep_for(20ms);
        frontEnd->Wake();
    });
    EXPECT_EQ(NextWithin(*frontEnd, event), WaitResult::Interrupted);
    waker.join();

    // A wakeup with nothing to end leaves the popup open: the key after it rings the bell
    // and Enter dismisses the popup. The main loop hears of the wakeup afterwards, at once.
    Pty &pty = terminal.pty;
    size_t mark = pty.Mark();
    frontEnd->Wake();
    pty.Send("q\r");
    RunPopup(*frontEnd, "error", "x");
    EXPECT_TRUE(pty.WaitFor(mark, "\a")) << "the wakeup ended the popup";
    EXPECT_EQ(frontEnd->NextInput(event, Now()), WaitResult::Interrupted);

    // QuitUserInterface then ends the popup as if dismissed.
    std::thread quitter([&] {
        std::this_thread::sleep_for(20ms);
        QuitUserInterface(0);
        frontEnd->Wake();
    });
    RunPopup(*frontEnd, "error", "x");
    quitter.join();
    EXPECT_TRUE(PopupShouldEnd());
    EXPECT_EQ(frontEnd->NextInput(event, Now()), WaitResult::Interrupted);
    // Clear the quit request: the loop resets it when it ends (here for want of input).
    EXPECT_EQ(RunUserInterface(), UIE_INPUT_EXHAUSTED);
    EXPECT_FALSE(PopupShouldEnd());
}

// A deadline ends the wait when nothing comes before it.
TEST_F(TerminalOnPty, ADeadlineEndsTheWaitWithoutInput) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    FrontEndPtr &frontEnd = terminal.frontEnd;
    InputEvent event;
    EXPECT_EQ(frontEnd->NextInput(event, Now()), WaitResult::TimedOut);
    EXPECT_EQ(frontEnd->NextInput(event, Now() + 20ms), WaitResult::TimedOut);
}

TEST_F(TerminalOnPty, HangupEndsTheInput) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    FrontEndPtr &frontEnd = terminal.frontEnd;
    pty.HangUp();
    InputEvent event;
    EXPECT_EQ(NextWithin(*frontEnd, event), WaitResult::Exhausted);
}

// ---------------------------------------------------------------------------
// [SECTION] Dropping what came while the loop was busy
// ---------------------------------------------------------------------------

struct DropCase {
    const char *name;
    std::string before;  // sent, and arrived, before the drop
    std::string after;   // sent after it: the first input that comes
    InputKind kind;
    int keyCode = 0;
};

// Whatever came before the drop, none of it is delivered after it, not even the end of a
// sequence that the drop cut off; the first input is what was sent after it. Nothing
// dropped rings the bell.
TEST_F(TerminalOnPty, WhatCameBeforeADropIsNeverDelivered) {
    const CellRect name = AreaOf(name_);
    const std::string click = Click(true, 0, name.row, name.col + 3);
    const DropCase cases[] = {
        {"keys", "ab\r\t\x7f", "z", InputKind::Key, 'z'},
        {"key sequences", "\x1b[A\x1b[1;5D\x1bOP", "z", InputKind::Key, 'z'},
        {"a key sequence cut short", "\x1b[1;5", "z", InputKind::Key, 'z'},
        {"a terminal's answer cut short", "\x1b]11;rgb:ffff", "z", InputKind::Key, 'z'},
        {"a bracketed paste", "\x1b[200~pasted\r\x1b[201~", "z", InputKind::Key, 'z'},
        {"a character that is refused", "\xed\x95\x9c", "z", InputKind::Key, 'z'},
        // The click after it is a click of its own, not the second of a double click.
        {"a click", click, click, InputKind::LeftClick},
    };
    for (const DropCase &c : cases) {
        SCOPED_TRACE(c.name);
        Shown terminal;
        ASSERT_NO_FATAL_FAILURE(Show(&terminal));
        Pty &pty = terminal.pty;
        size_t mark = pty.Mark();
        pty.Send(c.before);
        ASSERT_TRUE(WaitUntil([&] { return pty.Pending() >= static_cast<int>(c.before.size()); },
                              kPatience));
        terminal.frontEnd->DropInput();
        pty.Send(c.after);
        InputEvent event;
        ASSERT_EQ(NextWithin(*terminal.frontEnd, event), WaitResult::Input);
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.keyCode, c.keyCode);
        EXPECT_EQ(pty.WrittenSince(mark).find('\a'), std::string::npos) << "a bell";
    }
}

// A paste whose end is still on its way when the drop begins is waited for and dropped
// whole: nothing of it is left to come as keys.
TEST_F(TerminalOnPty, APasteStillComingIsDroppedWhole) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    const std::string beginning = "\x1b[200~pas";
    pty.Send(beginning);
    ASSERT_TRUE(
        WaitUntil([&] { return pty.Pending() >= static_cast<int>(beginning.size()); }, kPatience));
    std::thread rest([&] {
        // The drop has read the beginning: the rest comes, as a terminal sends it.
        if (WaitUntil([&] { return pty.Pending() == 0; }, kPatience))
            pty.Send("ted\x1b[201~");
    });
    terminal.frontEnd->DropInput();
    rest.join();
    pty.Send("z");
    InputEvent event;
    ASSERT_EQ(NextWithin(*terminal.frontEnd, event), WaitResult::Input);
    EXPECT_EQ(event.kind, InputKind::Key);
    EXPECT_EQ(event.keyCode, 'z') << "a rest of the paste came as a key";
}

// A resize that came before the drop is drawn, and a wakeup still ends the next wait; the
// key beside them is gone.
TEST_F(TerminalOnPty, AResizeAndAWakeupOutlastADrop) {
    Shown terminal;
    ASSERT_NO_FATAL_FAILURE(Show(&terminal));
    Pty &pty = terminal.pty;
    FrontEndPtr &frontEnd = terminal.frontEnd;
    pty.Resize(8, 30);
    raise(SIGWINCH);  // the test process is not in the terminal's session
    frontEnd->Wake();
    pty.Send("k");
    ASSERT_TRUE(WaitUntil([&] { return pty.Pending() >= 1; }, kPatience));
    size_t mark = pty.Mark();
    frontEnd->DropInput();
    EXPECT_TRUE(pty.WaitFor(mark, "Enlarge the window"));
    InputEvent event;
    EXPECT_EQ(frontEnd->NextInput(event, Now()), WaitResult::Interrupted);
    EXPECT_EQ(frontEnd->NextInput(event, Now()), WaitResult::TimedOut) << "the key was kept";
}

// ---------------------------------------------------------------------------
// [SECTION] A program busy in a callback
// ---------------------------------------------------------------------------

// The busy helper (busy_helper.cc) on a terminal of the test's own, as a program started
// from a shell there: the terminal is its controlling terminal, and what it writes to
// standard error is its report.
class BusyProgram {
  public:
    explicit BusyProgram(Pty &pty) : pty_(pty) {}
    ~BusyProgram() {
        if (report_ >= 0)
            close(report_);
    }

    bool Start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return false;
        test_support::RunOptions options;
        options.env = {{"TERM", "xterm-256color"}};
        const bool started = pty_.Start({BUSY_HELPER}, options, -1, fds[1]);
        close(fds[1]);
        report_ = fds[0];
        return started;
    }

    void Signal(int signal) const { pty_.Signal(signal); }

    // Waits for the end; its status and report. False when it does not end in time.
    bool Finish(int *status, std::string *report) {
        *status = pty_.WaitForEnd();
        if (*status == -1)
            return false;
        char buffer[512];
        ssize_t n;
        while ((n = read(report_, buffer, sizeof buffer)) > 0)
            report->append(buffer, static_cast<size_t>(n));
        return true;
    }

  private:
    Pty &pty_;
    int report_ = -1;
};

// Enter starts the slow check: the panel shows "busy" while it runs, drawn before the
// callback returns. What the user types and pastes meanwhile (a second Enter among it, which
// would start the check again) never reaches the field; the keys typed after it do.
TEST(BusyProgram, DrawsBeforeItsSlowCheckAndDropsWhatCameDuringIt) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    BusyProgram program(pty);
    size_t mark = pty.Mark();
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(pty.WaitFor(mark, "ready"));
    pty.Send("ab\r");
    ASSERT_TRUE(pty.WaitFor(mark, "busy")) << "the panel was not drawn before the check";
    const std::string during = "cd\r\x1b[200~pasted\x1b[201~\x1b[1;5";
    pty.Send(during);
    ASSERT_TRUE(
        WaitUntil([&] { return pty.Pending() >= static_cast<int>(during.size()); }, kPatience));
    program.Signal(SIGUSR1);
    ASSERT_TRUE(pty.WaitFor(mark, "done"));
    pty.Send("z\x1b");
    int status = 0;
    std::string report;
    ASSERT_TRUE(program.Finish(&status, &report)) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(report, "before the start: " + std::to_string(UIE_NOT_STARTED) + " " +
                          std::to_string(UIE_NOT_STARTED) + "\nchecks: 1\nname: abz\n");
}

// Ctrl+C during the check is no input to drop: the program ends once the check is over.
TEST(BusyProgram, CtrlCDuringTheCheckEndsTheProgram) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    BusyProgram program(pty);
    size_t mark = pty.Mark();
    ASSERT_TRUE(program.Start());
    ASSERT_TRUE(pty.WaitFor(mark, "ready"));
    pty.Send("\r");
    ASSERT_TRUE(pty.WaitFor(mark, "busy"));
    pty.Send("\x03");
    program.Signal(SIGUSR1);
    int status = 0;
    std::string report;
    ASSERT_TRUE(program.Finish(&status, &report)) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << "status " << status;
    EXPECT_NE(report.find("checks: 1\nname: \n"), std::string::npos) << report;
}

// ---------------------------------------------------------------------------
// [SECTION] Start and end
// ---------------------------------------------------------------------------

TEST(TerminalStart, FailsWithAReasonAndLeavesNothingBehind) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string error;
    EXPECT_EQ(CreateTerminalFrontEndOn({fds[0], fds[1], "xterm"}, &error), nullptr);
    EXPECT_NE(error.find("not both terminals"), std::string::npos) << error;
    close(fds[0]);
    close(fds[1]);

    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    error.clear();
    EXPECT_EQ(CreateTerminalFrontEndOn({pty.slave(), pty.slave(), "no-such-terminal"}, &error),
              nullptr);
    EXPECT_NE(error.find("TERM=no-such-terminal"), std::string::npos) << error;
    error.clear();
    EXPECT_EQ(CreateTerminalFrontEndOn({pty.slave(), pty.slave(), "dumb"}, &error), nullptr);
    EXPECT_NE(error.find("cursor"), std::string::npos) << error;
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << "the locale is put back";

    // Nothing of the failed attempts stands in the way of a good one.
    FrontEndPtr frontEnd = StartOn(pty, "xterm-256color", &error);
    EXPECT_NE(frontEnd, nullptr);
}

// The reasons speak the user's language, the values in them filled in.
TEST(TerminalStart, GivesItsReasonInTheUsersLanguage) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    ASSERT_NE(std::setlocale(LC_MESSAGES, test_support::kKoreanUtf8.name), nullptr);
    FrontEnd *frontEnd =
        CreateTerminalFrontEndOn({pty.slave(), pty.slave(), "no-such-terminal"}, &error);
    std::setlocale(LC_MESSAGES, "C");
    EXPECT_EQ(frontEnd, nullptr);
    // "터미널을 설정할 수 없습니다 (TERM=no-such-terminal)"
    EXPECT_EQ(error, "\xED\x84\xB0\xEB\xAF\xB8\xEB\x84\x90\xEC\x9D\x84 "
                     "\xEC\x84\xA4\xEC\xA0\x95\xED\x95\xA0 \xEC\x88\x98 "
                     "\xEC\x97\x86\xEC\x8A\xB5\xEB\x8B\x88\xEB\x8B\xA4 "
                     "(TERM=no-such-terminal)");
}

// Keys that the terminal sends at once, before the first drawing, wait for the first read,
// and are then read whole and right: the terminal's own sequences, the extra ones that the
// front end adds to ncurses' decoding (the cursor keys of normal mode, the Linux console's
// F1) and plain characters.
TEST(TerminalStart, KeysSentBeforeTheFirstReadAreReadRight) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    FrontEndPtr frontEnd = StartOn(pty, "xterm-256color");
    ASSERT_NE(frontEnd, nullptr);
    const KeyRow rows[] = {
        {"\x1b[A", VAL_UP_ARROW_VKEY},
        {"\x1b[[A", VAL_F1_VKEY},
        {"\x1b[1;5C", VAL_RIGHT_ARROW_VKEY | kCtrl},
        {"\x1bOB", VAL_DOWN_ARROW_VKEY},
        {"\x1b[3;2~", VAL_FWD_DELETE_VKEY | kShift},
        {"a", 'a'},
        {"\x1b[Z", VAL_TAB_VKEY | kShift},
    };
    std::string burst;
    for (const KeyRow &row : rows)
        burst += row.bytes;
    pty.Send(burst);
    frontEnd->Present();
    for (const KeyRow &row : rows) {
        InputEvent event;
        ASSERT_EQ(NextWithin(*frontEnd, event), WaitResult::Input) << Printable(row.bytes);
        EXPECT_EQ(event.kind, InputKind::Key) << Printable(row.bytes);
        EXPECT_EQ(event.keyCode, row.keyCode)
            << Printable(row.bytes) << std::hex << ": got 0x" << event.keyCode;
    }
}

TEST(TerminalStart, OneAtATime) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    FrontEndPtr first = StartOn(pty, "xterm-256color");
    ASSERT_NE(first, nullptr);
    std::string error;
    EXPECT_EQ(CreateTerminalFrontEndOn({pty.slave(), pty.slave(), "xterm-256color"}, &error),
              nullptr);
    EXPECT_NE(error.find("already"), std::string::npos) << error;
}

TEST(TerminalStart, LeavesTheTerminalAloneUntilTheFirstDrawing) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    size_t mark = pty.Mark();
    FrontEndPtr frontEnd = StartOn(pty, "xterm-256color");
    ASSERT_NE(frontEnd, nullptr);
    // A message written now (a program's start-up failure) stays on the normal screen.
    EXPECT_EQ(pty.WrittenSince(mark), "");
    EXPECT_EQ(pty.ModesChanged(), "");
    frontEnd->Present();
    ASSERT_TRUE(pty.WaitFor(mark, "\x1b[2J"));  // the screen cleared for drawing
    // Now the front end's modes hold: no echo, keys one by one, keypad and mouse on.
    struct termios during {};
    ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
    EXPECT_FALSE(during.c_lflag & ECHO);
    EXPECT_FALSE(during.c_lflag & ICANON);
    EXPECT_TRUE(during.c_lflag & ISIG);
    std::string shown = pty.WrittenSince(mark);
    size_t screen = shown.rfind("\x1b[?1049h");
    ASSERT_NE(screen, std::string::npos);
    EXPECT_GT(shown.rfind("\x1b[?1h"),
              shown.find("\x1b[?1l") == std::string::npos ? 0 : shown.rfind("\x1b[?1l"))
        << "cursor keys not in application mode";
    EXPECT_NE(shown.rfind("1000h"), std::string::npos);
    EXPECT_TRUE(shown.rfind("1000l") == std::string::npos ||
                shown.rfind("1000l") < shown.rfind("1000h"))
        << "mouse reporting off";
    EXPECT_NE(shown.rfind(kPasteOn), std::string::npos) << "bracketed paste off";
}

TEST(TerminalEnd, ShutdownPutsTheTerminalBack) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    FrontEndPtr frontEnd = StartOn(pty, "xterm-256color");
    ASSERT_NE(frontEnd, nullptr);
    frontEnd->Present();
    struct termios during {};
    tcgetattr(pty.slave(), &during);
    EXPECT_FALSE(during.c_lflag & ECHO) << "typed keys are not echoed while the front end runs";
    EXPECT_FALSE(during.c_lflag & ICANON);

    size_t mark = pty.Mark();
    frontEnd->Shutdown();
    EXPECT_EQ(pty.ModesChanged(), "");
    // Back from the alternate screen, the mouse off, the cursor visible.
    ASSERT_TRUE(pty.WaitFor(mark, "\x1b[?1049l"));
    std::string end = pty.WrittenSince(mark);
    EXPECT_NE(end.find("1000l"), std::string::npos);
    EXPECT_NE(end.find(kPasteOff), std::string::npos) << "bracketed paste left on";
    EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
    frontEnd->Shutdown();  // a second call does nothing
}

TEST(TerminalEnd, CrashPutsTheTerminalBack) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    size_t mark = pty.Mark();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::string error;
        FrontEnd *frontEnd =
            CreateTerminalFrontEndOn({pty.slave(), pty.slave(), "xterm-256color"}, &error);
        if (frontEnd == nullptr)
            _exit(2);
        frontEnd->Present();
        abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_EQ(pty.ModesChanged(), "");
    // The start leaves the alternate screen once before drawing; only the handler's
    // sequence comes after the drawing's.
    std::string shown = pty.WrittenSince(mark);
    ASSERT_NE(shown.rfind("\x1b[?1049h"), std::string::npos) << "nothing was drawn";
    size_t left = shown.rfind("\x1b[?1049l");
    EXPECT_TRUE(left != std::string::npos && left > shown.rfind("\x1b[?1049h"))
        << "still on the alternate screen";
    size_t pasteOff = shown.rfind(kPasteOff);
    EXPECT_TRUE(pasteOff != std::string::npos && pasteOff > shown.rfind(kPasteOn))
        << "bracketed paste left on";
}

// Ctrl+Z: ncurses gives the terminal back and the process stops. Bracketed paste is off
// while it is stopped, so that the shell gets a paste as it asks for it, and on again once
// the process continues.
TEST(TerminalEnd, BracketedPasteIsOffWhileStopped) {
    Pty pty(24, 80);
    ASSERT_TRUE(pty.ok());
    size_t mark = pty.Mark();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A process group of its own, which the stop signal stops, as a shell's job.
        setpgid(0, 0);
        signal(SIGTSTP, SIG_DFL);
        std::string error;
        FrontEnd *frontEnd =
            CreateTerminalFrontEndOn({pty.slave(), pty.slave(), "xterm-256color"}, &error);
        if (frontEnd == nullptr)
            _exit(2);
        frontEnd->Present();
        raise(SIGTSTP);
        frontEnd->Shutdown();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "ended with status " << status;
    std::string stopped = pty.WrittenSince(mark);
    size_t on = stopped.rfind(kPasteOn);
    ASSERT_NE(on, std::string::npos) << "bracketed paste never on";
    size_t off = stopped.rfind(kPasteOff);
    EXPECT_TRUE(off != std::string::npos && off > on) << "bracketed paste on while stopped";

    mark = pty.Mark();
    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::string after = pty.WrittenSince(mark);
    on = after.find(kPasteOn);
    ASSERT_NE(on, std::string::npos) << "bracketed paste not on again";
    EXPECT_NE(after.find(kPasteOff, on), std::string::npos) << "bracketed paste left on at the end";
}

}  // namespace
}  // namespace uirt::terminal
