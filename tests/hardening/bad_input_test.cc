// Bad input of every kind, as tables: panel resources (through the loader and through
// the program), configurations, options and their values. Each is refused with one line
// that names the file (or the option), the place where there is one, and the problem;
// the program then ends with -1 (status 255; a mistake on the command line with 2 and
// the usage), shows nothing and leaks nothing (the sanitizer builds check each run).
// The cases the run time's and the program's own tests hold are not repeated here.
//
// Index of this file
// [SECTION] Panel resources, through the loader
// [SECTION] The program: start-ups that must fail
// [SECTION] Configurations
// [SECTION] What the configuration may hold: every spelling of a good password works
// [SECTION] The command line
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "panel_resource.h"
#include "process.h"
#include "scratch_test.h"
#include "testdriver.h"
#include "userint.h"

namespace {

namespace fs = std::filesystem;
using test_support::RunResult;
using test_support::WriteFile;
using testing::HasSubstr;
using testing::StartsWith;

// A file of the given size that takes no room on the disk.
void WriteSparseFile(const fs::path &path, off_t size) {
    WriteFile(path, "");
    ASSERT_EQ(truncate(path.c_str(), size), 0);
}

// True when text holds a control character other than line ends (C0, DEL, or C1 as
// UTF-8), or a byte that cannot be a part of UTF-8.
bool HoldsControlCharacter(const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const unsigned char next =
            i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if ((c < 0x20 && c != '\n') || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f) ||
            c == 0xc0 || c == 0xc1 || c >= 0xf5)
            return true;
    }
    return false;
}

// A dotted key of parts parts, each part named part: "a.a.a".
std::string Dotted(const std::string &part, int parts) {
    std::string key = part;
    for (int i = 1; i < parts; ++i)
        key += "." + part;
    return key;
}

// The letter b count times, each as the TOML escape \u0062.
std::string EscapedBs(int count) {
    std::string escapes;
    for (int i = 0; i < count; ++i)
        escapes += "\\u0062";
    return escapes;
}

int Lines(const std::string &text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Names each case of a table after its name field.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case> &tested) {
    return tested.param.name;
}

// Runs program with args as from a script, its home the scratch folder, env added.
RunResult RunProgram(const fs::path &program, std::vector<std::string> args,
                     const fs::path &scratch, const std::map<std::string, std::string> &env = {}) {
    args.insert(args.begin(), program.string());
    return test_support::Run(args, test_support::UserOptions(scratch.string(), env));
}

// A scratch folder per test.
class Scratch : public test_support::ScratchTest {
  protected:
    Scratch() : ScratchTest("sentry-bad-input") {}
};

// ---------------------------------------------------------------------------
// [SECTION] Panel resources, through the loader
// ---------------------------------------------------------------------------

int OnButton(int, int, int, void *, intptr_t, intptr_t) { return 0; }

