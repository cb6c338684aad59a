// End-to-end scenarios of the Sentry program. Each runs the scenario helper in a
// process of its own (so that exit clean-ups run once and LeakSanitizer checks
// each run), with its own configuration, resource and environment, and checks the
// exit status and everything the program printed.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "process.h"
#include "scenario.h"
#include "scratch_test.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

using test_support::PasswordConfig;
using test_support::ReadFile;
using test_support::RunResult;
using test_support::WritePrivateFile;

int LineCount(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SentryRun : public test_support::ScratchTest {
  protected:
    SentryRun() : ScratchTest("run", SCENARIO_WORK_DIR) {}

    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir_ / "home");
        config_ = dir_ / "sentry.toml";
    }

    // A copy of the helper in <dir>/bin, with none of the files the build puts beside it.
    fs::path CopiedHelper() { return test_support::CopyInto(SENTRY_SCENARIO_HELPER, dir_ / "bin"); }

    // Runs the helper: scenario NAME with the program options args. The environment
    // is the test's, without a display or the user's configuration, plus env.
    RunResult Run(const fs::path &helper, const std::string &name,
                  std::vector<std::string> args = {},
                  const std::map<std::string, std::string> &env = {}) {
        args.insert(args.begin(), {helper.string(), name});
        test_support::RunOptions options = test_support::UserOptions((dir_ / "home").string(), env);
        options.unset.push_back(scenario::kExpectedPasswordVariable);
        return test_support::Run(args, options);
    }

    // The helper where the build put it, beside Sentry.uir and the shipped sentry.toml.
    RunResult RunInPlace(const std::string &name, std::vector<std::string> args = {},
                         std::map<std::string, std::string> env = {}) {
        return Run(SENTRY_SCENARIO_HELPER, name, std::move(args), std::move(env));
    }

    // The helper with the configuration file written for this test.
    RunResult RunWithConfig(const std::string &name, const std::string &password) {
        WritePrivateFile(config_, PasswordConfig(password));
        return RunInPlace(name, {"--config", config_.string()});
    }

    fs::path config_;
};

// A start that must fail with one line on stderr and nothing else.
void ExpectStartFailure(const RunResult &run, const std::string &problem) {
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_THAT(run.err, StartsWith("sentry: "));
    EXPECT_THAT(run.err, HasSubstr(problem));
}

// Names each case of a table after its name field, in test names and in messages.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &tested) {
    return tested.param.name;
}

// ---------------------------------------------------------------------------
// [SECTION] Using the panel
// ---------------------------------------------------------------------------

struct PlayCase {
    const char *name;      // the helper's scenario
    const char *password;  // InitialPassword of the run
};

void PrintTo(const PlayCase &tested, std::ostream *out) { *out << tested.name; }

class SentryPlay : public SentryRun, public testing::WithParamInterface<PlayCase> {};

