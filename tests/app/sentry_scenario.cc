// Runs one end-to-end scenario of the Sentry program in a process of its own:
// scripts the user's input, runs SentryMain under the headless front end exactly
// as main does, and checks what the user saw and what the program holds.
//
//   sentry_scenario NAME [sentry options...]
//
// Exit status: SentryMain's result, or scenario::kCheckFailed after printing the
// failed checks on stdout. Nothing else is printed, so the caller sees the
// program's own output unmixed.
//
// Index of this file
// [SECTION] Checks
// [SECTION] The panel as the resource lays it out
// [SECTION] Scripted input
// [SECTION] What the user saw
// [SECTION] Scenarios
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "pwctrl.h"
#include "pwctrl_testing.h"
#include "scenario.h"
#include "sentry.h"
#include "sentry_panel.h"
#include "testdriver.h"
#include "toolbox_testing.h"

namespace {

// ---------------------------------------------------------------------------
// [SECTION] Checks
// ---------------------------------------------------------------------------

int failedChecks = 0;

std::string Show(const std::string &text) {
    std::string shown = "\"";
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
            shown += escaped;
        }
    }
    return shown + "\"";
}
std::string Show(long long value) { return std::to_string(value); }

void Fail(int line, const std::string &what) {
    std::cout << "check failed at sentry_scenario.cc:" << line << ": " << what << "\n";
    ++failedChecks;
}

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            Fail(__LINE__, #condition);                                                            \
    } while (0)

#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto &actual_ = (actual);                                                            \
        const auto &expected_ = (expected);                                                        \
        if (!(actual_ == expected_))                                                               \
            Fail(__LINE__, std::string(#actual " == " #expected "\n    actual:   ") +              \
                               Show(actual_) + "\n    expected: " + Show(expected_));              \
    } while (0)

// Code page 949 bytes as UTF-8, so that answers compare with the texts users read.
std::string Utf8(const std::string &cp949) {
    std::string utf8;
    if (!scenario::DecodeCp949(cp949, &utf8))
        return "<not code page 949: " + Show(cp949) + ">";
    return utf8;
}

// ---------------------------------------------------------------------------
// [SECTION] The panel as the resource lays it out
// ---------------------------------------------------------------------------

// The first panel a process loads gets handle 1; checked once the panel is there.
constexpr int kPanel = 1;

// The four fields by the order of the application's globals: login, current, new, repeat.
constexpr std::array<int, 4> kField = {PANEL_LOGIN_PW, PANEL_OLD_PW, PANEL_NEW_PW,
                                       PANEL_CONFIRM_PW};
enum { LOGIN, OLD, NEW, REPEAT };

// The id the resource's source gives the command button bound to callback, or -1. The
// build compiles that source into the resource beside the helper, and a test that puts
// another resource there copies the source.
int ButtonId(std::string_view callback) {
    toml::parse_result resource = toml::parse_file(SENTRY_RESOURCE_SOURCE);
    if (!resource) {
        Fail(__LINE__, "Sentry.uir cannot be read: " + std::string(resource.error().description()));
        return -1;
    }
    for (const toml::node &panel : *resource["panel"].as_array()) {
        for (const toml::node &control : *panel.as_table()->get_as<toml::array>("control")) {
            const toml::table &entry = *control.as_table();
            if (entry["kind"].value_or(std::string()) == "command" &&
                entry["callback"].value_or(std::string()) == callback)
                return static_cast<int>(entry["id"].value_or(-1));
        }
    }
    Fail(__LINE__, "no command button bound to " + std::string(callback));
    return -1;
}

int loginButton = -1;
int changeButton = -1;
int closeButton = -1;

void FindButtons() {
    loginButton = ButtonId("cmd_Login");
    changeButton = ButtonId("cmd_CPass");
    closeButton = ButtonId("cmd_Closed");
}

// ---------------------------------------------------------------------------
// [SECTION] Scripted input
// ---------------------------------------------------------------------------

void Click(int control) { uirt::test::QueueLeftClick(kPanel, control); }
void Key(int keyCode) { uirt::test::QueueKey(keyCode); }
void Type(std::string_view text) { uirt::test::QueueText(text); }

// Gives a field the focus, empties it (it holds at most length characters) and
// types text into it.
void Fill(int field, std::string_view text, int length = kSentryPasswordMax) {
    Click(kField[field]);
    for (int i = 0; i < length; ++i)
        Key(VAL_BACKSPACE_VKEY);
    Type(text);
}

void LogIn(std::string_view password) {
    Fill(LOGIN, password);
    Click(loginButton);
}

void Change(std::string_view current, std::string_view fresh, std::string_view repeat) {
    Fill(OLD, current);
    Fill(NEW, fresh);
    Fill(REPEAT, repeat);
    Click(changeButton);
}

// ---------------------------------------------------------------------------
// [SECTION] What the user saw
// ---------------------------------------------------------------------------

// The state of the program while a popup is shown.
struct Shot {
    std::string title;    // UTF-8
    std::string message;  // UTF-8
    int kind = 0;         // POPUP_KIND_*
    std::string pword;
    std::array<std::string, 4> value;  // the fields' hidden passwords
    std::array<std::string, 4> shown;  // what the fields show
    int active = 0;
    int beeps = 0;
    long long at = 0;  // milliseconds on the run time's clock
    bool noticeShown = false;
    std::string mark;  // UTF-8
};

std::vector<Shot> shots;