const UirtSymbolEntry kSymbols[] = {
    {"cmd_Button", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
};

const std::string kPanel = std::string(R"([[panel]]
id = 1
constant = "MAIN"
title = "Main"
top = 10
left = 20
width = 300
height = 200

[[panel.control]]
id = 3
constant = "MAIN_FIELD"
kind = "string"
label = "Field"
top = 30
left = 0
width = 150
height = 24
)") + test_support::kOkButtonResource;

class Resources : public test_support::ResourceTest {
  protected:
    Resources() : ResourceTest("sentry-bad-input", kSymbols) {}

    // Loads panel 1 of the file and expects a refusal: code, one line starting with the
    // file's name and place, the problem, and no panel built.
    void ExpectRefused(int code, const std::string &place, const std::string &problem) {
        const std::string error = LoadRefused(1, code);
        EXPECT_THAT(error, StartsWith(path_.string() + place)) << error;
        EXPECT_THAT(error, HasSubstr(problem));
        EXPECT_FALSE(HoldsControlCharacter(error)) << error;
        EXPECT_EQ(Lines(error), 0) << error;
        EXPECT_TRUE(uirt::test::Popups().empty());
        EXPECT_EQ(uirt::test::BeepCount(), 0);
    }
};

struct ResourceCase {
    const char *name;
    std::string content;
    int code;
    const char *place;    // what follows the file's name: ":line:column" or ":"
    const char *problem;  // part of the problem
};

void PrintTo(const ResourceCase &tested, std::ostream *out) { *out << tested.name; }

// The good panel with one piece of text replaced by another.
std::string PanelWith(const std::string &from, const std::string &to) {
    std::string content = kPanel;
    const size_t at = content.find(from);
    if (at != std::string::npos)
        content.replace(at, from.size(), to);
    return content;
}

class BadResource : public Resources, public testing::WithParamInterface<ResourceCase> {};

TEST_P(BadResource, IsRefusedWithOneLineNamingFilePlaceAndProblem) {
    WriteFile(path_, GetParam().content);
    ExpectRefused(GetParam().code, GetParam().place, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadResource,
    testing::Values(
        // toml++ cannot be given these outside strings and comments.
        ResourceCase{"LatinLetterAsAKey", PanelWith("top = 10\n", "top = 10\n\xC3\xA9 = 1\n"),
                     UIE_BAD_RESOURCE,
                     ":6:1:", "character U+00E9 is allowed only in texts and comments"},
        ResourceCase{"KanaAfterAValue", PanelWith("top = 10\n", "top = 10\xE3\x81\x82\n"),
                     UIE_BAD_RESOURCE, ":5:9:", "character U+3042"},
        // A value that starts like a number is read past '=' and quotes.
        ResourceCase{"NumberRunningIntoAString", PanelWith("top = 10\n", "top = 1=\"\xD0\x80\"\n"),
                     UIE_BAD_RESOURCE, ":5:10:", "character U+0400"},
        ResourceCase{"ArabicFormBeforeAValue",
                     PanelWith("top = 10\n", "top = \xEF\xB3\xBF"
                                             "10\n"),
                     UIE_BAD_RESOURCE, ":5:7:", "character U+FCFF"},
        // The parser quotes what it met: a line end, an escape character.
        ResourceCase{"ParseErrorQuotingALineEnd", PanelWith("top = 10\n", "top = i\n"),
                     UIE_BAD_RESOURCE, ":5:", "\\x0a"},
        ResourceCase{"ParseErrorQuotingAnEscape", PanelWith("top = 10\n", "top = 10\x1b[31m\n"),
                     UIE_BAD_RESOURCE, ":5:", ""},
        ResourceCase{"KeyHoldingALineEnd", PanelWith("top = 10\n", "top = 10\n\"a\\nb\" = 1\n"),
                     UIE_BAD_RESOURCE, ":6:1:", "unknown key 'a\\x0ab'"},
        // U+009B starts a control sequence on some terminals, as ESC [ does.
        ResourceCase{"KeyHoldingAC1Control",
                     PanelWith("top = 10\n", "top = 10\n\"a\\u009b2Jb\" = 1\n"), UIE_BAD_RESOURCE,
                     ":6:1:", "unknown key 'a\\xc2\\x9b2Jb'"},
        ResourceCase{"KeyInHangulStaysReadable",
                     PanelWith("top = 10\n", "top = 10\n\"\xEC\x95\x94\" = 1\n"), UIE_BAD_RESOURCE,
                     ":6:1:", "unknown key '\xEC\x95\x94'"},
        ResourceCase{"NulByte", PanelWith("top = 10\n", std::string("top = 10\n\0\n", 11)),
                     UIE_BAD_RESOURCE, ":6:", ""},
        ResourceCase{"KeyTwice", PanelWith("top = 10\n", "top = 10\ntop = 11\n"), UIE_BAD_RESOURCE,
                     ":6:", ""},
        ResourceCase{"PanelsNotATable", "panel = 5\n", UIE_BAD_RESOURCE, ":1:", "panel"},
        ResourceCase{"IdZero", PanelWith("id = 3", "id = 0"), UIE_BAD_RESOURCE,
                     ":11:", "'id' is 0"},
        ResourceCase{"IdNegative", PanelWith("id = 3", "id = -3"), UIE_BAD_RESOURCE,
                     ":11:", "'id' is -3"},
        ResourceCase{"IdBeyondInt", PanelWith("id = 3", "id = 1099511627776"), UIE_BAD_RESOURCE,
                     ":11:", "'id' is 1099511627776"},
        ResourceCase{"IdFloat", PanelWith("id = 3", "id = 3.0"), UIE_BAD_RESOURCE,
                     ":11:", "'id' must be an integer"},
        ResourceCase{"LabelOf300Bytes",
                     PanelWith("label = \"Field\"", "label = \"" + std::string(300, 'a') + "\""),
                     UIE_BAD_RESOURCE, ":14:", "longer than 255 bytes"},
        ResourceCase{"ConstantWithADash", PanelWith("\"MAIN_FIELD\"", "\"MAIN-FIELD\""),
                     UIE_BAD_RESOURCE, ":", "must be an identifier"},
        ResourceCase{"ConstantEmpty", PanelWith("\"MAIN_FIELD\"", "\"\""), UIE_BAD_RESOURCE, ":",
                     "must be an identifier"},
        ResourceCase{"ValueOfAButton", PanelWith("label = \"OK\"", "label = \"OK\"\nvalue = \"x\""),
                     UIE_BAD_RESOURCE, ":", "only a string control has a value"},
        ResourceCase{"FocusOnNoControl", PanelWith("height = 200\n", "height = 200\nfocus = 99\n"),
                     UIE_BAD_RESOURCE, ":", "'focus'"},
        ResourceCase{"NestedTooDeep",
                     "x = " + std::string(1000, '[') + std::string(1000, ']') + "\n",
                     UIE_BAD_RESOURCE, ":1:", "nested"},
        // toml++ counts only arrays and inline tables, but recurses for every level: keys
        // and headers 200,000 levels deep (under 1 MiB) overflowed its stack. The line
        // names the dot that goes one level too deep.
        ResourceCase{"TableHeaderTooDeep", "[" + Dotted("a", 200000) + "]\n", UIE_BAD_RESOURCE,
                     ":1:513: ", "keys and values are nested more than 256 levels deep"},
        ResourceCase{"ArrayOfTablesTooDeep", "[[" + Dotted("a", 200000) + "]]\n", UIE_BAD_RESOURCE,
                     ":1:514: ", "nested more than 256 levels deep"},
        ResourceCase{"DottedKeyTooDeep", Dotted("x", 200000) + " = 1\n", UIE_BAD_RESOURCE,
                     ":1:512: ", "nested more than 256 levels deep"},
        ResourceCase{"DottedKeyOfQuotedPartsTooDeep", Dotted("\"x\"", 300) + " = 1\n",
                     UIE_BAD_RESOURCE, ":1:1024: ", "nested more than 256 levels deep"},
        ResourceCase{"DottedKeyInAnInlineTableTooDeep", "x = { " + Dotted("y", 300) + " = 1 }\n",
                     UIE_BAD_RESOURCE, ":1:", "nested more than 256 levels deep"},
        // Each kind within its own limit, together too deep: header, key and arrays add up.
        ResourceCase{"LevelsAddUp",
                     "[" + Dotted("a", 100) + "]\n" + Dotted("b", 100) + " = " +
                         std::string(100, '[') + std::string(100, ']') + "\n",
                     UIE_BAD_RESOURCE, ":2:", "nested more than 256 levels deep"},
        ResourceCase{"Empty", "", UIE_BAD_RESOURCE,
                     ":1:1: ", "must hold its panels as [[panel]] tables"},
        ResourceCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", UIE_BAD_RESOURCE,
                     ":1:1: ", "must hold its panels as [[panel]] tables"},
        ResourceCase{"NoSuchPanel", PanelWith("id = 1\n", "id = 2\n"), UIE_PANEL_NOT_IN_RESOURCE,
                     ": ", "has no panel with id 1"}),
    CaseName<ResourceCase>);

// The same characters are fine inside texts: labels in Greek and in kana load.
TEST_F(Resources, TextsMayHoldWhatMayNotStandOutsideThem) {
    WriteFile(path_, PanelWith("label = \"Field\"",
                               "label = \"\xCE\xB1\xCE\xB2 \xE3\x81\x82\" # \xC3\xA9"));
    const int panel = LoadPanel(0, path_.c_str(), 1);
    ASSERT_GT(panel, 0) << GetResourceErrorText();
    DiscardPanel(panel);
}

// Bytes read by this process so far, as the kernel counts them.
long long BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    return -1;
}

