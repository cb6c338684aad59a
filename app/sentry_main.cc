// Start-up and shut-down of the program: options, configuration, the run time and the
// main panel, whose password fields sentry_chains.cc sets up.
#include <libintl.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string.h>
#include <string>
#include <string_view>

#include "one_line.h"
#include "secret_memory.h"
#include "sentry.h"
#include "sentry_panel.h"
#include "sentry_text.h"

namespace {

// The usage's lines, printed with the help and after a mistake on the command line.
const char *Usage(void) {
    return SentryText("Usage: sentry [--config FILE] [--frontend auto|terminal|desktop] "
                      "[-h|--help] [-V|--version]\n"
                      "       sentry --set-password [--config FILE]\n"
                      "       sentry --hash-password\n");
}

// The help after the usage: each paragraph one text, a blank line between them.
std::string Help(void) {
    const std::string about =
        SentryText("Shows a panel to log in with a password and to change it.\n");
    const char *options =
        SentryText("  --config FILE     use FILE instead of $XDG_CONFIG_HOME/sentry/sentry.toml,\n"
                   "                    the copy beside the program or the system's sentry.toml\n"
                   "  --frontend NAME   auto (the default: the desktop when a display is there,\n"
                   "                    else the terminal), terminal or desktop\n"
                   "  --set-password    ask for a new password twice (one line from a script) and\n"
                   "                    write its hash into the user's configuration or FILE\n"
                   "  --hash-password   ask for a password the same way and print its hash\n"
                   "  -h, --help        print this help and exit\n"
                   "  -V, --version     print the version and exit\n");
    const char *exitStatus = SentryText(
        "Exit status: 0 done; 1 the two entries differ or a password breaks the rule (1 to 49\n"
        "printable ASCII characters); 2 a mistake on the command line; 255 a configuration\n"
        "that cannot be trusted, read or written, or a panel that cannot start.\n");
    return about + "\n" + options + "\n" + exitStatus;
}

// The titles of the windows that show a start-up failure and the configuration's notices.
const char *ErrorTitle(void) { return SentryText("Sentry: error"); }
const char *NoticeTitle(void) { return SentryText("Sentry: notice"); }

enum { kOptionsRun = 0, kOptionsAnswered = 1, kOptionsMistake = -1 };

// What the command line asks for.
enum { kRunPanel = 0, kSetPassword = 1, kHashPassword = 2 };

struct SentryOptions {
    const char *configFile;  // null: the usual places
    int frontEnd;            // FRONTEND_*
    bool frontEndGiven;
    int command;  // kRunPanel, kSetPassword or kHashPassword
};

// Says the mistake, a text with its placeholders filled from values, and the usage.
int ReportMistake(const char *text, std::initializer_list<uirt::TextValue> values) {
    PrintErrorLine(text, values);
    std::fputs(uirt::InLocaleCharset(Usage()).c_str(), stderr);
    return kOptionsMistake;
}

// Matches argv[*index] against an option that takes a value, given as "--name VALUE"
// or "--name=VALUE". Returns 1 with *value set (null when it is missing), or 0.
int MatchValueOption(int argc, char **argv, int *index, std::string_view name, const char **value) {
    std::string_view arg = argv[*index];
    if (arg == name) {
        *value = *index + 1 < argc ? argv[++*index] : nullptr;
        return 1;
    }
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        *value = argv[*index] + name.size() + 1;
        return 1;
    }
    return 0;
}