// The control the program adds after the resource's: the notice of a pause.
int NoticeId() {
    int last = 0;
    int next = 0;
    GetPanelAttribute(mainPanelHandle, ATTR_PANEL_FIRST_CTRL, &next);
    while (next > 0) {
        last = next;
        if (GetCtrlAttribute(mainPanelHandle, last, ATTR_NEXT_CTRL, &next) < 0)
            next = 0;
    }
    int style = 0;
    GetCtrlAttribute(mainPanelHandle, last, ATTR_CTRL_STYLE, &style);
    return style == CTRL_TEXT_MSG ? last : -1;
}

// The notice as the user reads it (UTF-8), or "" while it is hidden.
std::string Notice() {
    const int notice = NoticeId();
    int visible = 0;
    char label[256] = {};
    if (notice < 0 || GetCtrlAttribute(mainPanelHandle, notice, ATTR_VISIBLE, &visible) < 0 ||
        visible == 0)
        return "";
    GetCtrlAttribute(mainPanelHandle, notice, ATTR_LABEL_TEXT, label);
    return Utf8(label);
}

// The mark beside the repeat field as the user reads it (UTF-8).
std::string Mark() {
    char label[256] = {};
    GetCtrlAttribute(mainPanelHandle, PANEL_MATCH_MARK, ATTR_LABEL_TEXT, label);
    return Utf8(label);
}

long long ClockNow() { return uirt::test::ClockTime().count(); }

// What the panel showed at a moment of the run that no popup marks.
struct Look {
    long long at = 0;
    std::string notice;  // UTF-8, "" while hidden
    std::string login;   // the login field's hidden password
    int active = 0;
    int beeps = 0;
    std::string mark;  // UTF-8
};

std::vector<Look> looks;

void LookNow(void *) {
    char login[256] = {};
    PasswordCtrl_GetAttribute(mainPanelHandle, PANEL_LOGIN_PW, PWCTRL_ATTR_VALUE, login);
    looks.push_back({ClockNow(), Notice(), login, GetActiveCtrl(mainPanelHandle),
                     uirt::test::BeepCount(), Mark()});
}

// The names on each field's chain, top to bottom, in the order of kSentryFieldChains.
std::array<std::string, kSentryFieldCount> chainsSeen;

std::string Joined(const std::vector<std::string> &names) {
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : " / ") + name;
    return joined;
}

void LookAtChains(void *) {
    for (int i = 0; i < kSentryFieldCount; ++i)
        chainsSeen[i] =
            Joined(ToolboxTesting_ChainNames(mainPanelHandle, *kSentryFieldChains[i].ctrlId));
}

// Looks at the panel once the clock, which starts at 0 and moves only by the script's
// pauses and the loop's waits for timers, reaches at milliseconds.
void LookAt(int at) { StartTimer(at, LookNow, nullptr); }
// A scenario's own action while popup number n (from 0) is shown.
std::function<void(size_t n)> onPopup;

// The password in force: PWord, or while it holds none yet (a configuration that sets the
// password by its hash, before the first right entry), the configured one.
std::string PasswordInForce() {
    const char *configured = std::getenv(scenario::kConfiguredPasswordVariable);
    if (PWord[0] == '\0' && currentPasswordHash[0] != '\0' && configured != nullptr)
        return configured;
    return PWord;
}

void TakeShot(const uirt::test::PopupRecord &popup) {
    Shot shot;
    shot.title = Utf8(popup.title);
    shot.message = Utf8(popup.message);
    shot.kind = popup.kind;
    shot.pword = PasswordInForce();
    for (size_t i = 0; i < kField.size(); ++i) {
        char value[256] = {};
        PasswordCtrl_GetAttribute(mainPanelHandle, kField[i], PWCTRL_ATTR_VALUE, value);
        shot.value[i] = value;
        shot.shown[i] = uirt::test::Text(mainPanelHandle, kField[i]);
    }
    shot.active = GetActiveCtrl(mainPanelHandle);
    shot.beeps = uirt::test::BeepCount();
    shot.at = ClockNow();
    shot.noticeShown = !Notice().empty();
    shot.mark = Mark();
    shots.push_back(shot);
    if (onPopup)
        onPopup(shots.size() - 1);
}

struct Answer {
    const char *title;
    const char *message;
    int kind;  // the icon's POPUP_KIND_*
};
constexpr Answer kMismatch = {scenario::kTitleError, scenario::kMessageMismatch, POPUP_KIND_ERROR};
constexpr Answer kMatch = {scenario::kTitleLogin, scenario::kMessageMatch, POPUP_KIND_INFORMATION};
constexpr Answer kNewMismatch = {scenario::kTitleError, scenario::kMessageNewMismatch,
                                 POPUP_KIND_ERROR};
constexpr Answer kEnterPassword = {scenario::kTitleLogin, scenario::kMessageEnterPassword,
                                   POPUP_KIND_INFORMATION};
constexpr Answer kChanged = {scenario::kTitleLogin, scenario::kMessageChanged,
                             POPUP_KIND_INFORMATION};

#define CHECK_ANSWERS(...) CheckAnswers(__LINE__, {__VA_ARGS__})

void CheckAnswers(int line, const std::vector<Answer> &expected) {
    std::ostringstream seen;
    for (const Shot &shot : shots)
        seen << "\n    " << shot.title << " / " << shot.message << " / kind " << shot.kind;
    bool same = shots.size() == expected.size();
    for (size_t i = 0; same && i < expected.size(); ++i)
        same = shots[i].title == expected[i].title && shots[i].message == expected[i].message &&
               shots[i].kind == expected[i].kind;
    if (!same) {
        std::ostringstream wanted;
        for (const Answer &answer : expected)
            wanted << "\n    " << answer.title << " / " << answer.message << " / kind "
                   << answer.kind;
        Fail(line, "popups differ; shown:" + seen.str() + "\n  expected:" + wanted.str());
    }
}