TEST_F(Resources, AFileOf100MBIsRefusedBeforeItIsRead) {
    WriteSparseFile(path_, 100LL * 1024 * 1024);
    const long long before = BytesRead();
    ExpectRefused(UIE_BAD_RESOURCE, ": ", "more than the limit");
    EXPECT_LT(BytesRead() - before, 1024 * 1024) << "the loader read the file";
}

// A FIFO would block a reader until someone writes into it.
TEST_F(Resources, AFifoIsRefusedWithoutWaitingForIt) {
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    ExpectRefused(UIE_FILE_NOT_FOUND, ": ", "cannot be read");
}

TEST_F(Resources, AFolderIsRefused) {
    fs::create_directories(path_);
    ExpectRefused(UIE_FILE_NOT_FOUND, ": ", "cannot be read");
}

// ---------------------------------------------------------------------------
// [SECTION] The program: start-ups that must fail
// ---------------------------------------------------------------------------

// A refused start: status 255, nothing on standard output, one line on standard error
// that starts with "sentry: " and holds each part.
void ExpectRefusedStart(const RunResult &run, const std::vector<std::string> &parts) {
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_THAT(run.err, StartsWith("sentry: "));
    EXPECT_FALSE(HoldsControlCharacter(run.err)) << run.err;
    for (const std::string &part : parts)
        EXPECT_THAT(run.err, HasSubstr(part));
}

class ProgramRun : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        config_ = dir_ / "sentry.toml";
        WriteConfig(test_support::PasswordConfig("Tiger7"));
    }

    // The configuration as a user keeps it, with no one else allowed to read it.
    void WriteConfig(const std::string &config) { test_support::WritePrivateFile(config_, config); }

    // The scenario helper (the program under the headless front end) alone in a folder
    // of its own, with a resource the test writes beside it.
    fs::path HelperBesideResource() {
        return test_support::CopyInto(SENTRY_SCENARIO_HELPER, dir_ / "bin");
    }

    // The program with a resource it refuses: nothing is shown.
    RunResult RunWithResource(const std::function<void(const fs::path &)> &makeResource) {
        const fs::path helper = HelperBesideResource();
        makeResource(helper.parent_path() / "Sentry.uir");
        return RunProgram(helper, {"nothing_shown", "--config", config_.string()}, dir_);
    }

    // The program with config_; stackKiB, when not 0, limits its stack.
    RunResult RunWithConfig(int stackKiB = 0) {
        if (stackKiB == 0)
            return RunProgram(SENTRY_PROGRAM, {"--config", config_.string()}, dir_);
        return RunProgram("/bin/sh",
                          {"-c", "ulimit -s " + std::to_string(stackKiB) + " && exec \"$0\" \"$@\"",
                           SENTRY_PROGRAM, "--config", config_.string()},
                          dir_);
    }

    fs::path config_;
};

struct ProgramResourceCase {
    const char *name;
    const char *from;  // text of the real resource ...
    const char *to;    // ... replaced by this
    const char *problem;
};

void PrintTo(const ProgramResourceCase &tested, std::ostream *out) { *out << tested.name; }

class BadProgramResource : public ProgramRun,
                           public testing::WithParamInterface<ProgramResourceCase> {};

TEST_P(BadProgramResource, EndsWithMinusOneShowingNothingAndPrintingOneLine) {
    const RunResult run = RunWithResource([](const fs::path &resource) {
        WriteFile(resource,
                  test_support::FileWith(SENTRY_RESOURCE_FILE, GetParam().from, GetParam().to));
    });
    ExpectRefusedStart(run, {"Sentry.uir", GetParam().problem});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadProgramResource,
    testing::Values(
        // The login field made a button: it could not show one mask per character.
        ProgramResourceCase{"PasswordFieldIsAButton",
                            "id = 5\nconstant = \"PANEL_LOGIN_PW\"\nkind = \"string\"",
                            "id = 5\nconstant = \"PANEL_LOGIN_PW\"\nkind = \"command\"",
                            "control 5 must be a string field"},
        ProgramResourceCase{"PasswordFieldIsALabel",
                            "id = 2\nconstant = \"PANEL_CONFIRM_PW\"\nkind = \"string\"",
                            "id = 2\nconstant = \"PANEL_CONFIRM_PW\"\nkind = \"text\"",
                            "control 2 must be a string field"},
        ProgramResourceCase{"CharacterTomlCannotTake", "top = 80\n", "top = 80\xC3\xA9\n",
                            ":8:9: character U+00E9"},
        ProgramResourceCase{"ParseErrorQuotingALineEnd", "top = 80\n", "top = i\n", "\\x0a"}),
    CaseName<ProgramResourceCase>);