// Reads the command line; answers -h, --help, -V and --version itself.
int ParseOptions(int argc, char **argv, SentryOptions *options) {
    const char *value = nullptr;

    options->configFile = nullptr;
    options->frontEnd = FRONTEND_AUTO;
    options->frontEndGiven = false;
    options->command = kRunPanel;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(uirt::InLocaleCharset(Usage() + Help()).c_str(), stdout);
            return kOptionsAnswered;
        }
        if (arg == "-V" || arg == "--version") {
            std::printf("sentry %s\n", SENTRY_VERSION);
            return kOptionsAnswered;
        }
        if (arg == "--set-password" || arg == "--hash-password") {
            const int command = arg == "--set-password" ? kSetPassword : kHashPassword;
            if (options->command != kRunPanel && options->command != command)
                return ReportMistake(
                    SentryText("options '{option}' and '{other}' exclude each other"),
                    {{"option", "--set-password"}, {"other", "--hash-password"}});
            options->command = command;
        } else if (MatchValueOption(argc, argv, &i, "--config", &value)) {
            if (value == nullptr || value[0] == '\0')
                return ReportMistake(SentryText("option '{option}' needs a file name"),
                                     {{"option", "--config"}});
            options->configFile = value;
        } else if (MatchValueOption(argc, argv, &i, "--frontend", &value)) {
            if (value == nullptr)
                return ReportMistake(
                    SentryText("option '{option}' needs auto, terminal or desktop"),
                    {{"option", "--frontend"}});
            std::string_view name = value;
            if (name == "auto")
                options->frontEnd = FRONTEND_AUTO;
            else if (name == "terminal")
                options->frontEnd = FRONTEND_TERMINAL;
            else if (name == "desktop")
                options->frontEnd = FRONTEND_DESKTOP;
            else
                return ReportMistake(
                    SentryText("unknown front end '{value}' (auto, terminal or desktop)"),
                    {{"value", name}});
            options->frontEndGiven = true;
        } else if (arg.starts_with("-")) {
            return ReportMistake(SentryText("unknown option '{option}'"), {{"option", arg}});
        } else {
            return ReportMistake(SentryText("unexpected argument '{value}'"), {{"value", arg}});
        }
    }
    if (options->command != kRunPanel && options->frontEndGiven)
        return ReportMistake(SentryText("option '{option}' goes with no password command"),
                             {{"option", "--frontend"}});
    if (options->command == kHashPassword && options->configFile != nullptr)
        return ReportMistake(SentryText("option '{option}' does not go with '{other}'"),
                             {{"option", "--config"}, {"other", "--hash-password"}});
    return kOptionsRun;
}

// What the user is told when no front end starts, with the run time's reason when it gives
// one.
std::string FrontEndFailure(int frontEnd) {
    const char *reason = GetRunTimeInitError();
    const bool given = reason != nullptr && *reason != '\0';
    const char *text = nullptr;

    switch (frontEnd) {
    case FRONTEND_TERMINAL:
        text = given ? SentryText("the terminal user interface cannot start: {reason}")
                     : SentryText("the terminal user interface cannot start");
        break;
    case FRONTEND_DESKTOP:
        text = given ? SentryText("the desktop user interface cannot start: {reason}")
                     : SentryText("the desktop user interface cannot start");
        break;
    default:
        text = given ? SentryText("no user interface can start: {reason}")
                     : SentryText("no user interface can start");
        break;
    }
    return uirt::FilledText(text, {{"reason", given ? reason : ""}});
}

// The mark beside the repeat field must be a label: a field or a button would take the
// focus, and a field the keys.
int CheckMatchMark(void) {
    int style = 0;
    int code = GetCtrlAttribute(mainPanelHandle, PANEL_MATCH_MARK, ATTR_CTRL_STYLE, &style);

    if (code >= 0 && style != CTRL_TEXT_MSG)
        code = UIE_WRONG_CONTROL_KIND;
    if (code < 0)
        PrintErrorLine(SentryText("{file}: control {control} must be a text control (kind = "
                                  "\"text\")"),
                       {{"file", "Sentry.uir"}, {"control", std::to_string(PANEL_MATCH_MARK)}});
    return code;
}

// No core dump may carry a password. Sanitizer builds keep dumping on: a process that
// cannot be dumped cannot be attached to, and LeakSanitizer attaches to check for leaks.
void SwitchCoreDumpsOff(void) {
#ifndef SENTRY_SANITIZER_BUILD
    const struct rlimit none = {0, 0};
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    setrlimit(RLIMIT_CORE, &none);
#endif
}

// The lines said since the last ShowSaidInWindow, for the window that shows them.
std::string saidLines;

// Shows the lines said since the last call in a window too, where the user reads no
// standard error, and waits until it is closed.
void ShowSaidInWindow(const char *title) {
    if (!saidLines.empty())
        ShowStartupWindow(title, saidLines.c_str());
    saidLines.clear();
}

}  // namespace

void PrintErrorLine(const char *text) {
    const std::string escaped = uirt::EscapedForOneLine(text);
    const std::string line = "sentry: " + escaped;
    WriteStartupLine(line.c_str());
    saidLines += (saidLines.empty() ? "" : "\n") + escaped;
}