std::string Masks(size_t count) { return std::string(count, '*'); }

// What remains once SentryMain has returned.
struct Outcome {
    int result = 0;
    int queuedInput = 0;  // before the run
    int unusedInput = 0;
    bool pwordWiped = false;
    bool panelGone = false;
    int liveRecords = 0;
    size_t registryRows = 0;
    long long endedAt = 0;  // milliseconds on the run time's clock
};

Outcome Finish(int result, int queuedInput) {
    Outcome outcome;
    int visible = 0;
    outcome.result = result;
    outcome.queuedInput = queuedInput;
    outcome.unusedInput = uirt::test::QueuedInputCount();
    outcome.pwordWiped = true;
    for (char c : PWord)
        outcome.pwordWiped = outcome.pwordWiped && c == '\0';
    outcome.panelGone = GetPanelAttribute(kPanel, ATTR_PANEL_VISIBLE, &visible) < 0;
    outcome.liveRecords = PasswordCtrlTesting_LiveRecords();
    outcome.registryRows = ToolboxTesting_RegistryRows().size();
    outcome.endedAt = ClockNow();
    return outcome;
}

// After every run that got as far as the event loop.
void CheckShutDown(const Outcome &outcome) {
    CHECK_EQ(outcome.result, 0);
    CHECK_EQ(mainPanelHandle, kPanel);
    CHECK(outcome.panelGone);
    CHECK_EQ(outcome.liveRecords, 0);
    CHECK_EQ(outcome.registryRows, 0u);
    CHECK(outcome.pwordWiped);
}

// After a start that must end before anything is shown.
void CheckNothingShown(const Outcome &outcome) {
    CHECK(shots.empty());
    CHECK_EQ(outcome.unusedInput, outcome.queuedInput);
    CHECK(outcome.panelGone);
    CHECK_EQ(outcome.liveRecords, 0);
    CHECK_EQ(outcome.registryRows, 0u);
    CHECK(outcome.pwordWiped);
}

// ---------------------------------------------------------------------------
// [SECTION] Scenarios
// ---------------------------------------------------------------------------

using scenario::kPassword;
const std::string kPasswordText = kPassword;

struct Scenario {
    const char *name;
    // Queues the input and sets onPopup.
    std::function<void()> script;
    std::function<void(const Outcome &)> verify;
    // False for scenarios whose resource may be missing or broken.
    bool usesButtons = true;
};

// Every event a command can receive but a commit (99: one the run time does not know).
constexpr int kNonCommitEvents[] = {
    EVENT_NONE,     EVENT_VAL_CHANGED, EVENT_LEFT_CLICK, EVENT_LEFT_DOUBLE_CLICK, EVENT_RIGHT_CLICK,
    EVENT_KEYPRESS, EVENT_GOT_FOCUS,   EVENT_LOST_FOCUS, EVENT_DISCARD,           99};

// Input that must still be queued when the loop has ended by the close button.
void QueueLeftOver() { Type("left over"); }

// Three wrong passwords in a row, then `end` while the third one's answer is held back:
// the program ends at once, without that answer.
Scenario EndedDuringThePause(const char *name, std::function<void()> end) {
    return {name,
            [end] {
                LogIn("Wrong1");
                LogIn("Wrong2");
                LogIn("Wrong3");
                end();
                QueueLeftOver();
            },
            [](const Outcome &outcome) {
                CheckShutDown(outcome);
                CHECK_ANSWERS(kMismatch, kMismatch);
                CHECK_EQ(outcome.endedAt, 0LL);
                CHECK(outcome.unusedInput > 0);
            }};
}

// A login attempt that must fail, then the right one.
Scenario LoginMismatch(const char *name, std::string attempt, bool withEnter) {
    return {name,
            [attempt, withEnter] {
                if (withEnter) {
                    Fill(LOGIN, attempt);
                    Key(VAL_ENTER_VKEY);
                } else {
                    LogIn(attempt);
                }
                Click(closeButton);
                QueueLeftOver();
            },
            [attempt](const Outcome &outcome) {
                CheckShutDown(outcome);
                CHECK_ANSWERS(kMismatch);
                if (shots.size() == 1) {
                    CHECK_EQ(shots[0].pword, kPasswordText);
                    CHECK_EQ(shots[0].value[LOGIN], attempt);
                    CHECK_EQ(shots[0].shown[LOGIN], Masks(attempt.size()));
                    CHECK_EQ(shots[0].value[OLD], std::string());
                    CHECK_EQ(shots[0].shown[OLD], std::string());
                }
                CHECK(outcome.unusedInput > 0);
            }};
}

// One step of typing in the change form, and the mark the user then sees beside the repeat
// field. Every step's mark is compared whole: it never holds a typed character.
struct MarkStep {
    std::function<void()> type;
    const char *mark;
};
const MarkStep kMarkSteps[] = {
    {[] {}, ""},
    {[] { Fill(NEW, "Lion9"); }, scenario::kMarkMismatch},
    {[] { Fill(REPEAT, "Lion"); }, scenario::kMarkMismatch},
    {[] { Type("9"); }, scenario::kMarkMatch},
    {[] { Key(VAL_BACKSPACE_VKEY); }, scenario::kMarkMismatch},
    {[] { Type("9"); }, scenario::kMarkMatch},
    {[] { Fill(NEW, ""); }, scenario::kMarkMismatch},
    {[] { Fill(REPEAT, ""); }, ""},
    {[] { Fill(REPEAT, "x"); }, scenario::kMarkMismatch},
    {[] { Fill(NEW, "x"); }, scenario::kMarkMatch},
    {[] { Fill(NEW, "X"); }, scenario::kMarkMismatch},
    {[] { Fill(REPEAT, "X"); }, scenario::kMarkMatch},
    // A field that takes the focus holding text seals it: the mark says nothing of it, and
    // the next character starts a new entry.
    {[] { Click(kField[NEW]); }, ""},
    {[] { Type("X"); }, scenario::kMarkMatch},
};
// The run time's clock between two steps, in milliseconds.
constexpr int kMarkStepTime = 10;

