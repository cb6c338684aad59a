// Start-up and shut-down of the program: options, configuration, the run time and the
// main panel, whose password fields sentry_chains.cc sets up.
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

namespace {

constexpr char kUsage[] =
    "Usage: sentry [--config FILE] [--frontend auto|terminal|desktop] [-h|--help] [-V|--version]\n"
    "       sentry --set-password [--config FILE]\n"
    "       sentry --hash-password\n";
constexpr char kHelp[] =
    "Shows a panel to log in with a password and to change it.\n"
    "\n"
    "  --config FILE     use FILE instead of $XDG_CONFIG_HOME/sentry/sentry.toml,\n"
    "                    the copy beside the program or the system's sentry.toml\n"
    "  --frontend NAME   auto (the default: the desktop when a display is there,\n"
    "                    else the terminal), terminal or desktop\n"
    "  --set-password    ask for a new password twice (one line from a script) and\n"
    "                    write its hash into the user's configuration or FILE\n"
    "  --hash-password   ask for a password the same way and print its hash\n"
    "  -h, --help        print this help and exit\n"
    "  -V, --version     print the version and exit\n"
    "\n"
    "Exit status: 0 done; 1 the two entries differ or a password breaks the rule (1 to 49\n"
    "printable ASCII characters); 2 a mistake on the command line; 255 a configuration\n"
    "that cannot be trusted, read or written, or a panel that cannot start.\n";

// The titles of the windows that show a start-up failure and the configuration's notices.
constexpr char kErrorTitle[] = "Sentry: error";
constexpr char kNoticeTitle[] = "Sentry: notice";

enum { kOptionsRun = 0, kOptionsAnswered = 1, kOptionsMistake = -1 };

// What the command line asks for.
enum { kRunPanel = 0, kSetPassword = 1, kHashPassword = 2 };

struct SentryOptions {
    const char *configFile;  // null: the usual places
    int frontEnd;            // FRONTEND_*
    bool frontEndGiven;
    int command;  // kRunPanel, kSetPassword or kHashPassword
};

int ReportMistake(const std::string &problem) {
    PrintErrorLine(problem.c_str());
    std::fputs(kUsage, stderr);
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
            std::printf("%s%s", kUsage, kHelp);
            return kOptionsAnswered;
        }
        if (arg == "-V" || arg == "--version") {
            std::printf("sentry %s\n", SENTRY_VERSION);
            return kOptionsAnswered;
        }
        if (arg == "--set-password" || arg == "--hash-password") {
            const int command = arg == "--set-password" ? kSetPassword : kHashPassword;
            if (options->command != kRunPanel && options->command != command)
                return ReportMistake("options '--set-password' and '--hash-password' exclude "
                                     "each other");
            options->command = command;
        } else if (MatchValueOption(argc, argv, &i, "--config", &value)) {
            if (value == nullptr || value[0] == '\0')
                return ReportMistake("option '--config' needs a file name");
            options->configFile = value;
        } else if (MatchValueOption(argc, argv, &i, "--frontend", &value)) {
            if (value == nullptr)
                return ReportMistake("option '--frontend' needs auto, terminal or desktop");
            std::string_view name = value;
            if (name == "auto")
                options->frontEnd = FRONTEND_AUTO;
            else if (name == "terminal")
                options->frontEnd = FRONTEND_TERMINAL;
            else if (name == "desktop")
                options->frontEnd = FRONTEND_DESKTOP;
            else
                return ReportMistake("unknown front end '" + std::string(name) +
                                     "' (auto, terminal or desktop)");
            options->frontEndGiven = true;
        } else if (arg.starts_with("-")) {
            return ReportMistake("unknown option '" + std::string(arg) + "'");
        } else {
            return ReportMistake("unexpected argument '" + std::string(arg) + "'");
        }
    }
    if (options->command != kRunPanel && options->frontEndGiven)
        return ReportMistake("option '--frontend' goes with no password command");
    if (options->command == kHashPassword && options->configFile != nullptr)
        return ReportMistake("option '--config' does not go with '--hash-password'");
    return kOptionsRun;
}

// What the user is told when no front end starts, with the run time's reason.
std::string FrontEndFailure(int frontEnd) {
    std::string text;
    switch (frontEnd) {
    case FRONTEND_TERMINAL: text = "the terminal user interface cannot start"; break;
    case FRONTEND_DESKTOP: text = "the desktop user interface cannot start"; break;
    default: text = "no user interface can start"; break;
    }
    const char *reason = GetRunTimeInitError();
    if (reason != nullptr && *reason != '\0')
        text += std::string(": ") + reason;
    return text;
}

// The mark beside the repeat field must be a label: a field or a button would take the
// focus, and a field the keys.
int CheckMatchMark(void) {
    int style = 0;
    int code = GetCtrlAttribute(mainPanelHandle, PANEL_MATCH_MARK, ATTR_CTRL_STYLE, &style);

    if (code >= 0 && style != CTRL_TEXT_MSG)
        code = UIE_WRONG_CONTROL_KIND;
    if (code < 0)
        PrintErrorLine(("Sentry.uir: control " + std::to_string(PANEL_MATCH_MARK) +
                        " must be a text control (kind = \"text\")")
                           .c_str());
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
        PrintErrorLine("out of memory");
        goto wipe_pword;
    }
    // Read before the front end starts, so that a bad configuration shows nothing.
    saidLines.clear();
    if (ReadInitialSetting(options.configFile, initialPassword, currentPasswordHash) < 0) {
        ShowSaidInWindow(kErrorTitle);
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
    ShowSaidInWindow(kNoticeTitle);
    code = SetProgramSymbolTable(kSentrySymbolTable, kSentrySymbolCount);
    if (code < 0) {
        PrintErrorLine(
            (std::string("the commands cannot be registered: ") + GetUILErrorString(code)).c_str());
        goto free_initial_password;
    }
    code = SetUpMessageKinds();
    if (code < 0) {
        PrintErrorLine(
            (std::string("the message boxes' kinds cannot be set: ") + GetUILErrorString(code))
                .c_str());
        goto free_initial_password;
    }
    mainPanelHandle = LoadPanel(0, "Sentry.uir", PANEL);
    if (mainPanelHandle < 0) {
        if (GetResourceErrorText()[0] != '\0')
            PrintErrorLine(GetResourceErrorText());
        else
            PrintErrorLine(
                (std::string("Sentry.uir: ") + GetUILErrorString(mainPanelHandle)).c_str());
        ShowSaidInWindow(kErrorTitle);
        goto free_initial_password;
    }
    if (CheckMatchMark() < 0) {
        ShowSaidInWindow(kErrorTitle);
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