void PrintErrorLine(const char *text, std::initializer_list<uirt::TextValue> values) {
    PrintErrorLine(uirt::FilledText(text, values).c_str());
}

int SentryMain(int argc, char **argv) {
    SentryOptions options;
    // The setting until it goes into PWord, in secret memory as PWord is.
    char *initialPassword = nullptr;
    int result = -1;
    int code = 0;

    // The user's language and character set for the texts the program adds. The other
    // categories stay C's: numbers and collation must not change with the user's locale.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    // The C library's reasons (strerror's), which those texts carry as values, in UTF-8 as
    // the texts are, whatever the locale's character set.
    bind_textdomain_codeset("libc", "UTF-8");
    // The window program's message window, which a start-up below runs as a child.
    code = RunMessageWindowMode(argc, argv);
    if (code >= 0)
        return code;
    GuardTerminalInput();
    switch (ParseOptions(argc, argv, &options)) {
    case kOptionsRun: break;
    case kOptionsAnswered: return 0;
    default: return 2;
    }

    SwitchCoreDumpsOff();
    if (options.command == kSetPassword)
        return SetPasswordCommand(options.configFile);
    if (options.command == kHashPassword)
        return HashPasswordCommand();
    SecretMemory_Protect(PWord, sizeof PWord);
    initialPassword = static_cast<char *>(SecretMemory_Allocate(sizeof PWord));
    if (initialPassword == nullptr) {
        PrintErrorLine(SentryText("out of memory"));
        goto wipe_pword;
    }
    // Read before the front end starts, so that a bad configuration shows nothing.
    saidLines.clear();
    if (ReadInitialSetting(options.configFile, initialPassword, currentPasswordHash) < 0) {
        ShowSaidInWindow(ErrorTitle());
        goto free_initial_password;
    }
    // Said only here, by the process that runs the user interface: one that hands it over to
    // another program does not come back from InitRunTimeEx.
    if (InitRunTimeEx(nullptr, argv, options.frontEnd) == 0) {
        ReportConfigNotice();
        PrintErrorLine(FrontEndFailure(options.frontEnd).c_str());
        goto free_initial_password;
    }
    saidLines.clear();
    ReportConfigNotice();
    ShowSaidInWindow(NoticeTitle());
    code = SetProgramSymbolTable(kSentrySymbolTable, kSentrySymbolCount);
    if (code < 0) {
        PrintErrorLine(SentryText("the commands cannot be registered: {reason}"),
                       {{"reason", GetUILErrorString(code)}});
        goto free_initial_password;
    }
    code = SetUpMessageKinds();
    if (code < 0) {
        PrintErrorLine(SentryText("the message boxes' kinds cannot be set: {reason}"),
                       {{"reason", GetUILErrorString(code)}});
        goto free_initial_password;
    }
    mainPanelHandle = LoadPanel(0, "Sentry.uir", PANEL);
    if (mainPanelHandle < 0) {
        if (GetResourceErrorText()[0] != '\0')
            PrintErrorLine(GetResourceErrorText());
        else
            PrintErrorLine(
                (std::string("Sentry.uir: ") + GetUILErrorString(mainPanelHandle)).c_str());
        ShowSaidInWindow(ErrorTitle());
        goto free_initial_password;
    }
    if (CheckMatchMark() < 0) {
        ShowSaidInWindow(ErrorTitle());
        goto discard_panel;
    }
    if (SetUpPasswordFields() < 0)
        goto discard_panel;

    // A password set in the clear is the current one at once; a hash waits for the first
    // right entry (CheckCurrentPassword).
    std::memcpy(PWord, initialPassword, sizeof PWord);
    // PWord holds it now, for the whole run and through any change: no second copy stays.
    SecretMemory_Free(initialPassword, sizeof PWord);
    initialPassword = nullptr;
    DisplayPanel(mainPanelHandle);
    code = RunUserInterface();
    EndWrongPasswordPause();
    if (code == UIE_NO_FRONTEND) {
        PrintErrorLine(FrontEndFailure(options.frontEnd).c_str());
        goto discard_panel;
    }
    result = 0;

discard_panel:
    DiscardPanel(mainPanelHandle);
free_initial_password:
    SecretMemory_Free(initialPassword, sizeof PWord);
wipe_pword:
    explicit_bzero(PWord, sizeof PWord);
    explicit_bzero(currentPasswordHash, sizeof currentPasswordHash);
    return result;
}