TEST_F(ProgramRun, AResourceOf100MBIsRefused) {
    const RunResult run = RunWithResource(
        [](const fs::path &resource) { WriteSparseFile(resource, 100LL * 1024 * 1024); });
    ExpectRefusedStart(run, {"Sentry.uir", "more than the limit"});
}

TEST_F(ProgramRun, AResourceThatIsAFifoIsRefusedWithoutWaiting) {
    const RunResult run = RunWithResource(
        [](const fs::path &resource) { ASSERT_EQ(mkfifo(resource.c_str(), 0600), 0); });
    ExpectRefusedStart(run, {"Sentry.uir: not found beside the program or in its data directory"});
}

TEST_F(ProgramRun, AResourceThatIsAFolderIsRefused) {
    const RunResult run =
        RunWithResource([](const fs::path &resource) { fs::create_directories(resource); });
    ExpectRefusedStart(run, {"Sentry.uir: not found beside the program or in its data directory"});
}

// ---------------------------------------------------------------------------
// [SECTION] Configurations
// ---------------------------------------------------------------------------

struct ConfigCase {
    const char *name;
    std::string content;
    const char *place;  // what follows the file's name
    const char *problem;
    // Makes the file (written with content, private) untrusted; null when it is not.
    void (*untrust)(const fs::path &config) = nullptr;
    int stackKiB = 0;  // the program's stack limit; 0 keeps the usual one
};

void PrintTo(const ConfigCase &tested, std::ostream *out) { *out << tested.name; }

// Makes config a link, in its own folder, to a file of the same content in folder.
fs::path MoveBehindALink(const fs::path &config, const fs::path &folder) {
    const fs::path target = folder / "target.toml";
    fs::create_directories(folder);
    fs::rename(config, target);
    fs::create_symlink(target, config);
    return target;
}

class BadConfig : public ProgramRun, public testing::WithParamInterface<ConfigCase> {};

TEST_P(BadConfig, EndsWithMinusOneAndOneLineNamingFilePlaceAndProblem) {
    WriteConfig(GetParam().content);
    if (GetParam().untrust != nullptr)
        GetParam().untrust(config_);
    const RunResult run = RunWithConfig(GetParam().stackKiB);
    ExpectRefusedStart(run, {config_.string() + GetParam().place, GetParam().problem});
}