// Each scenario checks its popups, fields and PWord itself; here the run must end
// normally with nothing printed.
TEST_P(SentryPlay, RunsTheScenarioAndEndsCleanly) {
    RunResult run = RunWithConfig(GetParam().name, GetParam().password);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

const PlayCase kPlayCases[] = {
    {"login_empty", scenario::kPassword},
    {"login_wrong", scenario::kPassword},
    {"login_case", scenario::kPassword},
    {"login_prefix", scenario::kPassword},
    {"login_longer", scenario::kPassword},
    {"login_space", scenario::kPassword},
    {"login_right", scenario::kPassword},
    {"change_wrong_current", scenario::kPassword},
    {"change_differing", scenario::kPassword},
    {"change_empty", scenario::kPassword},
    {"change_empty_new", scenario::kPassword},
    {"change_success", scenario::kPassword},
    {"change_then_login_fills", scenario::kPassword},
    {"change_typed_current", scenario::kPassword},
    {"sealed_after_change", scenario::kPassword},
    {"sealed_after_login", scenario::kPassword},
    {"keyboard_only", scenario::kPassword},
    {"enter_moves_on", scenario::kPassword},
    {"match_mark", scenario::kPassword},
    {"close", scenario::kPassword},
    {"window_close", scenario::kPassword},
    {"non_commit", scenario::kPassword},
    {"sixty_characters", scenario::kPassword},
    {"long_password", scenario::kLongPassword},
    {"raised_limit", scenario::kLongPassword},
    {"pause_doubling", scenario::kPassword},
    {"pause_fields", scenario::kPassword},
    {"pause_enter", scenario::kPassword},
    {"pause_close", scenario::kPassword},
    {"pause_window_close", scenario::kPassword},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, SentryPlay, testing::ValuesIn(kPlayCases), CaseName<PlayCase>);

// ---------------------------------------------------------------------------
// [SECTION] Bad configurations
// ---------------------------------------------------------------------------

struct ConfigCase {
    const char *name;
    const char *content;
    const char *problem;  // part of the line on stderr
};

void PrintTo(const ConfigCase &tested, std::ostream *out) { *out << tested.name; }

class SentryBadConfig : public SentryRun, public testing::WithParamInterface<ConfigCase> {};

TEST_P(SentryBadConfig, RefusesToStartWithOneLineNamingFileAndProblem) {
    WritePrivateFile(config_, GetParam().content);
    RunResult run = RunInPlace("nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, config_.string());
    EXPECT_THAT(run.err, HasSubstr(GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentryBadConfig,
    testing::Values(
        ConfigCase{"EmptyFile", "", "InitialPassword is missing"},
        ConfigCase{"KeyMissing", "InitialPasword = \"ab\"\n", "InitialPassword is missing"},
        ConfigCase{"EmptyValue", "InitialPassword = \"\"\n", "InitialPassword is empty"},
        ConfigCase{"Tab", "InitialPassword = \"ab\\tcd\"\n", "not printable ASCII"},
        ConfigCase{"Nul", "InitialPassword = \"ab\\u0000cd\"\n", "not printable ASCII"},
        ConfigCase{"Hangul", "InitialPassword = \"암호\"\n", "not printable ASCII"},
        ConfigCase{"Fifty",
                   "InitialPassword = \"Aa0-Bb1-Cc2-Dd3-Ee4-Ff5-Gg6-Hh7-Ii8-Jj9-Kk*-Ll+-MN\"\n",
                   "longer than 49 bytes"},
        ConfigCase{"Integer", "InitialPassword = 1234\n", "not a text (found integer)"},
        ConfigCase{"Array", "InitialPassword = [\"ab\"]\n", "not a text (found array)"},
        ConfigCase{"Unterminated", "InitialPassword = \"ab\n", ":1:"},
        ConfigCase{"NotUtf8", "InitialPassword = \"a\xff\"\n", ":1:"},
        ConfigCase{"Twice", "InitialPassword = \"ab\"\nInitialPassword = \"cd\"\n", ":2:"}),
    CaseName<ConfigCase>);

TEST_F(SentryRun, RefusesAConfigFileThatIsMissing) {
    RunResult run = RunInPlace("nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, config_.string() + ": cannot be read: No such file or directory");
}

TEST_F(SentryRun, RefusesAConfigPathThatIsADirectory) {
    RunResult run = RunInPlace("nothing_shown", {"--config", dir_.string()});
    ExpectStartFailure(run, dir_.string() + ": is not a regular file");
}

TEST_F(SentryRun, AcceptsAPasswordOfFortyNineBytes) {
    WritePrivateFile(config_, PasswordConfig(scenario::kLongPassword));
    RunResult run = RunInPlace("login_with", {"--config", config_.string()},
                               {{scenario::kExpectedPasswordVariable, scenario::kLongPassword}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// ---------------------------------------------------------------------------
// [SECTION] Where the configuration comes from
// ---------------------------------------------------------------------------

// The README states the shipped password; the build puts that file beside the program.
// Since anyone may know that password, the program says so, and where the user's goes.
TEST_F(SentryRun, UsesTheShippedConfigurationWhenTheUserHasNone) {
    RunResult run = RunInPlace("login_with", {}, {{scenario::kExpectedPasswordVariable, "kq"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const fs::path shipped = fs::path(SENTRY_SCENARIO_HELPER).parent_path() / "sentry.toml";
    EXPECT_EQ(run.err, "sentry: using the shipped configuration " + shipped.string() +
                           ", whose password is public: put your own in " +
                           (dir_ / "home" / ".config" / "sentry" / "sentry.toml").string() +
                           " or name one with --config FILE\n");
}

// Each notice comes once per start, whatever the environment holds: a variable that a
// program once passed its notice on in, set to the notice itself, keeps neither quiet.
TEST_F(SentryRun, NoVariableOfTheEnvironmentKeepsANoticeQuiet) {
    const fs::path shipped = fs::path(SENTRY_SCENARIO_HELPER).parent_path() / "sentry.toml";
    WritePrivateFile(config_, PasswordConfig("kq"));
    fs::permissions(config_, fs::perms::others_read, fs::perm_options::add);
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string notice;
    } cases[] = {
        {"the shipped configuration",
         {},
         "using the shipped configuration " + shipped.string() +
             ", whose password is public: put your own in " +
             (dir_ / "home" / ".config" / "sentry" / "sentry.toml").string() +
             " or name one with --config FILE"},
        {"a configuration others may read",
         {"--config", config_.string()},
         config_.string() + ": group or others may read it (chmod go-r " + config_.string() + ")"},
    };
    for (const auto &tested : cases) {
        SCOPED_TRACE(tested.name);
        RunResult run = RunInPlace(
            "login_with", tested.args,
            {{scenario::kExpectedPasswordVariable, "kq"}, {"SENTRY_CONFIG_NOTICE", tested.notice}});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "sentry: " + tested.notice + "\n");
    }
}

TEST_F(SentryRun, PrefersTheUsersConfigurationUnderXdgConfigHome) {
    WritePrivateFile(dir_ / "xdg" / "sentry" / "sentry.toml", PasswordConfig("Xdg1"));
    WritePrivateFile(dir_ / "home" / ".config" / "sentry" / "sentry.toml", PasswordConfig("Home1"));
    RunResult run = RunInPlace("login_with", {},
                               {{"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
                                {scenario::kExpectedPasswordVariable, "Xdg1"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(SentryRun, UsesDotConfigWhenXdgConfigHomeIsUnsetOrRelative) {
    WritePrivateFile(dir_ / "home" / ".config" / "sentry" / "sentry.toml", PasswordConfig("Home1"));
    WritePrivateFile(dir_ / "xdg" / "sentry" / "sentry.toml", PasswordConfig("Xdg1"));
    RunResult unset =
        RunInPlace("login_with", {}, {{scenario::kExpectedPasswordVariable, "Home1"}});
    EXPECT_EQ(unset.status, 0) << unset.out << unset.err;
    RunResult relative =
        RunInPlace("login_with", {},
                   {{"XDG_CONFIG_HOME", "xdg"}, {scenario::kExpectedPasswordVariable, "Home1"}});
    EXPECT_EQ(relative.status, 0) << relative.out << relative.err;
}

TEST_F(SentryRun, PrefersTheConfigOptionToEveryOtherPlace) {
    WritePrivateFile(dir_ / "xdg" / "sentry" / "sentry.toml", PasswordConfig("Xdg1"));
    WritePrivateFile(config_, PasswordConfig("Option1"));
    RunResult run = RunInPlace("login_with", {"--config", config_.string()},
                               {{"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
                                {scenario::kExpectedPasswordVariable, "Option1"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// A broken file of the user's is reported, never passed over for the shipped one.
TEST_F(SentryRun, ReportsABrokenUserConfigurationInsteadOfSkippingIt) {
    fs::path userConfig = dir_ / "xdg" / "sentry" / "sentry.toml";
    WritePrivateFile(userConfig, "InitialPassword = 12\n");
    RunResult run = RunInPlace("nothing_shown", {}, {{"XDG_CONFIG_HOME", (dir_ / "xdg").string()}});
    ExpectStartFailure(run, userConfig.string() + ":1:19: InitialPassword is not a text");
}

// An installed program finds its resource and configuration in <prefix>/share/sentry.
TEST_F(SentryRun, FindsTheInstalledResourceAndConfiguration) {
    fs::path helper = CopiedHelper();
    WritePrivateFile(dir_ / "share" / "sentry" / "Sentry.uir", ReadFile(SENTRY_RESOURCE_FILE));
    WritePrivateFile(dir_ / "share" / "sentry" / "sentry.toml", PasswordConfig("Share1"));
    RunResult run =
        Run(helper, "login_with", {}, {{scenario::kExpectedPasswordVariable, "Share1"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

TEST_F(SentryRun, RefusesToStartWithoutAnyConfiguration) {
    fs::path helper = CopiedHelper();
    WritePrivateFile(helper.parent_path() / "Sentry.uir", ReadFile(SENTRY_RESOURCE_FILE));
    RunResult run = Run(helper, "nothing_shown");
    ExpectStartFailure(run, "no configuration file found");
    EXPECT_THAT(run.err,
                HasSubstr((dir_ / "home" / ".config" / "sentry" / "sentry.toml").string()));
}

// ---------------------------------------------------------------------------
// [SECTION] Resource and run-time failures
// ---------------------------------------------------------------------------

// With the shipped configuration in force, its notice comes first.
TEST_F(SentryRun, EndsWithMinusOneWhenNoFrontEndCanStart) {
    RunResult run = RunInPlace("no_frontend");
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 2) << run.err;
    EXPECT_THAT(run.err, StartsWith("sentry: using the shipped configuration "));
    EXPECT_THAT(run.err, HasSubstr("\nsentry: no user interface can start"));
}

// The configuration is read before any front end starts: its problem is the one reported.
TEST_F(SentryRun, ChecksTheConfigurationBeforeStartingAFrontEnd) {
    WritePrivateFile(config_, "");
    RunResult run = RunInPlace("no_frontend", {"--config", config_.string()});
    ExpectStartFailure(run, config_.string() + ": InitialPassword is missing");
}

TEST_F(SentryRun, EndsWithMinusOneWhenTheResourceIsMissing) {
    fs::path helper = CopiedHelper();
    WritePrivateFile(config_, PasswordConfig(scenario::kPassword));
    RunResult run = Run(helper, "nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, "Sentry.uir");
}

struct ResourceCase {
    const char *name;
    const char *from;     // text of the real resource ...
    const char *to;       // ... replaced by this
    const char *problem;  // part of the line on stderr
};

void PrintTo(const ResourceCase &tested, std::ostream *out) { *out << tested.name; }

class SentryBadResource : public SentryRun, public testing::WithParamInterface<ResourceCase> {};

TEST_P(SentryBadResource, EndsWithMinusOneAndShowsNothing) {
    fs::path helper = CopiedHelper();
    WritePrivateFile(helper.parent_path() / "Sentry.uir",
                     test_support::FileWith(SENTRY_RESOURCE_FILE, GetParam().from, GetParam().to));
    WritePrivateFile(config_, PasswordConfig(scenario::kPassword));
    RunResult run = Run(helper, "nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentryBadResource,
    testing::Values(ResourceCase{"Syntax", "[[panel]]", "[[panel]", "Sentry.uir:"},
                    ResourceCase{"NoMainPanel", "id = 1\n", "id = 7\n", "Sentry.uir"},
                    // The name table holds the commands only: no resource can reach a variable.
                    ResourceCase{"CallbackNamesAVariable", "callback = \"cmd_Closed\"",
                                 "callback = \"PWord\"", "Sentry.uir:"},
                    ResourceCase{"CallbackNamesMain", "callback = \"cmd_Closed\"",
                                 "callback = \"main\"", "Sentry.uir:"},
                    // Without field 4 its conversion fails after two others succeeded.
                    ResourceCase{"ConversionFails", "id = 4\n", "id = 24\n",
                                 "control 4 cannot become a password field"},
                    // The mark beside the repeat field is a label the program writes.
                    ResourceCase{"MatchMarkMissing", "id = 15\n", "id = 25\n",
                                 "control 15 must be a text control"},
                    ResourceCase{"MatchMarkIsAField",
                                 "constant = \"PANEL_MATCH_MARK\"\nkind = \"text\"",
                                 "constant = \"PANEL_MATCH_MARK\"\nkind = \"string\"",
                                 "control 15 must be a text control"}),
    CaseName<ResourceCase>);

// ---------------------------------------------------------------------------
// [SECTION] The command line
// ---------------------------------------------------------------------------

TEST_F(SentryRun, AnswersHelpWithoutStarting) {
    RunResult run = RunInPlace("nothing_shown", {"--help"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_THAT(run.out, StartsWith("Usage: sentry [--config FILE] [--frontend "
                                    "auto|terminal|desktop] [-h|--help] [-V|--version]\n"));
    EXPECT_THAT(run.out, HasSubstr("--version"));
    EXPECT_EQ(run.err, "");
}

TEST_F(SentryRun, AnswersVersionWithoutStarting) {
    RunResult run = RunInPlace("nothing_shown", {"--version"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "sentry " SENTRY_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

struct ShortFormCase {
    const char *name;
    const char *shortForm;
    const char *longForm;
};

void PrintTo(const ShortFormCase &tested, std::ostream *out) { *out << tested.name; }

class SentryShortForm : public SentryRun, public testing::WithParamInterface<ShortFormCase> {};

TEST_P(SentryShortForm, AnswersAsTheLongFormDoes) {
    RunResult brief = RunInPlace("nothing_shown", {GetParam().shortForm});
    RunResult full = RunInPlace("nothing_shown", {GetParam().longForm});
    EXPECT_EQ(brief.status, 0) << brief.out << brief.err;
    EXPECT_NE(brief.out, "");
    EXPECT_EQ(brief.out, full.out);
    EXPECT_EQ(brief.err, "");
}

const ShortFormCase kShortFormCases[] = {
    {"Help", "-h", "--help"},
    {"Version", "-V", "--version"},
};

INSTANTIATE_TEST_SUITE_P(Options, SentryShortForm, testing::ValuesIn(kShortFormCases),
                         CaseName<ShortFormCase>);

// Options are answered before the configuration is looked at.
TEST_F(SentryRun, AnswersHelpEvenWithoutConfiguration) {
    fs::path helper = CopiedHelper();
    RunResult run = Run(helper, "nothing_shown", {"--help"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(SentryRun, TakesOptionValuesAfterAnEqualsSign) {
    WritePrivateFile(config_, PasswordConfig(scenario::kPassword));
    RunResult run =
        RunInPlace("login_right", {"--config=" + config_.string(), "--frontend=terminal"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

struct MistakeCase {
    const char *name;
    std::vector<std::string> args;
    const char *error;  // the first line on stderr
};

void PrintTo(const MistakeCase &tested, std::ostream *out) { *out << tested.name; }

class SentryMistake : public SentryRun, public testing::WithParamInterface<MistakeCase> {};

TEST_P(SentryMistake, PrintsOneErrorLineAndTheUsage) {
    RunResult run = RunInPlace("nothing_shown", GetParam().args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(LineCount(run.err), 2) << run.err;
    EXPECT_THAT(run.err, StartsWith(std::string(GetParam().error) + "\nUsage: sentry "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentryMistake,
    testing::Values(
        MistakeCase{"UnknownOption", {"--bogus"}, "sentry: unknown option '--bogus'"},
        MistakeCase{"ShortOption", {"-x"}, "sentry: unknown option '-x'"},
        MistakeCase{"StrayArgument", {"file.toml"}, "sentry: unexpected argument 'file.toml'"},
        MistakeCase{
            "ConfigWithoutFile", {"--config"}, "sentry: option '--config' needs a file name"},
        MistakeCase{"ConfigEmpty", {"--config="}, "sentry: option '--config' needs a file name"},
        MistakeCase{"FrontEndWithoutName",
                    {"--frontend"},
                    "sentry: option '--frontend' needs auto, terminal or desktop"},
        MistakeCase{"HeadlessIsNotOffered",
                    {"--frontend", "headless"},
                    "sentry: unknown front end 'headless' (auto, terminal or desktop)"}),
    CaseName<MistakeCase>);

}  // namespace