std::vector<Scenario> Scenarios() {
    std::vector<Scenario> all;

    all.push_back(LoginMismatch("login_empty", "", false));
    all.push_back(LoginMismatch("login_wrong", "Tiger8", true));
    all.push_back(LoginMismatch("login_case", "tIGER7", false));
    all.push_back(LoginMismatch("login_prefix", "Tiger", false));
    all.push_back(LoginMismatch("login_longer", "Tiger77", true));
    all.push_back(LoginMismatch("login_space", "Tiger7 ", false));

    // The match fills the current-password field only after its box is dismissed.
    all.push_back({"login_right",
                   [] {
                       LogIn(kPassword);
                       Click(loginButton);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kMatch);
                       if (shots.size() == 2) {
                           CHECK_EQ(shots[0].value[OLD], std::string());
                           CHECK_EQ(shots[0].shown[OLD], std::string());
                           CHECK_EQ(shots[1].value[OLD], kPasswordText);
                           CHECK_EQ(shots[1].shown[OLD], Masks(kPasswordText.size()));
                           CHECK_EQ(shots[1].pword, kPasswordText);
                       }
                   }});

    // The password a configuration lookup is expected to have found.
    all.push_back({"login_with",
                   [] {
                       const char *expected = std::getenv(scenario::kExpectedPasswordVariable);
                       LogIn(expected != nullptr ? expected : "");
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch);
                   }});

    // A wrong current password ends the change however the new entries agree.
    all.push_back({"change_wrong_current",
                   [] {
                       Change("Tiger8", "Lion9", "Lion9");
                       LogIn("Lion9");
                       LogIn(kPassword);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kMismatch, kMatch);
                       for (const Shot &shot : shots)
                           CHECK_EQ(shot.pword, kPasswordText);
                       if (!shots.empty()) {
                           CHECK_EQ(shots[0].value[OLD], std::string("Tiger8"));
                           CHECK_EQ(shots[0].value[NEW], std::string("Lion9"));
                           CHECK_EQ(shots[0].value[REPEAT], std::string("Lion9"));
                       }
                   }});

    all.push_back({"change_differing",
                   [] {
                       LogIn(kPassword);
                       Fill(NEW, "Lion9");
                       Fill(REPEAT, "Lion8");
                       Click(changeButton);
                       Click(loginButton);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kNewMismatch, kMatch);
                       for (const Shot &shot : shots)
                           CHECK_EQ(shot.pword, kPasswordText);
                   }});

    // Two empty entries agree, and are then refused as empty.
    all.push_back({"change_empty",
                   [] {
                       LogIn(kPassword);
                       Click(changeButton);
                       Click(loginButton);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kEnterPassword, kMatch);
                       for (const Shot &shot : shots)
                           CHECK_EQ(shot.pword, kPasswordText);
                   }});

    // An empty new entry beside a typed repeat entry: the entries differ, and that check
    // comes before the one for an empty entry.
    all.push_back({"change_empty_new",
                   [] {
                       LogIn(kPassword);
                       Fill(REPEAT, "Lion9");
                       Click(changeButton);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kNewMismatch);
                       for (const Shot &shot : shots)
                           CHECK_EQ(shot.pword, kPasswordText);
                       // Read by the command, the entries are sealed: the mark says nothing.
                       if (shots.size() == 2)
                           CHECK_EQ(shots[1].mark, std::string());
                   }});

    // A change takes effect after its box; the old password stays in the current
    // field, so a second change fails until that field is retyped.
    all.push_back({"change_success",
                   [] {
                       LogIn(kPassword);
                       Fill(NEW, "Lion9");
                       Fill(REPEAT, "Lion9");
                       Click(changeButton);
                       Click(changeButton);
                       LogIn(kPassword);
                       Change("Lion9", "Bear3", "Bear3");
                       LogIn("Bear3");
                       Click(loginButton);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kChanged, kMismatch, kMismatch, kChanged, kMatch,
                                     kMatch);
                       if (shots.size() == 7) {
                           CHECK_EQ(shots[1].pword, kPasswordText);
                           CHECK_EQ(shots[1].value[OLD], kPasswordText);
                           CHECK_EQ(shots[1].shown[OLD], Masks(kPasswordText.size()));
                           CHECK_EQ(shots[2].pword, std::string("Lion9"));
                           CHECK_EQ(shots[2].value[OLD], kPasswordText);
                           CHECK_EQ(shots[3].pword, std::string("Lion9"));
                           CHECK_EQ(shots[4].pword, std::string("Lion9"));
                           CHECK_EQ(shots[5].pword, std::string("Bear3"));
                           CHECK_EQ(shots[5].value[OLD], std::string("Lion9"));
                           CHECK_EQ(shots[6].value[OLD], std::string("Bear3"));
                           CHECK_EQ(shots[6].shown[OLD], Masks(5));
                       }
                   }});

    // After a change, a login with the new password fills the current field again.
    all.push_back({"change_then_login_fills",
                   [] {
                       LogIn(kPassword);
                       Fill(NEW, "Lion9");
                       Fill(REPEAT, "Lion9");
                       Click(changeButton);
                       Click(changeButton);
                       LogIn("Lion9");
                       Fill(NEW, "Bear3");
                       Fill(REPEAT, "Bear3");
                       Click(changeButton);
                       LogIn("Lion9");
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kChanged, kMismatch, kMatch, kChanged, kMismatch);
                       if (shots.size() == 6) {
                           CHECK_EQ(shots[4].value[OLD], std::string("Lion9"));
                           CHECK_EQ(shots[4].pword, std::string("Lion9"));
                           CHECK_EQ(shots[5].pword, std::string("Bear3"));
                       }
                   }});

    // Without a login, the current password typed by hand passes the first check.
    all.push_back({"change_typed_current",
                   [] {
                       Click(changeButton);
                       Change(kPassword, "Lion9", "Lion9");
                       LogIn("Lion9");
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kChanged, kMatch);
                       if (shots.size() == 3)
                           CHECK_EQ(shots[2].pword, std::string("Lion9"));
                   }});

    // After a change the new entries are sealed: a partial edit of the repeat field replaces
    // it, and the mark, which would tell the new password one character at a time, stays
    // blank.
    all.push_back({"sealed_after_change",
                   [] {
                       LogIn(kPassword);
                       Fill(NEW, "Lion9");
                       Fill(REPEAT, "Lion9");
                       Click(changeButton);
                       Click(kField[REPEAT]);
                       Key(VAL_BACKSPACE_VKEY);
                       Type("9");
                       Click(loginButton);
                       // Delete empties a sealed entry too; two typed entries are compared.
                       Click(kField[NEW]);
                       Key(VAL_FWD_DELETE_VKEY);
                       Click(loginButton);
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kChanged, kMismatch, kMismatch);
                       if (shots.size() == 4) {
                           CHECK_EQ(shots[1].mark, std::string());
                           CHECK_EQ(shots[2].value[REPEAT], std::string("9"));
                           CHECK_EQ(shots[2].shown[REPEAT], Masks(1));
                           CHECK_EQ(shots[2].value[NEW], std::string("Lion9"));
                           CHECK_EQ(shots[2].mark, std::string());
                           CHECK_EQ(shots[2].value[OLD], kPasswordText);
                           CHECK_EQ(shots[3].value[NEW], std::string());
                           CHECK_EQ(shots[3].shown[NEW], std::string());
                           CHECK_EQ(shots[3].mark, std::string(scenario::kMarkMismatch));
                       }
                   }});

    // Left open after a login, the panel holds the password in two fields. Editing the end of
    // the current-password field replaces it whole, and pressing Login on the untouched login
    // field (a right password, but one the program has read) does not end the row of wrong
    // ones: the third wrong probe waits for its pause.
    all.push_back({"sealed_after_login",
                   [] {
                       LogIn(kPassword);
                       for (const char *probe : {"X", "Y", "Z"}) {
                           Click(kField[OLD]);
                           Key(VAL_BACKSPACE_VKEY);
                           Type(probe);
                           Click(changeButton);
                           if (*probe != 'Z')
                               Click(loginButton);
                       }
                       uirt::test::QueuePause(std::chrono::milliseconds(1500));
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kMismatch, kMatch, kMismatch, kMatch, kMismatch);
                       const long long at[] = {0, 0, 0, 0, 0, 1000};
                       for (size_t i = 0; i < shots.size() && i < std::size(at); ++i)
                           CHECK_EQ(shots[i].at, at[i]);
                       if (shots.size() == 6) {
                           CHECK_EQ(shots[1].value[OLD], std::string("X"));
                           CHECK_EQ(shots[3].value[OLD], std::string("Y"));
                           CHECK_EQ(shots[4].value[LOGIN], kPasswordText);
                           CHECK_EQ(shots[5].value[OLD], std::string("Z"));
                       }
                   }});

    // The keyboard alone: Tab order, Space and Enter on buttons, Enter in the repeat field.
    all.push_back({"keyboard_only",
                   [] {
                       Type(kPassword);
                       Key(VAL_TAB_VKEY);  // the Login button
                       Type(" ");
                       Key(VAL_TAB_VKEY);  // the current-password field
                       Key(VAL_TAB_VKEY);  // the new-password field
                       Type("Lion9");
                       Key(VAL_TAB_VKEY);  // the repeat field
                       Type("Lion9");
                       Key(VAL_ENTER_VKEY);
                       Key(VAL_TAB_VKEY);  // the change button
                       Key(VAL_ENTER_VKEY);
                       Key(VAL_TAB_VKEY);  // the close button
                       Type(" ");
                       QueueLeftOver();
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kChanged, kMismatch);
                       if (shots.size() == 3) {
                           CHECK_EQ(shots[0].active, loginButton);
                           CHECK_EQ(shots[1].active, static_cast<int>(PANEL_CONFIRM_PW));
                           CHECK_EQ(shots[1].value[OLD], kPasswordText);
                           CHECK_EQ(shots[1].value[NEW], std::string("Lion9"));
                           CHECK_EQ(shots[2].active, changeButton);
                           CHECK_EQ(shots[2].pword, std::string("Lion9"));
                       }
                       CHECK(outcome.unusedInput > 0);
                   }});

    // Enter moves on from the current to the new password field and on to the repeat field,
    // where it changes the password; in the login field it logs in. No Enter reaches an entry.
    all.push_back({"enter_moves_on",
                   [] {
                       // Enter selects what the next field holds, as Tab does: typing
                       // replaces it.
                       Fill(NEW, "Wrong1");
                       Click(kField[OLD]);
                       Type(kPassword);
                       Key(VAL_ENTER_VKEY);  // on to the new password
                       Type("Lion9");
                       Key(VAL_ENTER_VKEY);  // on to the repeat field
                       Type("Lion9");
                       Key(VAL_ENTER_VKEY);  // the change
                       Fill(LOGIN, "Lion9");
                       Key(VAL_ENTER_VKEY);  // the login
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kChanged, kMatch);
                       if (shots.size() == 2) {
                           CHECK_EQ(shots[0].active, kField[REPEAT]);
                           CHECK_EQ(shots[0].value[OLD], kPasswordText);
                           CHECK_EQ(shots[0].value[NEW], std::string("Lion9"));
                           CHECK_EQ(shots[0].value[REPEAT], std::string("Lion9"));
                           CHECK_EQ(shots[0].shown[OLD], Masks(kPasswordText.size()));
                           CHECK_EQ(shots[0].shown[NEW], Masks(5));
                           CHECK_EQ(shots[0].beeps, 0);
                           CHECK_EQ(shots[1].active, kField[LOGIN]);
                           CHECK_EQ(shots[1].pword, std::string("Lion9"));
                       }
                   }});

    // The mark follows the new entries step by step; a change leaves it, and the fields, as
    // they were.
    all.push_back({"match_mark",
                   [] {
                       int at = 0;
                       for (const MarkStep &step : kMarkSteps) {
                           step.type();
                           LookAt(at + kMarkStepTime / 2);
                           uirt::test::QueuePause(std::chrono::milliseconds(kMarkStepTime));
                           at += kMarkStepTime;
                       }
                       Fill(OLD, kPassword);
                       Click(changeButton);
                       LookAt(at + kMarkStepTime / 2);
                       uirt::test::QueuePause(std::chrono::milliseconds(kMarkStepTime));
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kChanged);
                       CHECK_EQ(looks.size(), std::size(kMarkSteps) + 1);
                       for (size_t i = 0; i < looks.size() && i < std::size(kMarkSteps); ++i)
                           CHECK_EQ(looks[i].mark, std::string(kMarkSteps[i].mark));
                       // The command has read the new entries: from then on the mark says
                       // nothing of them, while the fields stay as they were.
                       if (shots.size() == 1) {
                           CHECK_EQ(shots[0].mark, std::string());
                           CHECK_EQ(shots[0].value[NEW], std::string("X"));
                           CHECK_EQ(shots[0].value[REPEAT], std::string("X"));
                       }
                       if (looks.size() == std::size(kMarkSteps) + 1)
                           CHECK_EQ(looks.back().mark, std::string());
                   }});

    // Once the panel is up, each password field's chain is the table's, top to bottom.
    all.push_back({"chains_as_tabled",
                   [] {
                       StartTimer(1, LookAtChains, nullptr);
                       uirt::test::QueuePause(std::chrono::milliseconds(2));
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       for (int i = 0; i < kSentryFieldCount; ++i) {
                           std::vector<std::string> tabled;
                           for (const SentryChainLink *link : kSentryFieldChains[i].links) {
                               if (link != nullptr)
                                   tabled.push_back(link->name);
                           }
                           CHECK_EQ(chainsSeen[i], Joined(tabled));
                       }
                   }});

    // The close button ends the loop at once; the rest of the input stays unused.
    all.push_back({"close",
                   [] {
                       Type("abc");
                       Click(closeButton);
                       QueueLeftOver();
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS();
                       CHECK(outcome.unusedInput > 0);
                   }});

    all.push_back({"window_close",
                   [] {
                       Type("abc");
                       uirt::test::QueueClose();
                       QueueLeftOver();
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS();
                       CHECK(outcome.unusedInput > 0);
                   }});

    // Keys, focus changes and value changes reach all three commands without effect;
    // the close command called with any event but a commit leaves the loop running.
    all.push_back({"non_commit",
                   [] {
                       Type("xy");         // keypresses and value changes: cmd_Login
                       Key(VAL_TAB_VKEY);  // focus: Login button
                       Type("q");
                       Key(VAL_ESC_VKEY);
                       Key(VAL_TAB_VKEY);
                       Key(VAL_TAB_VKEY);
                       Key(VAL_TAB_VKEY);  // the repeat field: cmd_CPass
                       Type("zz");
                       Key(VAL_BACKSPACE_VKEY);
                       Key(VAL_TAB_VKEY);  // the change button
                       Type("q");
                       Key(VAL_TAB_VKEY);  // the close button: cmd_Closed
                       Type("q");
                       Key(VAL_ESC_VKEY);
                       Key(VAL_TAB_VKEY);    // back to the login field
                       Key(VAL_ENTER_VKEY);  // the first answer
                       LogIn(kPassword);     // the loop still runs
                       onPopup = [](size_t n) {
                           if (n != 0)
                               return;
                           for (int event : kNonCommitEvents)
                               cmd_Closed(kPanel, closeButton, event, nullptr, 0, 0);
                       };
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kMatch);
                       if (!shots.empty()) {
                           CHECK_EQ(shots[0].value[LOGIN], std::string("xy"));
                           CHECK_EQ(shots[0].value[REPEAT], std::string("z"));
                           CHECK_EQ(shots[0].value[OLD], std::string());
                       }
                       CHECK_EQ(outcome.unusedInput, 0);

                       // Called directly once the panel is gone, a command acting on
                       // such an event would read empty fields and answer.
                       size_t before = uirt::test::Popups().size();
                       for (int event : kNonCommitEvents) {
                           cmd_Login(kPanel, loginButton, event, nullptr, 0, 0);
                           cmd_CPass(kPanel, changeButton, event, nullptr, 0, 0);
                       }
                       CHECK_EQ(uirt::test::Popups().size(), before);
                       // The same calls with a commit do answer, so the check above can fail.
                       cmd_Login(kPanel, loginButton, EVENT_COMMIT, nullptr, 0, 0);
                       cmd_CPass(kPanel, changeButton, EVENT_COMMIT, nullptr, 0, 0);
                       CHECK_EQ(uirt::test::Popups().size(), before + 2);
                   }});

    // Each field takes 49 characters; the 50th and every later one beeps.
    all.push_back(
        {"sixty_characters",
         [] {
             Fill(LOGIN, std::string(49, 'a'));
             Click(loginButton);
             Fill(LOGIN, std::string(49, 'a') + std::string(11, 'b'));
             Fill(OLD, std::string(30, 'c') + std::string(30, 'd'));
             Fill(NEW, std::string(30, 'e') + std::string(30, 'f'));
             Fill(REPEAT, std::string(30, 'g') + std::string(30, 'h'));
             Click(loginButton);
             Click(closeButton);
         },
         [](const Outcome &outcome) {
             CheckShutDown(outcome);
             CHECK_ANSWERS(kMismatch, kMismatch);
             if (shots.size() == 2) {
                 CHECK_EQ(shots[0].beeps, 0);
                 CHECK_EQ(shots[0].value[LOGIN], std::string(49, 'a'));
                 CHECK_EQ(shots[1].beeps, 11 * 4);
                 CHECK_EQ(shots[1].value[LOGIN], std::string(49, 'a'));
                 CHECK_EQ(shots[1].value[OLD], std::string(30, 'c') + std::string(19, 'd'));
                 CHECK_EQ(shots[1].value[NEW], std::string(30, 'e') + std::string(19, 'f'));
                 CHECK_EQ(shots[1].value[REPEAT], std::string(30, 'g') + std::string(19, 'h'));
                 for (const std::string &shown : shots[1].shown)
                     CHECK_EQ(shown, Masks(49));
             }
         }});

    // A password of 49 characters, the most the configuration allows.
    all.push_back({"long_password",
                   [] {
                       LogIn(scenario::kLongPassword);
                       Change(scenario::kLongPassword, std::string(49, 'z'), std::string(49, 'z'));
                       LogIn(std::string(49, 'z'));
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMatch, kChanged, kMatch);
                       if (shots.size() == 3)
                           CHECK_EQ(shots[2].pword, std::string(49, 'z'));
                   }});

    // With the fields' limit raised by other code, an entry longer than PWord can
    // hold is refused as a mismatch, never cut to fit.
    all.push_back({"raised_limit",
                   [] {
                       const std::string longer = std::string(scenario::kLongPassword) + "XYZ";
                       Click(loginButton);
                       LogIn(longer);
                       Change(scenario::kLongPassword, std::string(60, 'n'), std::string(60, 'n'));
                       Fill(LOGIN, scenario::kLongPassword, static_cast<int>(longer.size()));
                       Click(loginButton);
                       Click(closeButton);
                       onPopup = [](size_t n) {
                           if (n != 0)
                               return;
                           for (int field : kField)
                               PasswordCtrl_SetAttribute(mainPanelHandle, field,
                                                         PWCTRL_ATTR_MAX_LENGTH, 255);
                       };
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kMismatch, kNewMismatch, kMatch);
                       if (shots.size() == 4) {
                           CHECK_EQ(shots[1].value[LOGIN].size(), 52u);
                           CHECK_EQ(shots[2].value[NEW], std::string(60, 'n'));
                           CHECK_EQ(shots[2].mark, std::string());
                           CHECK_EQ(shots[3].pword, std::string(scenario::kLongPassword));
                       }
                   }});

    // From the third wrong password in a row, at a login or as the current password of a
    // change, the answer waits 1 s, then twice as long each time, at most 30 s. The user
    // waits 31 s after each attempt; the first three answers come at 0, 31 and 63 s.
    all.push_back({"pause_doubling",
                   [] {
                       const std::chrono::milliseconds wait(31000);
                       LogIn("Wrong1");
                       uirt::test::QueuePause(wait);
                       LogIn("Wrong2");
                       uirt::test::QueuePause(wait);
                       Change("Wrong3", "Lion9", "Lion9");
                       uirt::test::QueuePause(wait);
                       for (int attempt = 4; attempt <= 9; ++attempt) {
                           LogIn("Wrong" + std::to_string(attempt));
                           uirt::test::QueuePause(wait);
                       }
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kMismatch, kMismatch, kMismatch, kMismatch,
                                     kMismatch, kMismatch, kMismatch, kMismatch);
                       const long long pause[] = {0, 0, 1, 2, 4, 8, 16, 30, 30};
                       for (size_t i = 0; i < shots.size() && i < std::size(pause); ++i) {
                           CHECK_EQ(shots[i].at,
                                    static_cast<long long>(i) * 31000 + pause[i] * 1000);
                           CHECK(!shots[i].noticeShown);
                           CHECK_EQ(shots[i].pword, kPasswordText);
                       }
                       CHECK_EQ(outcome.endedAt, 9 * 31000LL);
                   }});

    // During a pause the notice counts the seconds down, the fields take no key but Tab,
    // and the answer comes with the entry as it was; a right password ends the row.
    all.push_back({"pause_fields",
                   [] {
                       LogIn("Wrong1");
                       LogIn("Wrong2");
                       LogIn("Wrong3");  // held for 1 s
                       LookAt(500);
                       uirt::test::QueuePause(std::chrono::milliseconds(600));
                       Click(kField[LOGIN]);  // a click still moves the focus
                       Type("xy");
                       Key(VAL_BACKSPACE_VKEY);
                       Key(VAL_ENTER_VKEY);
                       Click(loginButton);  // no second answer while one waits
                       Key(VAL_TAB_VKEY);   // on from the Login button to the current password
                       LookAt(900);
                       uirt::test::QueuePause(std::chrono::milliseconds(400));
                       LogIn("Wrong4");  // held for 2 s, from 1000
                       LookAt(1500);
                       LookAt(2500);
                       uirt::test::QueuePause(std::chrono::milliseconds(2000));
                       LogIn(kPassword);
                       LogIn("Wrong5");
                       LogIn("Wrong6");
                       LogIn("Wrong7");  // the third of a new row: held for 1 s
                       uirt::test::QueuePause(std::chrono::milliseconds(1000));
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kMismatch, kMismatch, kMismatch, kMatch, kMismatch,
                                     kMismatch, kMismatch);
                       const long long at[] = {0, 0, 1000, 3000, 3000, 3000, 3000, 4000};
                       for (size_t i = 0; i < shots.size() && i < std::size(at); ++i) {
                           CHECK_EQ(shots[i].at, at[i]);
                           CHECK(!shots[i].noticeShown);
                       }
                       if (shots.size() == 8) {
                           CHECK_EQ(shots[2].value[LOGIN], std::string("Wrong3"));
                           // x, y, Backspace, Enter and the second press of Login.
                           CHECK_EQ(shots[2].beeps, 5);
                           CHECK_EQ(shots[2].active, kField[OLD]);
                           CHECK_EQ(shots[3].value[LOGIN], std::string("Wrong4"));
                       }
                       CHECK_EQ(looks.size(), 4u);
                       if (looks.size() == 4) {
                           CHECK_EQ(looks[0].notice, "1" + std::string(scenario::kNoticeWait));
                           CHECK_EQ(looks[1].notice, looks[0].notice);
                           CHECK_EQ(looks[1].login, std::string("Wrong3"));
                           CHECK_EQ(looks[1].active, kField[OLD]);
                           CHECK_EQ(looks[2].notice, "2" + std::string(scenario::kNoticeWait));
                           CHECK_EQ(looks[3].notice, "1" + std::string(scenario::kNoticeWait));
                       }
                   }});

    // During a pause Enter in the change form is held back like any key but Tab.
    all.push_back({"pause_enter",
                   [] {
                       LogIn("Wrong1");
                       LogIn("Wrong2");
                       LogIn("Wrong3");  // held for 1 s
                       Click(kField[OLD]);
                       Key(VAL_ENTER_VKEY);
                       LookAt(500);
                       uirt::test::QueuePause(std::chrono::milliseconds(1000));
                       Click(closeButton);
                   },
                   [](const Outcome &outcome) {
                       CheckShutDown(outcome);
                       CHECK_ANSWERS(kMismatch, kMismatch, kMismatch);
                       CHECK_EQ(looks.size(), 1u);
                       if (looks.size() == 1) {
                           CHECK_EQ(looks[0].active, kField[OLD]);
                           CHECK_EQ(looks[0].beeps, 1);
                       }
                   }});

    // Close, closing the window and Tab act at once during a pause; the answer never comes.
    all.push_back(EndedDuringThePause("pause_close", [] {
        Key(VAL_TAB_VKEY);
        Click(closeButton);
    }));
    all.push_back(EndedDuringThePause("pause_window_close", [] { uirt::test::QueueClose(); }));

    // Start-up ends before anything is shown (the caller arranges why).
    all.push_back({"nothing_shown",
                   [] {
                       Type(kPassword);
                       uirt::test::QueueClose();
                   },
                   CheckNothingShown, false});

    all.push_back({"no_frontend",
                   [] {
                       uirt::test::RefuseFrontEnd(true);
                       Type(kPassword);
                       uirt::test::QueueClose();
                   },
                   [](const Outcome &outcome) {
                       CHECK_EQ(outcome.result, -1);
                       CheckNothingShown(outcome);
                   },
                   false});

    return all;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: sentry_scenario NAME [sentry options...]\n");
        return 2;
    }
    std::vector<Scenario> all = Scenarios();
    const Scenario *chosen = nullptr;
    for (const Scenario &candidate : all)
        if (candidate.name == std::string_view(argv[1]))
            chosen = &candidate;
    if (chosen == nullptr) {
        std::fprintf(stderr, "sentry_scenario: no scenario '%s'\n", argv[1]);
        return 2;
    }

    // The program sees "sentry" and the options after the scenario's name.
    std::vector<char *> sentryArgv = {const_cast<char *>("sentry")};
    for (int i = 2; i < argc; ++i)
        sentryArgv.push_back(argv[i]);
    sentryArgv.push_back(nullptr);

    uirt::test::StartHeadless();
    // Time passes only where a scenario says so: a pause takes no real time.
    uirt::test::UseFakeClock(true);
    uirt::test::SetPopupHook(TakeShot);
    if (chosen->usesButtons)
        FindButtons();
    chosen->script();
    int queued = uirt::test::QueuedInputCount();

    int result = SentryMain(static_cast<int>(sentryArgv.size()) - 1, sentryArgv.data());

    chosen->verify(Finish(result, queued));
    uirt::test::SetPopupHook(nullptr);
    onPopup = nullptr;

    if (failedChecks > 0)
        return scenario::kCheckFailed;
    return result;
}