const std::string kGood = "InitialPassword = \"Tiger7\"\n";

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadConfig,
    testing::Values(
        ConfigCase{"LatinLetterForAValue", "InitialPassword = \xC3\xA9\n",
                   ":1:19: ", "character U+00E9 is allowed only in texts and comments"},
        ConfigCase{"KanaAfterTheValue", "InitialPassword = \"ab\" \xE3\x81\x82\n",
                   ":1:24: ", "character U+3042"},
        ConfigCase{"NumberRunningIntoAString", "InitialPassword = 1=\"\xD0\x80\"\n",
                   ":1:22: ", "character U+0400"},
        ConfigCase{"LatinLetterInAKey", "Initial\xC3\xA9Password = \"ab\"\n",
                   ":1:8: ", "character U+00E9"},
        ConfigCase{"UnknownEscape", "InitialPassword = \"a\\qb\"\n",
                   ":1:19: ", "InitialPassword holds an escape sequence that TOML does not know"},
        ConfigCase{"EscapeBeyondUnicode", "InitialPassword = \"\\U00110000\"\n",
                   ":1:19: ", "escape sequence"},
        ConfigCase{"EscapeOfASurrogate", "InitialPassword = \"\\uD800\"\n",
                   ":1:19: ", "escape sequence"},
        ConfigCase{"EscapeOfALatinLetter", "InitialPassword = \"\\u00e9\"\n",
                   ":1:19: ", "not printable ASCII"},
        ConfigCase{"EscapeOfALineEnd", "InitialPassword = \"a\\nb\"\n",
                   ":1:19: ", "not printable ASCII"},
        ConfigCase{"RawControlCharacter",
                   "InitialPassword = \"a\x01"
                   "b\"\n",
                   ":1:19: ", "not printable ASCII"},
        ConfigCase{"TabInALiteral", "InitialPassword = 'a\tb'\n", ":1:19: ", "not printable ASCII"},
        ConfigCase{"FiftyThroughEscapes",
                   "InitialPassword = \"" + std::string(25, 'a') + EscapedBs(25) + "\"\n",
                   ":1:19: ", "longer than 49 bytes"},
        ConfigCase{"MultiLineBasic", "InitialPassword = \"\"\"ab\"\"\"\n",
                   ":1:19: ", "InitialPassword must be a text on one line"},
        ConfigCase{"MultiLineLiteral", "InitialPassword = '''ab'''\n",
                   ":1:19: ", "must be a text on one line"},
        ConfigCase{"EscapeCharacterAfterTheValue", "InitialPassword = \"ab\" \x1b[31m\n",
                   ":1:24: ", "saw '\\u001B'"},
        ConfigCase{"Boolean", "InitialPassword = true\n", ":1:19: ", "not a text (found boolean)"},
        ConfigCase{"Float", "InitialPassword = 1.5\n",
                   ":1:19: ", "not a text (found floating-point)"},
        ConfigCase{"Date", "InitialPassword = 1979-05-27\n", ":1:19: ", "not a text (found date)"},
        ConfigCase{"InlineTable", "InitialPassword = { a = \"ab\" }\n",
                   ":1:19: ", "not a text (found table)"},
        ConfigCase{"DottedKey", "InitialPassword.a = \"ab\"\n", ":1:", "not a text (found table)"},
        ConfigCase{"OnlyInASection", "[section]\nInitialPassword = \"ab\"\n", ": ",
                   "InitialPasswordHash is missing"},
        ConfigCase{"NulByte", std::string("InitialPassword = \"ab\"\n\0\n", 25), ":2:", ""},
        ConfigCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", ": ", "InitialPasswordHash is missing"},
        ConfigCase{"Over64KiB", "InitialPassword = \"ab\"\n#" + std::string(70 * 1024, 'c') + "\n",
                   ": ", "is larger than 64 KiB"},
        // 32,000 levels in 64 KiB overflowed a stack of 1.5 MiB inside toml++.
        ConfigCase{"DottedKeyTooDeepUnderASmallStack", kGood + Dotted("x", 32000) + " = 1\n",
                   ":2:512: ", "keys and values are nested more than 256 levels deep", nullptr,
                   1536},
        ConfigCase{"TableHeaderTooDeep", kGood + "[" + Dotted("a", 300) + "]\n",
                   ":2:513: ", "nested more than 256 levels deep"},
        // As deep as may be, under the same small stack: read whole, refused only for
        // what it lacks.
        ConfigCase{"DeepestAllowedUnderASmallStack",
                   "[" + Dotted("a", 127) + "]\n" + Dotted("b", 129) +
                       " = 1\n[[c]]\nd = " + std::string(254, '[') + std::string(254, ']') + "\n",
                   ": ", "InitialPasswordHash is missing", nullptr, 1536},
        // Whoever may write the file, or its folder, can choose the password.
        ConfigCase{"GroupMayWrite", kGood, ": ", "group or others may write it (chmod go-w ",
                   [](const fs::path &config) {
                       fs::permissions(config, fs::perms::group_write, fs::perm_options::add);
                   }},
        ConfigCase{"OthersMayWrite", kGood, ": ", "group or others may write it (chmod go-w ",
                   [](const fs::path &config) {
                       fs::permissions(config, fs::perms::others_write, fs::perm_options::add);
                   }},
        ConfigCase{"OwnedByAnotherUser", kGood, ": ",
                   "is owned by user 4242, who could set the password",
                   [](const fs::path &config) { ASSERT_EQ(chown(config.c_str(), 4242, 4242), 0); }},
        ConfigCase{
            "FolderOthersMayWrite", kGood, ": ", "group or others may write its folder",
            [](const fs::path &config) { fs::permissions(config.parent_path(), fs::perms::all); }},
        // A link is judged by the file it leads to, and by both folders.
        ConfigCase{"LinkToAFileOthersMayWrite", kGood, ": ", "group or others may write it",
                   [](const fs::path &config) {
                       fs::permissions(MoveBehindALink(config, config.parent_path() / "real"),
                                       fs::perms::others_write, fs::perm_options::add);
                   }},
        ConfigCase{"LinkToAFileInAFolderOthersMayWrite", kGood, ": ",
                   "group or others may write its folder",
                   [](const fs::path &config) {
                       fs::permissions(
                           MoveBehindALink(config, config.parent_path() / "open").parent_path(),
                           fs::perms::all);
                   }},
        ConfigCase{"LinkToAFileOfAnotherUser", kGood, ": ", "is owned by user 4242",
                   [](const fs::path &config) {
                       ASSERT_EQ(
                           chown(MoveBehindALink(config, config.parent_path() / "real").c_str(),
                                 4242, 4242),
                           0);
                   }}),
    CaseName<ConfigCase>);

