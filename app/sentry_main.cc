// Start-up and shut-down of the program: options, configuration, the run time,
// the main panel and its four password fields.
#include <cstdio>
#include <cstring>
#include <string.h>
#include <string>
#include <string_view>

#include "pwctrl.h"
#include "sentry.h"
#include "sentry_panel.h"

namespace {

constexpr char kUsage[] =
    "Usage: sentry [--config FILE] [--frontend auto|terminal|desktop] [--help] [--version]\n";
constexpr char kHelp[] =
    "Shows a panel to log in with a password and to change it.\n"
    "\n"
    "  --config FILE     read InitialPassword from FILE instead of\n"
    "                    $XDG_CONFIG_HOME/sentry/sentry.toml or the shipped sentry.toml\n"
    "  --frontend NAME   auto (the default: the desktop when a display is there,\n"
    "                    else the terminal), terminal or desktop\n"
    "  --help            print this help and exit\n"
    "  --version         print the version and exit\n";

enum { OPTIONS_RUN = 0, OPTIONS_ANSWERED = 1, OPTIONS_MISTAKE = -1 };

struct SentryOptions {
    const char *configFile;  // null: the usual places
    int frontEnd;            // FRONTEND_*
};

int ReportMistake(const std::string &problem)
{
    std::fprintf(stderr, "sentry: %s\n%s", problem.c_str(), kUsage);
    return OPTIONS_MISTAKE;
}

// Matches argv[*index] against an option that takes a value, given as "--name VALUE"
// or "--name=VALUE". Returns 1 with *value set (null when it is missing), or 0.
int MatchValueOption(int argc, char **argv, int *index, std::string_view name, const char **value)
{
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

// Reads the command line; answers --help and --version itself.
int ParseOptions(int argc, char **argv, SentryOptions *options)
{
    const char *value = nullptr;

    options->configFile = nullptr;
    options->frontEnd = FRONTEND_AUTO;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help") {
            std::printf("%s%s", kUsage, kHelp);
            return OPTIONS_ANSWERED;
        }
        if (arg == "--version") {
            std::printf("sentry %s\n", SENTRY_VERSION);
            return OPTIONS_ANSWERED;
        }
        if (MatchValueOption(argc, argv, &i, "--config", &value)) {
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
                return ReportMistake("unknown front end '" + std::string(name) + "' (auto, terminal or desktop)");
        } else if (arg.starts_with("-")) {
            return ReportMistake("unknown option '" + std::string(arg) + "'");
        } else {
            return ReportMistake("unexpected argument '" + std::string(arg) + "'");
        }
    }
    return OPTIONS_RUN;
}

const char *FrontEndFailure(int frontEnd)
{
    switch (frontEnd) {
    case FRONTEND_TERMINAL:
        return "the terminal user interface cannot start";
    case FRONTEND_DESKTOP:
        return "the desktop user interface cannot start";
    default:
        return "no user interface can start (neither a desktop display nor a terminal is usable)";
    }
}

// Turns the four fields into password fields, the repeat field first and the
// login field last. Each field is limited to what PWord can hold; the
// limit is set right after the conversion because setting it empties the field.
int ConvertPasswordFields(void)
{
    static const struct {
        int resourceId;
        int *ctrlId;
    } fields[] = {
        {PANEL_CONFIRM_PW, &passwordCtrlID3},
        {PANEL_NEW_PW, &passwordCtrlID2},
        {PANEL_OLD_PW, &passwordCtrlID1},
        {PANEL_LOGIN_PW, &passwordCtrlID0},
    };

    for (const auto &field : fields) {
        *field.ctrlId = PasswordCtrl_ConvertFromString(mainPanelHandle, field.resourceId);
        if (*field.ctrlId < 0) {
            // Left a plain string control, the field would show a password in clear.
            std::fprintf(stderr,
                         "sentry: Sentry.uir: control %d cannot become a password field (error %d: %s)\n",
                         field.resourceId, *field.ctrlId, GetUILErrorString(*field.ctrlId));
            return *field.ctrlId;
        }
        PasswordCtrl_SetAttribute(mainPanelHandle, *field.ctrlId, PWCTRL_ATTR_MAX_LENGTH,
                                  static_cast<int>(SENTRY_PASSWORD_MAX));
    }
    return 0;
}

}  // namespace

int SentryMain(int argc, char **argv)
{
    SentryOptions options;
    char initialPassword[sizeof PWord] = {};
    int result = -1;
    int code = 0;

    switch (ParseOptions(argc, argv, &options)) {
    case OPTIONS_RUN:
        break;
    case OPTIONS_ANSWERED:
        return 0;
    default:
        return 2;
    }

    // Read before the front end starts, so that a bad configuration shows nothing.
    if (ReadInitialPassword(options.configFile, initialPassword) < 0)
        goto wipe_passwords;
    if (InitRunTimeEx(nullptr, argv, options.frontEnd) == 0) {
        std::fprintf(stderr, "sentry: %s\n", FrontEndFailure(options.frontEnd));
        goto wipe_passwords;
    }
    code = SetProgramSymbolTable(sentrySymbolTable, sentrySymbolCount);
    if (code < 0) {
        std::fprintf(stderr, "sentry: the commands cannot be registered: %s\n", GetUILErrorString(code));
        goto wipe_passwords;
    }
    mainPanelHandle = LoadPanel(0, "Sentry.uir", PANEL);
    if (mainPanelHandle < 0) {
        if (GetResourceErrorText()[0] != '\0')
            std::fprintf(stderr, "sentry: %s\n", GetResourceErrorText());
        else
            std::fprintf(stderr, "sentry: Sentry.uir: %s\n", GetUILErrorString(mainPanelHandle));
        goto wipe_passwords;
    }
    if (ConvertPasswordFields() < 0)
        goto discard_panel;

    std::memcpy(PWord, initialPassword, sizeof PWord);
    DisplayPanel(mainPanelHandle);
    RunUserInterface();
    result = 0;

discard_panel:
    DiscardPanel(mainPanelHandle);
wipe_passwords:
    explicit_bzero(PWord, sizeof PWord);
    explicit_bzero(initialPassword, sizeof initialPassword);
    return result;
}
