// End-to-end scenarios of the Sentry program. Each runs the scenario helper in a
// process of its own (so that exit clean-ups run once and LeakSanitizer checks
// each run), with its own configuration, resource and environment, and checks the
// exit status and everything the program printed.
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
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

// Counts newline characters, so text after the last newline adds nothing: "a\nb" gives 1 and an
// empty text gives 0. An expected count of 1 therefore also requires that the message ends its
// line.
int LineCount(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SentryRun : public test_support::ScratchTest {
  protected:
    SentryRun() : ScratchTest("run", SCENARIO_WORK_DIR) {}

    void SetUp() override {
        ScratchTest::SetUp();
        // This home starts without a .config directory, so a user configuration is found there
        // only when a test writes one.
        fs::create_directories(dir_ / "home");
        // This only names the path; no file exists there yet. RefusesAConfigFileThatIsMissing
        // depends on that.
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
        options.unset.push_back(scenario::kConfiguredPasswordVariable);
        return test_support::Run(args, options);
    }

    // The helper where the build put it, beside Sentry.uir and the shipped sentry.toml.
    RunResult RunInPlace(const std::string &name, std::vector<std::string> args = {},
                         std::map<std::string, std::string> env = {}) {
        return Run(SENTRY_SCENARIO_HELPER, name, std::move(args), std::move(env));
    }

    // The one line that a password stored in the clear in config_ earns at each start.
    std::string ClearNotice() const {
        return "sentry: " + config_.string() +
               ":1:19: InitialPassword is stored in the clear: replace it with its hash "
               "(sentry --set-password)\n";
    }

    // Where a test puts its own configuration; it takes effect only when the test also passes it
    // with --config.
    fs::path config_;
};

// A start that must fail with one line on stderr and nothing else.
void ExpectStartFailure(const RunResult &run, const std::string &problem) {
    // A program that ends with -1 shows up as 255, because the parent receives just the low eight
    // bits of the value. Both streams are added to the message, so a failed check shows what the
    // helper said.
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // Any additional line fails here, including the notice about the shipped configuration.
    // Callers must therefore use a run in which that notice does not appear;
    // EndsWithMinusOneWhenNoFrontEndCanStart expects it and so checks its two lines itself.
    EXPECT_EQ(LineCount(run.err), 1) << run.err;
    EXPECT_THAT(run.err, StartsWith("sentry: "));
    EXPECT_THAT(run.err, HasSubstr(problem));
}

// Names each case of a table after its name field, in test names and in messages.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &tested) {
    // GoogleTest accepts only ASCII letters, digits and underscores in such a name and needs the
    // names of one instantiation to differ, so new rows must keep to both rules.
    return tested.param.name;
}

// ---------------------------------------------------------------------------
// [SECTION] Using the panel
// ---------------------------------------------------------------------------

struct PlayCase {
    // Serves twice: it is passed to the helper to select the scenario, and it becomes the end of
    // the test's name, as in Scenarios/SentryPlay.RunsTheScenarioAndEndsCleanly/login_empty.
    const char *name;      // the helper's scenario
    const char *password;  // InitialPassword of the run
};

// GoogleTest finds this overload through the argument's type. Without it, a failure message would
// show the struct as raw bytes, here the values of two pointers.
void PrintTo(const PlayCase &tested, std::ostream *out) { *out << tested.name; }

class SentryPlay : public SentryRun,
                   public testing::WithParamInterface<std::tuple<PlayCase, bool>> {};

