// What the scenario helper and the tests that start it agree on.
#pragma once

#include <iconv.h>

#include <string>

namespace scenario {

// The password the tests put in the configuration unless a scenario says otherwise.
inline constexpr char kPassword[] = "Tiger7";
// A password of the greatest length the program accepts (49 bytes).
inline constexpr char kLongPassword[] = "Aa0-Bb1-Cc2-Dd3-Ee4-Ff5-Gg6-Hh7-Ii8-Jj9-Kk*-Ll+-M";
static_assert(sizeof kLongPassword == 50);

// Environment variable naming the password a "login_with" scenario expects.
inline constexpr char kExpectedPasswordVariable[] = "SCENARIO_PASSWORD";
// Environment variable naming the password that the configuration of the run sets, by its
// hash or in the clear: the password in force while PWord holds none yet.
inline constexpr char kConfiguredPasswordVariable[] = "SCENARIO_CONFIGURED_PASSWORD";

// Exit status of the helper when one of its checks failed (it prints them on stdout).
inline constexpr int kCheckFailed = 100;

// The answers of the program, as a user reads them (UTF-8).
inline constexpr char kTitleError[] = "error";
inline constexpr char kTitleLogin[] = "Login";
inline constexpr char kMessageMismatch[] = "패스워드가 일치 하지 않습니다.";
inline constexpr char kMessageMatch[] = "패스워드가 일치 합니다.";
inline constexpr char kMessageNewMismatch[] = "새 패스워드가 일치 하지 않습니다.";
inline constexpr char kMessageEnterPassword[] = "패스워드를 입력 하십시오";
inline constexpr char kMessageChanged[] = "패스워드가 변경되었습니다.";
// The mark beside the repeat field: the new entries agree, or differ.
inline constexpr char kMarkMatch[] = "일치";
inline constexpr char kMarkMismatch[] = "불일치";
// Shown after the seconds of a pause left.
inline constexpr char kNoticeWait[] = "초 동안 기다려 주십시오.";

// Decodes code page 949 bytes into UTF-8; false when they are not valid there.
inline bool DecodeCp949(const std::string &cp949, std::string *utf8) {
    iconv_t converter = iconv_open("UTF-8", "CP949");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = cp949;
    std::string out(in.size() * 3 + 1, '\0');
    char *inPtr = in.data();
    char *outPtr = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    size_t done = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    *utf8 = out;
    return done != static_cast<size_t>(-1);
}

}  // namespace scenario