// A folder that all may write but only owners may delete from, such as /tmp, can hold one.
TEST_F(ProgramRun, AConfigurationInAStickyFolderIsUsed) {
    const fs::path folder = dir_ / "sticky";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    config_ = folder / "sentry.toml";
    WriteConfig(test_support::PasswordConfig("Tiger7"));
    const RunResult run =
        RunProgram(SENTRY_SCENARIO_HELPER, {"login_with", "--config", config_.string()}, dir_,
                   {{"SCENARIO_PASSWORD", "Tiger7"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

// A folder of one's own inside a folder that all may write but only owners may delete
// from is one's own: what it holds is the user's to choose.
TEST_F(ProgramRun, AConfigurationInAFolderOfOnesOwnInAStickyFolderIsUsed) {
    const fs::path sticky = dir_ / "sticky";
    fs::create_directories(sticky / "mine");
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(sticky / "mine", fs::perms::owner_all);
    config_ = sticky / "mine" / "sentry.toml";
    WriteConfig(test_support::PasswordConfig("Tiger7"));
    const RunResult run =
        RunProgram(SENTRY_SCENARIO_HELPER, {"login_with", "--config", config_.string()}, dir_,
                   {{"SCENARIO_PASSWORD", "Tiger7"}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
}

// Whoever may rename or replace what a folder on the way to the file holds can choose the
// file: every folder from the file up to "/", as the path is given and as its links lead,
// must be the user's or root's, and so must every link on the way.
constexpr uid_t kOtherUser = 4242;

// Gives path (not the file a link leads to) to the other user.
void GiveAway(const fs::path &path) {
    ASSERT_EQ(lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
}

// The user's private configuration at path, making its folders first.
fs::path PrivateConfig(const fs::path &path) {
    test_support::WritePrivateFile(path, kGood);
    return path;
}

struct WayCase {
    const char *name;
    // Lays out folders, links and the user's private configuration in dir, some of them
    // the other user's; the path to give with --config, and in *culprit what the line
    // must name.
    fs::path (*lay)(const fs::path &dir, fs::path *culprit);
    const char *what;  // the kind of the culprit, as the line names it
    const char *fix;
};

void PrintTo(const WayCase &tested, std::ostream *out) { *out << tested.name; }

class UntrustedWay : public ProgramRun, public testing::WithParamInterface<WayCase> {};

TEST_P(UntrustedWay, IsRefusedNamingWhoCouldChooseTheFileAndTheFix) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give folders and links to another user";
    fs::path culprit;
    const fs::path config = GetParam().lay(dir_, &culprit);
    const RunResult run = RunProgram(SENTRY_PROGRAM, {"--config", config.string()}, dir_);
    ExpectRefusedStart(run, {config.string() + ": " + GetParam().what + " " + culprit.string() +
                                 " is owned by user " + std::to_string(kOtherUser) + ", ",
                             GetParam().fix});
}

constexpr char kFolder[] = "its folder";
constexpr char kOwnFolder[] = "(use a folder of your own)";

const WayCase kWayCases[] = {
    {"AFolderOfAnotherUser",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "theirs";
         const fs::path config = PrivateConfig(*culprit / "sentry.toml");
         GiveAway(*culprit);
         return config;
     },
     kFolder, kOwnFolder},
    {"AFolderOfAnotherUserTwoLevelsUp",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "theirs";
         const fs::path config = PrivateConfig(*culprit / "mine" / "sentry.toml");
         fs::permissions(config.parent_path(), fs::perms::owner_all);
         GiveAway(*culprit);
         return config;
     },
     kFolder, kOwnFolder},
    {"AFolderOfAnotherUserInAStickyFolder",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "sticky" / "theirs";
         const fs::path config = PrivateConfig(*culprit / "sentry.toml");
         fs::permissions(culprit->parent_path(), fs::perms::all | fs::perms::sticky_bit);
         GiveAway(*culprit);
         return config;
     },
     kFolder, kOwnFolder},
    // The path as given is the user's; the file it leads to is not in a folder of theirs.
    {"ALinkIntoAFolderOfAnotherUser",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "theirs";
         const fs::path config = dir / "given.toml";
         fs::create_symlink(PrivateConfig(*culprit / "sentry.toml"), config);
         GiveAway(*culprit);
         return config;
     },
     kFolder, kOwnFolder},
    // Neither the path as given nor the file reached passes through their folder: a link
    // on the way does, and they may replace it.
    {"ALinkThroughALinkInAFolderOfAnotherUser",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "theirs";
         const fs::path config = dir / "given.toml";
         PrivateConfig(dir / "mine" / "sentry.toml");
         fs::create_directories(*culprit);
         fs::create_directory_symlink(dir / "mine", *culprit / "hop");
         fs::create_symlink("theirs/hop/sentry.toml", config);
         GiveAway(*culprit);
         return config;
     },
     kFolder, kOwnFolder},
    // A sticky folder keeps each entry to its owner: theirs, for this link. The folder is
    // its group's to write, not everyone's, which the kernel's protected_symlinks would guard.
    {"ALinkOfAnotherUserInAStickyFolder",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "sticky" / "sentry.toml";
         fs::create_directories(culprit->parent_path());
         fs::permissions(culprit->parent_path(),
                         fs::perms::owner_all | fs::perms::group_all | fs::perms::sticky_bit);
         fs::create_symlink(PrivateConfig(dir / "mine" / "sentry.toml"), *culprit);
         GiveAway(*culprit);
         return *culprit;
     },
     "the link", "(use a link of your own)"},
    // The attack itself: the owner of the folder swaps the user's file for a link to the
    // shipped configuration, whose password is public.
    {"TheFileSwappedByTheOwnerOfItsFolder",
     [](const fs::path &dir, fs::path *culprit) {
         *culprit = dir / "theirs";
         const fs::path config = PrivateConfig(*culprit / "sentry.toml");
         const fs::path shipped = fs::path(SENTRY_PROGRAM).parent_path() / "sentry.toml";
         fs::permissions(dir,
                         fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         GiveAway(*culprit);
         const RunResult swap =
             test_support::Run({"setpriv", "--reuid=" + std::to_string(kOtherUser),
                                "--regid=" + std::to_string(kOtherUser), "--clear-groups", "ln",
                                "-sf", shipped.string(), config.string()});
         EXPECT_EQ(swap.status, 0) << swap.err;
         EXPECT_EQ(fs::read_symlink(config), shipped);
         return config;
     },
     kFolder, kOwnFolder},
};

INSTANTIATE_TEST_SUITE_P(Ways, UntrustedWay, testing::ValuesIn(kWayCases), CaseName<WayCase>);

// A user's file that others may read is used, with one line saying how to close it.
TEST_F(ProgramRun, AUserConfigurationOthersMayReadIsUsedWithOneLine) {
    const fs::path xdgConfig = dir_ / "xdg" / "sentry" / "sentry.toml";
    WriteFile(xdgConfig, test_support::PasswordConfig("Tiger7"));
    fs::permissions(xdgConfig,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    fs::permissions(config_, fs::perms::group_read, fs::perm_options::add);
    for (const auto &[args, file] :
         {std::pair{std::vector<std::string>{"login_with", "--config", config_.string()}, config_},
          std::pair{std::vector<std::string>{"login_with"}, xdgConfig}}) {
        const RunResult run = RunProgram(
            SENTRY_SCENARIO_HELPER, args, dir_,
            {{"SCENARIO_PASSWORD", "Tiger7"}, {"XDG_CONFIG_HOME", (dir_ / "xdg").string()}});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "sentry: " + file.string() +
                               ": group or others may read it (chmod go-r " + file.string() +
                               ")\n");
    }
}

// The program hands a window over to its window program, which reads the configuration
// again: the notice still comes once, before the window program's own failure.
TEST_F(ProgramRun, TheShippedConfigurationsNoticeComesOnceAcrossTheHandover) {
    const RunResult run =
        RunProgram(SENTRY_PROGRAM, {"--frontend", "desktop"}, dir_, {{"DISPLAY", ":9999"}});
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(Lines(run.err), 2) << run.err;
    EXPECT_THAT(run.err, StartsWith("sentry: "));
    EXPECT_THAT(run.err, HasSubstr(" holds the shipped password, which is public"));
    EXPECT_THAT(run.err, HasSubstr("\nsentry: the desktop user interface cannot start"));
}

struct NoDisplayCase {
    const char *name;
    bool emptyDisplay;  // DISPLAY set to "", else unset
};

void PrintTo(const NoDisplayCase &tested, std::ostream *out) { *out << tested.name; }

class NoDisplay : public ProgramRun, public testing::WithParamInterface<NoDisplayCase> {};

// The window asked for without a display: the line says what is missing rather than naming
// a display ''.
TEST_P(NoDisplay, TheDesktopSaysDisplayIsNotSet) {
    if (!fs::exists(std::string(SENTRY_PROGRAM) + "-desktop"))
        GTEST_SKIP() << "built without the desktop front end";
    test_support::RunOptions options = test_support::UserOptions(dir_.string(), {});
    options.unset.push_back("WAYLAND_DISPLAY");
    if (GetParam().emptyDisplay)
        options.env["DISPLAY"] = "";
    else
        options.unset.push_back("DISPLAY");
    const RunResult run = test_support::Run(
        {SENTRY_PROGRAM, "--frontend", "desktop", "--config", config_.string()}, options);
    EXPECT_EQ(run.status, 255) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "sentry: the desktop user interface cannot start: no display: DISPLAY is not set\n");
}