// Each scenario checks its popups, fields and PWord itself; here the run must end
// normally with nothing printed but, for a password stored in the clear, its notice. Each
// runs with the password set by its hash and in the clear: the same boxes in the same order.
TEST_P(SentryPlay, RunsTheScenarioAndEndsCleanly) {
    const auto &[play, clear] = GetParam();
    WritePrivateFile(config_, clear ? test_support::ClearPasswordConfig(play.password)
                                    : PasswordConfig(play.password));
    RunResult run = RunInPlace(play.name, {"--config", config_.string()},
                               {{scenario::kConfiguredPasswordVariable, play.password}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, clear ? ClearNotice() : "");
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
    {"chains_as_tabled", scenario::kPassword},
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

INSTANTIATE_TEST_SUITE_P(Scenarios, SentryPlay,
                         testing::Combine(testing::ValuesIn(kPlayCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<PlayCase, bool>> &tested) {
                             return std::string(std::get<0>(tested.param).name) +
                                    (std::get<1>(tested.param) ? "_clear" : "_hash");
                         });

// ---------------------------------------------------------------------------
// [SECTION] Bad configurations
// ---------------------------------------------------------------------------

struct ConfigCase {
    const char *name;
    std::string content;
    const char *problem;  // part of the line on stderr
};

// The shipped configuration's hash (of "kq"), as its line stands in the file.
const std::string kShippedHashLine =
    "InitialPasswordHash = \"$y$j9T$jhnMCHrQgL7kz/BQ0pN271$yMrfbJV8hpObDKnJwS1.zgrKt746u8.vw."
    "tHhNwPkq4\"\n";

// That line with count characters of its hash part, from the end less back, replaced by with.
std::string ShippedHashLineWith(size_t back, size_t count, const std::string &with) {
    std::string line = kShippedHashLine;
    line.replace(line.size() - 2 - back - count, count, with);
    return line;
}

void PrintTo(const ConfigCase &tested, std::ostream *out) { *out << tested.name; }

class SentryBadConfig : public SentryRun, public testing::WithParamInterface<ConfigCase> {};

// The path and the problem are looked for separately, so a row's text need not include the file
// name, and their order in the line is not checked here.
TEST_P(SentryBadConfig, RefusesToStartWithOneLineNamingFileAndProblem) {
    WritePrivateFile(config_, GetParam().content);
    RunResult run = RunInPlace("nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, config_.string());
    EXPECT_THAT(run.err, HasSubstr(GetParam().problem));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SentryBadConfig,
    testing::Values(
        ConfigCase{"EmptyFile", "", "InitialPasswordHash is missing"},
        ConfigCase{"KeyMissing", "InitialPasword = \"ab\"\n", "InitialPasswordHash is missing"},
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
        ConfigCase{"Twice", "InitialPassword = \"ab\"\nInitialPassword = \"cd\"\n", ":2:"},
        ConfigCase{"HashAndClearBoth", kShippedHashLine + "InitialPassword = \"kq\"\n",
                   ":2:19: InitialPassword is set beside InitialPasswordHash"},
        ConfigCase{"HashEmpty", "InitialPasswordHash = \"\"\n",
                   ":1:23: InitialPasswordHash is empty"},
        ConfigCase{"HashInteger", "InitialPasswordHash = 5\n",
                   ":1:23: InitialPasswordHash is not a text (found integer)"},
        ConfigCase{"HashMd5", "InitialPasswordHash = \"$1$/zqy0k8O$k2knPNvq.2dkD7b38aHwp.\"\n",
                   "InitialPasswordHash uses MD5, which is too weak to keep"},
        ConfigCase{"HashDes", "InitialPasswordHash = \"OCdBw.R9qr2uk\"\n",
                   "InitialPasswordHash uses DES, which is too weak to keep"},
        ConfigCase{"HashSha256",
                   "InitialPasswordHash = "
                   "\"$5$E0gG0MXRhAHAEZKB$w4Zw0iLXc356ibmYeuDTZtp.9kyd2n9.Jicav3IbWe5\"\n",
                   "InitialPasswordHash uses SHA-256, which is too weak to keep"},
        ConfigCase{"HashNt", "InitialPasswordHash = \"$3$$65c345380edf407d57eaa17db16f73c4\"\n",
                   "InitialPasswordHash uses NT, which is too weak to keep"},
        ConfigCase{"HashUnreadable", "InitialPasswordHash = \"$z$abc\"\n",
                   "InitialPasswordHash is not a hash that libxcrypt can read"},
        ConfigCase{"HashBcrypt2x",
                   "InitialPasswordHash = "
                   "\"$2x$10$H9PJ.00NH1J5D2dnwL/VQ.FLvnu.7to8mO.LKS6Usdc3Y5L9M1t0W\"\n",
                   "InitialPasswordHash uses bcrypt (2x), which is too weak to keep"},
        ConfigCase{"HashWithACharacterLibxcryptRefuses", ShippedHashLineWith(10, 1, "*"),
                   "InitialPasswordHash is not a hash that libxcrypt can read"},
        ConfigCase{
            "GostYescryptCutShort",
            "InitialPasswordHash = "
            "\"$gy$j9T$jhnMCHrQgL7kz/BQ0pN271$yMrfbJV8hpObDKnJwS1.zgrKt746u8.vw.tHhNwPkq\"\n",
            "InitialPasswordHash is not a whole gost-yescrypt hash"},
        ConfigCase{"Sha512RoundsNotANumber",
                   "InitialPasswordHash = \"$6$rounds=x$salt$" + std::string(86, 'b') + "\"\n",
                   "InitialPasswordHash is not a whole sha512crypt hash"},
        ConfigCase{"HashCutShort", ShippedHashLineWith(0, 1, ""),
                   "InitialPasswordHash is not a whole yescrypt hash"},
        ConfigCase{"HashCutShortBelowComments",
                   "# Sentry's settings.\n\n  # indented\n" + ShippedHashLineWith(0, 1, ""),
                   ":4:23: InitialPasswordHash is not a whole yescrypt hash"},
        ConfigCase{"HashCutShortWithBlanksAroundTheEquals",
                   "InitialPasswordHash\t =  \"$y$j9T$jhnMCHrQgL7kz/BQ0pN271$yMrfbJV8\"\n",
                   ":1:25: InitialPasswordHash is not a whole yescrypt hash"},
        ConfigCase{"HashWithAForeignCharacter", ShippedHashLineWith(10, 1, "-"),
                   "InitialPasswordHash is not a whole yescrypt hash"},
        ConfigCase{
            "HashWithoutItsSalt",
            "InitialPasswordHash = \"$y$j9T$$yMrfbJV8hpObDKnJwS1.zgrKt746u8.vw.tHhNwPkq4\"\n",
            "InitialPasswordHash is not a whole yescrypt hash"},
        ConfigCase{"BcryptCostOutOfRange",
                   "InitialPasswordHash = "
                   "\"$2b$99$H9PJ.00NH1J5D2dnwL/VQ.FLvnu.7to8mO.LKS6Usdc3Y5L9M1t0W\"\n",
                   "InitialPasswordHash is not a whole bcrypt hash"}),
    CaseName<ConfigCase>);

// Every method that libxcrypt calls fine is accepted: the program logs in with the password
// whose hash the file holds.
class SentryHashMethod : public SentryRun, public testing::WithParamInterface<const char *> {};

TEST_P(SentryHashMethod, LogsInWithThePasswordItsHashStandsFor) {
    const std::string hash = test_support::HashOf(scenario::kPassword, GetParam());
    ASSERT_NE(hash, "") << "libxcrypt made no hash for " << GetParam();
    WritePrivateFile(config_, "InitialPasswordHash = \"" + hash + "\"\n");
    RunResult run = RunInPlace("login_with", {"--config", config_.string()},
                               {{scenario::kExpectedPasswordVariable, scenario::kPassword}});
    EXPECT_EQ(run.status, 0) << hash << "\n" << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Methods, SentryHashMethod,
                         testing::Values("$y$", "$gy$", "$7$", "$2b$", "$2a$", "$2y$", "$6$"),
                         [](const testing::TestParamInfo<const char *> &tested) {
                             std::string name;
                             for (const char c : std::string(tested.param))
                                 name += c == '$' ? "" : std::string(1, c);
                             return "Prefix_" + name;
                         });

// However TOML lays the hash out, the program logs in with the password it stands for: the
// file as sentry --set-password writes it, with comments and blank lines, and in the forms
// that only a full TOML reading takes.
TEST_F(SentryRun, LogsInWithTheHashInEveryLayoutOfTheFile) {
    const std::string hash = test_support::HashOf(scenario::kPassword, "$y$");
    ASSERT_NE(hash, "");
    const std::string layouts[] = {
        "InitialPasswordHash = \"" + hash + "\"\n",
        "InitialPasswordHash = \"" + hash + "\"",
        "# Sentry's settings.\n\n\t# more\nInitialPasswordHash=\"" + hash + "\"  \n\n",
        "InitialPasswordHash = \"" + hash + "\" # the hash\n",
        "InitialPasswordHash = '" + hash + "'\n",
        "  InitialPasswordHash = \"" + hash + "\"\n",
        "InitialPasswordHash = \"" + hash + "\"\r\n",
        "# Sentry: ìí¸\nInitialPasswordHash = \"" + hash + "\"\n",
        "\"InitialPasswordHash\" = \"" + hash + "\"\n",
    };
    for (const std::string &layout : layouts) {
        SCOPED_TRACE(layout);
        WritePrivateFile(config_, layout);
        RunResult run = RunInPlace("login_with", {"--config", config_.string()},
                                   {{scenario::kExpectedPasswordVariable, scenario::kPassword}});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(SentryRun, RefusesAConfigFileThatIsMissing) {
    RunResult run = RunInPlace("nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, config_.string() + ": cannot be read: No such file or directory");
}

// The scratch directory itself serves as the path: it exists, so the refusal must come from its
// type and not from a failed lookup.
TEST_F(SentryRun, RefusesAConfigPathThatIsADirectory) {
    RunResult run = RunInPlace("nothing_shown", {"--config", dir_.string()});
    ExpectStartFailure(run, dir_.string() + ": is not a regular file");
}

// The accepting side of the length limit; the row Fifty above covers the refusing side with one
// byte more. The same text is configured and handed to the scenario as the password to expect.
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
    EXPECT_EQ(run.err, "sentry: " + shipped.string() +
                           " holds the shipped password, which is public: set your own with "
                           "sentry --set-password (it writes " +
                           (dir_ / "home" / ".config" / "sentry" / "sentry.toml").string() + ")\n");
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
         shipped.string() +
             " holds the shipped password, which is public: set your own with sentry "
             "--set-password (it writes " +
             (dir_ / "home" / ".config" / "sentry" / "sentry.toml").string() + ")"},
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

// Both files are valid and differ just in their password, so the password that the scenario
// expects tells which of them was read.
TEST_F(SentryRun, PrefersTheUsersConfigurationUnderXdgConfigHome) {
    WritePrivateFile(dir_ / "xdg" / "sentry" / "sentry.toml", PasswordConfig("Xdg1"));
    WritePrivateFile(dir_ / "home" / ".config" / "sentry" / "sentry.toml", PasswordConfig("Home1"));
    RunResult run = RunInPlace("login_with", {},
                               {{"XDG_CONFIG_HOME", (dir_ / "xdg").string()},
                                {scenario::kExpectedPasswordVariable, "Xdg1"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
}

// The XDG base directory rules have a relative path ignored, so "xdg" must count as no value at
// all. Both runs expect the password under home, while the file under xdg holds another one.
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

// Valid files also wait under xdg and beside the helper, so a wrong order of search would pick up
// a password other than Option1.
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

// An installed program finds its resource in <prefix>/share/sentry and the system's
// configuration in <prefix>/etc/sentry; a system file others may read is no notice.
TEST_F(SentryRun, FindsTheInstalledResourceAndTheSystemConfiguration) {
    fs::path helper = CopiedHelper();
    WritePrivateFile(dir_ / "share" / "sentry" / "Sentry.uir", ReadFile(SENTRY_RESOURCE_FILE));
    WritePrivateFile(dir_ / "etc" / "sentry" / "sentry.toml", PasswordConfig("System1"));
    fs::permissions(dir_ / "etc" / "sentry" / "sentry.toml",
                    fs::perms::group_read | fs::perms::others_read, fs::perm_options::add);
    RunResult run =
        Run(helper, "login_with", {}, {{scenario::kExpectedPasswordVariable, "System1"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

TEST_F(SentryRun, RefusesToStartWithoutAnyConfiguration) {
    fs::path helper = CopiedHelper();
    // The resource is supplied so that the configuration is the one thing lacking; the home
    // directory holds none either.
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
    EXPECT_THAT(run.err, HasSubstr(" holds the shipped password, which is public"));
    EXPECT_THAT(run.err, HasSubstr("\nsentry: no user interface can start"));
}

// The configuration is read before any front end starts: its problem is the one reported.
TEST_F(SentryRun, ChecksTheConfigurationBeforeStartingAFrontEnd) {
    WritePrivateFile(config_, "");
    RunResult run = RunInPlace("no_frontend", {"--config", config_.string()});
    ExpectStartFailure(run, config_.string() + ": InitialPasswordHash is missing");
}

TEST_F(SentryRun, EndsWithMinusOneWhenTheResourceIsMissing) {
    fs::path helper = CopiedHelper();
    // A valid configuration takes the start past that check, so the failure comes from the
    // resource, which is neither beside the copied helper nor under share.
    WritePrivateFile(config_, PasswordConfig(scenario::kPassword));
    RunResult run = Run(helper, "nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, "Sentry.uir");
}

struct ResourceCase {
    const char *name;
    // Must match the shipped resource exactly. The newline that ends "id = 1\n" matters: without
    // it the text would also match the beginning of "id = 15".
    const char *from;     // text of the real resource ...
    const char *to;       // ... replaced by this
    const char *problem;  // part of the line on stderr
};

void PrintTo(const ResourceCase &tested, std::ostream *out) { *out << tested.name; }

class SentryBadResource : public SentryRun, public testing::WithParamInterface<ResourceCase> {};

TEST_P(SentryBadResource, EndsWithMinusOneAndShowsNothing) {
    // The altered resource goes beside a copy of the helper, so the build's own Sentry.uir stays
    // as it is for the other tests.
    fs::path helper = CopiedHelper();
    WritePrivateFile(helper.parent_path() / "Sentry.uir",
                     test_support::FileWith(SENTRY_RESOURCE_FILE, GetParam().from, GetParam().to));
    WritePrivateFile(config_, PasswordConfig(scenario::kPassword));
    RunResult run = Run(helper, "nothing_shown", {"--config", config_.string()});
    ExpectStartFailure(run, GetParam().problem);
}

// The last two rows reach the same message in different ways: one moves the label to id 25, so
// control 15 does not exist, while the other leaves the id and turns its kind into a string field.
// That row's text spans two lines so that it changes the kind of this control and no other.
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
    // No --config is given here, so a start would have printed the notice about the shipped
    // configuration; an empty stderr shows that the program answered before getting that far.
    EXPECT_EQ(run.err, "");
}

TEST_F(SentryRun, AnswersVersionWithoutStarting) {
    RunResult run = RunInPlace("nothing_shown", {"--version"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // SENTRY_VERSION must be a string literal, since the compiler joins it to the texts around it.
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
    // Without this check, two runs that both printed nothing would count as equal.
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
    // The copy has neither a configuration nor a resource within reach, so the help text must not
    // depend on finding either.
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
    // A list, because a mistake may take one argument or two, as with "--frontend" followed by a
    // name.
    std::vector<std::string> args;
    const char *error;  // the first line on stderr
};

void PrintTo(const MistakeCase &tested, std::ostream *out) { *out << tested.name; }

class SentryMistake : public SentryRun, public testing::WithParamInterface<MistakeCase> {};

TEST_P(SentryMistake, PrintsOneErrorLineAndTheUsage) {
    RunResult run = RunInPlace("nothing_shown", GetParam().args);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // The line, then the usage's three lines.
    EXPECT_EQ(LineCount(run.err), 4) << run.err;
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
                    "sentry: unknown front end 'headless' (auto, terminal or desktop)"},
        MistakeCase{"BothPasswordCommands",
                    {"--set-password", "--hash-password"},
                    "sentry: options '--set-password' and '--hash-password' exclude each other"},
        MistakeCase{"HashWithAConfig",
                    {"--hash-password", "--config", "x.toml"},
                    "sentry: option '--config' does not go with '--hash-password'"},
        MistakeCase{"SetWithAFrontEnd",
                    {"--set-password", "--frontend", "terminal"},
                    "sentry: option '--frontend' goes with no password command"}),
    CaseName<MistakeCase>);

// ---------------------------------------------------------------------------
// [SECTION] Setting the password
// ---------------------------------------------------------------------------

class SentrySetPassword : public SentryRun {
  protected:
    // sentry itself with args, input as its standard input (a script's), HOME in the test's
    // folder.
    RunResult Sentry(std::vector<std::string> args, const std::string &input,
                     std::vector<std::string> wrapper = {}) {
        args.insert(args.begin(), SENTRY_EXECUTABLE);
        args.insert(args.begin(), wrapper.begin(), wrapper.end());
        test_support::RunOptions options = test_support::UserOptions((dir_ / "home").string());
        options.input = input;
        return test_support::Run(args, options);
    }

    // Whether the next start, with args, logs in with password.
    void ExpectNextStartAccepts(const std::string &password, std::vector<std::string> args = {}) {
        RunResult run = RunInPlace("login_with", std::move(args),
                                   {{scenario::kExpectedPasswordVariable, password}});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
    }

    fs::path UsersConfig() const { return dir_ / "home" / ".config" / "sentry" / "sentry.toml"; }
};

// The user's own file and its folders are made private; it holds the hash alone, which the
// next start takes, and the password shows nowhere.
TEST_F(SentrySetPassword, WritesTheUsersConfigurationThatTheNextStartTakes) {
    RunResult run = Sentry({"--set-password"}, "Fresh-p4ss\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "The password is set in " + UsersConfig().string() +
                           "; Sentry asks for it from its next start.\n");
    const std::string text = ReadFile(UsersConfig());
    EXPECT_THAT(text, testing::MatchesRegex("InitialPasswordHash = \"\\$y\\$[./0-9A-Za-z$]+\"\n"));
    EXPECT_EQ(fs::status(UsersConfig()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    for (const fs::path &folder :
         {UsersConfig().parent_path(), UsersConfig().parent_path().parent_path()})
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << folder;
    ExpectNextStartAccepts("Fresh-p4ss");
}

// The setting's line is replaced where it stood, a clear password's line goes, and every
// other line (comments, tables) stays.
TEST_F(SentrySetPassword, ReplacesTheSettingAndKeepsEveryOtherLine) {
    struct {
        const char *name;
        std::string before;
        std::string afterHead, afterTail;  // around the hash's line
    } cases[] = {
        {"a clear password", "# mine\nInitialPassword = \"old-secret\"\n\n[later]\nx = 1\n",
         "# mine\n", "\n[later]\nx = 1\n"},
        {"a hash", "# mine\n" + PasswordConfig("old-secret") + "# end", "# mine\n", "# end\n"},
        {"neither key: the file is refused by a start, yet set", "# top\n\n[table]\nkey = \"v\"\n",
         "# top\n\n", "[table]\nkey = \"v\"\n"},
    };
    for (const auto &tested : cases) {
        SCOPED_TRACE(tested.name);
        WritePrivateFile(config_, tested.before);
        RunResult run = Sentry({"--set-password", "--config", config_.string()}, "n3w-pass\n");
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::string text = ReadFile(config_);
        EXPECT_THAT(text, StartsWith(tested.afterHead + "InitialPasswordHash = \"$y$"));
        EXPECT_THAT(text, testing::EndsWith("\"\n" + tested.afterTail));
        EXPECT_EQ(text.find("old-secret"), std::string::npos) << text;
        EXPECT_EQ(LineCount(text), LineCount(tested.afterHead + "\n" + tested.afterTail)) << text;
    }
    WritePrivateFile(config_, "InitialPassword = \"old-secret\"\n");
    ASSERT_EQ(Sentry({"--set-password", "--config", config_.string()}, "n3w-pass\n").status, 0);
    ExpectNextStartAccepts("n3w-pass", {"--config", config_.string()});
}

// A link is followed: the file it leads to is written and the link stays.
TEST_F(SentrySetPassword, WritesTheFileALinkLeadsTo) {
    const fs::path real = dir_ / "real.toml";
    WritePrivateFile(real, PasswordConfig("old-secret"));
    fs::create_symlink(real, config_);
    RunResult run = Sentry({"--set-password", "--config", config_.string()}, "linked-1\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(fs::is_symlink(config_));
    ExpectNextStartAccepts("linked-1", {"--config", real.string()});
}

// What is refused leaves the file as it was, with one line and the status that says why.
TEST_F(SentrySetPassword, RefusesEntriesAndFilesAndLeavesTheFileWhole) {
    const std::string before = "# kept\n" + PasswordConfig("old-secret");
    struct {
        const char *name;
        std::string input;
        fs::perms mode;
        int status;
        const char *problem;
    } cases[] = {
        {"an empty line", "\n", fs::perms::owner_read | fs::perms::owner_write, 1,
         "a password is 1 to 49 printable ASCII characters: nothing changed"},
        {"no input at all", "", fs::perms::owner_read | fs::perms::owner_write, 1,
         "no password given: nothing changed"},
        {"fifty characters", std::string(50, 'a') + "\n",
         fs::perms::owner_read | fs::perms::owner_write, 1,
         "a password is 1 to 49 printable ASCII characters"},
        {"a tab", "ab\tcd\n", fs::perms::owner_read | fs::perms::owner_write, 1,
         "a password is 1 to 49 printable ASCII characters"},
        {"a file others may write", "n3w-pass\n",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write, 255,
         "group or others may write it"},
    };
    for (const auto &tested : cases) {
        SCOPED_TRACE(tested.name);
        WritePrivateFile(config_, before);
        fs::permissions(config_, tested.mode);
        RunResult run = Sentry({"--set-password", "--config", config_.string()}, tested.input);
        EXPECT_EQ(run.status, tested.status) << run.out << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(LineCount(run.err), 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr(tested.problem));
        EXPECT_EQ(ReadFile(config_), before);
    }
}

// A write that fails half-way (the file size limit stands for a full disk) leaves the old
// file whole and no new one beside it.
TEST_F(SentrySetPassword, AWriteThatFailsHalfWayLeavesTheOldFileWhole) {
    if (!test_support::HaveProgram("prlimit"))
        GTEST_SKIP() << "prlimit is not installed";
    const fs::path folder = dir_ / "conf";
    fs::create_directories(folder);
    const fs::path config = folder / "sentry.toml";
    const std::string before = "# " + std::string(4000, 'c') + "\n" + PasswordConfig("old-secret");
    WritePrivateFile(config, before);
    RunResult run = Sentry({"--set-password", "--config", config.string()}, "n3w-pass\n",
                           {"prlimit", "--fsize=2048", "--"});
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_THAT(run.err, HasSubstr(config.string() + ": cannot be written: File too large"));
    EXPECT_EQ(ReadFile(config), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// --hash-password prints a hash that stands for the password, and nothing else.
TEST_F(SentrySetPassword, HashPasswordPrintsAHashOfThePassword) {
    RunResult run = Sentry({"--hash-password"}, "printed-1\n");
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_THAT(run.out, testing::MatchesRegex("\\$y\\$[./0-9A-Za-z$]+\n"));
    WritePrivateFile(config_,
                     "InitialPasswordHash = \"" + run.out.substr(0, run.out.size() - 1) + "\"\n");
    ExpectNextStartAccepts("printed-1", {"--config", config_.string()});
}

}  // namespace
