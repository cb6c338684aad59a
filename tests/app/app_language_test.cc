// The sentry program in the user's language: its help, its command-line mistakes, the
// configuration's error lines and notices and the password prompt, in English in the C
// locale and in Korean in Korean ones, in the locale's character set. The Korean locales
// are built with localedef (locales.h).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "locales.h"
#include "process.h"
#include "pseudo_terminal.h"
#include "scenario.h"
#include "scratch_test.h"

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::StartsWith;

using test_support::RunResult;

const test_support::LocaleSource kKoreanEucKr = {"ko_KR.EUC-KR", "EUC-KR", "ko_KR"};

// Builds the Korean locales once for all tests.
class KoreanLocales : public testing::Environment {
  public:
    void SetUp() override {
        for (const test_support::LocaleSource &locale : {test_support::kKoreanUtf8, kKoreanEucKr}) {
            std::string error;
            ASSERT_TRUE(test_support::BuildLocale(locale, &error)) << error;
        }
    }
};
testing::Environment *const kLocalesBuilt = testing::AddGlobalTestEnvironment(new KoreanLocales);

class SentryLanguage : public test_support::ScratchTest {
  protected:
    SentryLanguage() : ScratchTest("sentry-language") {}

    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_directories(dir_ / "home");
        config_ = (dir_ / "sentry.toml").string();
    }

    // The options of sentry run in locale from a script, HOME in the test's folder.
    test_support::RunOptions InLocale(const std::string &locale) const {
        test_support::RunOptions options =
            test_support::UserOptions((dir_ / "home").string(), {{"LC_ALL", locale}});
        // The language list would come before the locale.
        options.unset.push_back("LANGUAGE");
        return options;
    }

    RunResult Sentry(const std::string &locale, std::vector<std::string> args) const {
        args.insert(args.begin(), SENTRY_EXECUTABLE);
        return test_support::Run(args, InLocale(locale));
    }

    std::string config_;
};

struct LanguageCase {
    const char *locale;
    const char *usage;     // the usage's first line
    const char *exitText;  // the start of the help's last paragraph
    const char *mistake;   // the line that --bogus gets
};

// The usage line keeps its option names in every language.
const LanguageCase kLanguages[] = {
    {"C.UTF-8",
     "Usage: sentry [--config FILE] [--frontend auto|terminal|desktop] [-h|--help] [-V|--version]",
     "\n\nExit status: 0 done;", "sentry: unknown option '--bogus'"},
    {"ko_KR.UTF-8",
     "사용법: sentry [--config 파일] [--frontend auto|terminal|desktop] [-h|--help] [-V|--version]",
     "\n\n종료 상태: 0 완료;", "sentry: 알 수 없는 옵션 '--bogus'입니다"},
};