const NoDisplayCase kNoDisplayCases[] = {
    {"Unset", false},
    {"Empty", true},
};

INSTANTIATE_TEST_SUITE_P(Display, NoDisplay, testing::ValuesIn(kNoDisplayCases),
                         CaseName<NoDisplayCase>);

// A link left dangling where the user's file belongs must not hand over to the shipped
// configuration, whose password is public.
TEST_F(ProgramRun, ADanglingLinkAtTheUsersPlaceIsRefused) {
    const fs::path xdgConfig = dir_ / "xdg" / "sentry" / "sentry.toml";
    fs::create_directories(xdgConfig.parent_path());
    fs::create_symlink(dir_ / "gone.toml", xdgConfig);
    const RunResult run = RunProgram(SENTRY_PROGRAM, {"--frontend", "terminal"}, dir_,
                                     {{"XDG_CONFIG_HOME", (dir_ / "xdg").string()}});
    ExpectRefusedStart(run, {xdgConfig.string() + ": is a symbolic link to " +
                             (dir_ / "gone.toml").string() + ", which does not exist"});
}

TEST_F(ProgramRun, AConfigurationOf100MBIsRefused) {
    WriteSparseFile(config_, 100LL * 1024 * 1024);
    fs::permissions(config_, fs::perms::owner_read | fs::perms::owner_write);
    const RunResult run = RunProgram(SENTRY_PROGRAM, {"--config", config_.string()}, dir_);
    ExpectRefusedStart(run, {config_.string() + ": is larger than 64 KiB"});
}

TEST_F(ProgramRun, AConfigurationThatIsAFifoIsRefusedWithoutWaiting) {
    fs::remove(config_);
    ASSERT_EQ(mkfifo(config_.c_str(), 0600), 0);
    const RunResult run = RunProgram(SENTRY_PROGRAM, {"--config", config_.string()}, dir_);
    ExpectRefusedStart(run, {config_.string() + ": is not a regular file"});
}

TEST_F(ProgramRun, AConfigurationThatIsADeviceIsRefused) {
    const RunResult run = RunProgram(SENTRY_PROGRAM, {"--config", "/dev/zero"}, dir_);
    ExpectRefusedStart(run, {"/dev/zero: is not a regular file"});
}

TEST_F(ProgramRun, AConfigurationInALoopOfLinksIsRefused) {
    fs::remove(config_);
    fs::create_symlink(dir_ / "other.toml", config_);
    fs::create_symlink(config_, dir_ / "other.toml");
    const RunResult run = RunProgram(SENTRY_PROGRAM, {"--config", config_.string()}, dir_);
    ExpectRefusedStart(run,
                       {config_.string() + ": cannot be read: Too many levels of symbolic links"});
}

// A line end in the file's name cannot make a second line, nor can a C1 control or a
// byte that is not UTF-8 reach the terminal.
TEST_F(ProgramRun, AFileNameWithALineEndStaysOnOneLine) {
    const RunResult run =
        RunProgram(SENTRY_PROGRAM, {"--config", (dir_ / "two\nlines.toml").string()}, dir_);
    ExpectRefusedStart(run, {"two\\x0alines.toml: cannot be read"});
    const RunResult c1 = RunProgram(SENTRY_PROGRAM,
                                    {"--config", (dir_ / "a\xC2\x9B"
                                                         "2J\xFF.toml")
                                                     .string()},
                                    dir_);
    ExpectRefusedStart(c1, {"a\\xc2\\x9b2J\\xff.toml: cannot be read"});
}

// ---------------------------------------------------------------------------
// [SECTION] What the configuration may hold: every spelling of a good password works
// ---------------------------------------------------------------------------

struct SpellingCase {
    const char *name;
    std::string content;
    const char *password;  // what the user types to log in
};

void PrintTo(const SpellingCase &tested, std::ostream *out) { *out << tested.name; }

class GoodConfig : public ProgramRun, public testing::WithParamInterface<SpellingCase> {};

// Each spelling is of a password in the clear, which the program reads as files written
// before hashes hold it, with the one line that says so.
TEST_P(GoodConfig, GivesThePasswordItSpells) {
    WriteConfig(GetParam().content);
    const RunResult run =
        RunProgram(SENTRY_SCENARIO_HELPER, {"login_with", "--config", config_.string()}, dir_,
                   {{"SCENARIO_PASSWORD", GetParam().password}});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Lines(run.err), 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr(": InitialPassword is stored in the clear: replace it with its "
                                   "hash (sentry --set-password)\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, GoodConfig,
    testing::Values(
        SpellingCase{"Literal", "InitialPassword = 'Ti\\ger7'\n", "Ti\\ger7"},
        SpellingCase{"Escapes", "InitialPassword = \"\\u0054iger\\U00000037 \\\"q\\\\\"\n",
                     "Tiger7 \"q\\"},
        SpellingCase{"QuotedKey", "\"InitialPassword\" = \"Tiger7\"\n", "Tiger7"},
        SpellingCase{"ByteOrderMark", "\xEF\xBB\xBFInitialPassword = \"Tiger7\"\n", "Tiger7"},
        SpellingCase{"WindowsLineEnds", "# x\r\nInitialPassword = \"Tiger7\"\r\n", "Tiger7"},
        SpellingCase{"CommentsAndMore",
                     "# \xC3\xA9 \xE3\x81\x82\nname = \"\xC3\xA9\"\nInitialPassword = \"Tiger7\" # "
                     "\xC3\xA9\n[x]\ny = [\"\xE3\x81\x82\"]\n",
                     "Tiger7"},
        SpellingCase{"FortyNineThroughEscapes",
                     "InitialPassword = \"" + std::string(24, 'a') + EscapedBs(25) + "\"\n",
                     "aaaaaaaaaaaaaaaaaaaaaaaabbbbbbbbbbbbbbbbbbbbbbbbb"}),
    CaseName<SpellingCase>);

// ---------------------------------------------------------------------------
// [SECTION] The command line
// ---------------------------------------------------------------------------

struct OptionCase {
    const char *name;
    std::vector<std::string> args;
    const char *error;  // the first line
};

void PrintTo(const OptionCase &tested, std::ostream *out) { *out << tested.name; }

class BadOption : public ProgramRun, public testing::WithParamInterface<OptionCase> {};

// A mistake on the command line: status 2, the error line and the usage, nothing else.
TEST_P(BadOption, EndsWithTwoPrintingTheErrorAndTheUsage) {
    const RunResult run = RunProgram(SENTRY_PROGRAM, GetParam().args, dir_);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    // The line, then the usage's three lines.
    EXPECT_EQ(Lines(run.err), 4) << run.err;
    EXPECT_THAT(run.err, StartsWith(std::string(GetParam().error) + "\nUsage: sentry "));
    EXPECT_FALSE(HoldsControlCharacter(run.err)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, BadOption,
    testing::Values(
        OptionCase{"FrontEndEmpty",
                   {"--frontend="},
                   "sentry: unknown front end '' (auto, terminal or desktop)"},
        OptionCase{"FrontEndInCapitals",
                   {"--frontend=Terminal"},
                   "sentry: unknown front end 'Terminal' (auto, terminal or desktop)"},
        OptionCase{"TwoFrontEnds",
                   {"--frontend", "terminal,desktop"},
                   "sentry: unknown front end 'terminal,desktop' (auto, terminal or desktop)"},
        OptionCase{"HelpWithAValue", {"--help=yes"}, "sentry: unknown option '--help=yes'"},
        OptionCase{"VersionWithAValue", {"--version=2"}, "sentry: unknown option '--version=2'"},
        OptionCase{"LoneDash", {"-"}, "sentry: unknown option '-'"},
        OptionCase{"DoubleDash", {"--"}, "sentry: unknown option '--'"},
        OptionCase{"ConfigWithEqualsOnly",
                   {"--config", "a", "--config="},
                   "sentry: option '--config' needs a file name"},
        OptionCase{
            "EscapeInAnOption", {"--bo\x1b[2Jgus"}, "sentry: unknown option '--bo\\x1b[2Jgus'"},
        OptionCase{
            "LineEndInAnArgument", {"file\nname"}, "sentry: unexpected argument 'file\\x0aname'"},
        OptionCase{"C1ControlInAnOption",
                   {"--bo\xC2\x9B"
                    "2Jgus"},
                   "sentry: unknown option '--bo\\xc2\\x9b2Jgus'"},
        OptionCase{"BytesNotUtf8InAnArgument",
                   {"a\xFF\x9B"
                    "b\xC3"},
                   "sentry: unexpected argument 'a\\xff\\x9bb\\xc3'"},
        OptionCase{"OverlongSlashInAnArgument",
                   {"a\xC0\xAF"
                    "b"},
                   "sentry: unexpected argument 'a\\xc0\\xafb'"},
        OptionCase{"HangulArgumentStaysReadable",
                   {"\xEC\x95\x94\xED\x98\xB8"},
                   "sentry: unexpected argument '\xEC\x95\x94\xED\x98\xB8'"},
        OptionCase{"MistakeAfterAGoodOption",
                   {"--frontend", "terminal", "--frontend", "x"},
                   "sentry: unknown front end 'x' (auto, terminal or desktop)"}),
    CaseName<OptionCase>);

}  // namespace