TEST_F(SentryLanguage, SaysTheHelpAndACommandLineMistakeInTheUsersLanguage) {
    for (const LanguageCase &language : kLanguages) {
        SCOPED_TRACE(language.locale);
        RunResult help = Sentry(language.locale, {"--help"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_THAT(help.out, StartsWith(language.usage + std::string("\n")));
        EXPECT_THAT(help.out, HasSubstr(language.exitText));
        EXPECT_EQ(help.err, "");
        RunResult mistake = Sentry(language.locale, {"--bogus"});
        EXPECT_EQ(mistake.status, 2);
        EXPECT_EQ(mistake.out, "");
        EXPECT_THAT(mistake.err,
                    StartsWith(language.mistake + ("\n" + std::string(language.usage))));
    }
}

// The place stays file:line:column before the Korean sentence.
TEST_F(SentryLanguage, SaysAConfigurationErrorInKoreanAtItsPlace) {
    test_support::WritePrivateFile(config_, "InitialPasswordHash = 5\n");
    RunResult run = Sentry("ko_KR.UTF-8", {"--config", config_});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "sentry: " + config_ +
                  ":1:23: InitialPasswordHash 값이 텍스트가 아닙니다(찾은 형식: integer)\n");
}

// In an EUC-KR locale the line arrives in EUC-KR, the system's reason in it too.
TEST_F(SentryLanguage, WritesTheErrorLineInTheLocalesCharacterSet) {
    test_support::WritePrivateFile(config_, "InitialPasswordHash = 5\n");
    RunResult wrong = Sentry(kKoreanEucKr.name, {"--config", config_});
    EXPECT_EQ(wrong.status, 255);
    std::string decoded;
    EXPECT_TRUE(scenario::DecodeCp949(wrong.err, &decoded)) << wrong.err;
    EXPECT_EQ(decoded,
              "sentry: " + config_ +
                  ":1:23: InitialPasswordHash 값이 텍스트가 아닙니다(찾은 형식: integer)\n");

    const std::string missing = (dir_ / "missing.toml").string();
    RunResult unread = Sentry(kKoreanEucKr.name, {"--config", missing});
    EXPECT_EQ(unread.status, 255);
    EXPECT_TRUE(scenario::DecodeCp949(unread.err, &decoded)) << unread.err;
    EXPECT_THAT(decoded, StartsWith("sentry: " + missing + ": 읽을 수 없습니다: "));
    EXPECT_THAT(unread.err, testing::Not(HasSubstr("\\x"))) << "a reason not in the locale's set";
}

// The notices of a configuration in use, before the front end's failure.
TEST_F(SentryLanguage, SaysTheConfigurationsNoticesInKorean) {
    const fs::path shipped = fs::path(SENTRY_EXECUTABLE).parent_path() / "sentry.toml";
    const std::string usersFile = (dir_ / "home" / ".config" / "sentry" / "sentry.toml").string();
    test_support::WritePrivateFile(config_, test_support::ClearPasswordConfig("kq"));
    fs::permissions(config_, fs::perms::others_read, fs::perm_options::add);
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string notices;
    } cases[] = {
        {"the shipped configuration",
         {},
         "sentry: " + shipped.string() +
             "에 공개된 기본 패스워드가 들어 있습니다: sentry --set-password로 자신의 패스워드를 "
             "설정하십시오(" +
             usersFile + "에 씁니다)\n"},
        {"a password in the clear that others may read",
         {"--config", config_},
         "sentry: " + config_ +
             ":1:19: InitialPassword 값이 평문으로 저장되어 있습니다: 해시로 바꾸십시오(sentry "
             "--set-password)\nsentry: " +
             config_ + ": 그룹이나 다른 사용자가 이 파일을 읽을 수 있습니다(chmod go-r " + config_ +
             ")\n"},
    };
    for (const auto &tested : cases) {
        SCOPED_TRACE(tested.name);
        std::vector<std::string> args = tested.args;
        args.insert(args.end(), {"--frontend", "terminal"});
        RunResult run = Sentry("ko_KR.UTF-8", args);
        EXPECT_EQ(run.status, 255);
        EXPECT_THAT(run.err, StartsWith(tested.notices + "sentry: 터미널 사용자 인터페이스를 "
                                                         "시작할 수 없습니다"));
    }
}

// On a terminal the prompts and the answer are Korean.
TEST_F(SentryLanguage, PromptsForThePasswordInKoreanOnATerminal) {
    test_support::Pty terminal;
    ASSERT_TRUE(terminal.ok());
    ASSERT_TRUE(terminal.Start({SENTRY_EXECUTABLE, "--set-password", "--config", config_},
                               InLocale("ko_KR.UTF-8")));
    ASSERT_TRUE(terminal.WaitFor(0, "새 패스워드: ")) << terminal.OutputSince(0);
    size_t mark = terminal.Mark();
    terminal.Send("Seoul-1\r");
    ASSERT_TRUE(terminal.WaitFor(mark, "새 패스워드 확인: ")) << terminal.OutputSince(mark);
    mark = terminal.Mark();
    terminal.Send("Seoul-1\r");
    EXPECT_TRUE(terminal.WaitFor(mark, "패스워드를 " + config_ +
                                           "에 설정했습니다. Sentry는 다음 시작부터 이 "
                                           "패스워드를 묻습니다."))
        << terminal.OutputSince(mark);
    EXPECT_EQ(test_support::ShellStatus(terminal.WaitForEnd()), 0);
}

}  // namespace
