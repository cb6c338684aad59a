// Locales that a test needs and the machine may lack (ko_KR.UTF-8, EUC-KR ones), built
// with localedef from the locales package's sources into one scratch folder for the whole
// test program, which LOCPATH then names for the program and the children it starts.
#pragma once

#include <string>

namespace test_support {

// A locale to build: its name, its character map and its source ("ko_KR").
struct LocaleSource {
    const char *name;
    const char *charmap;
    const char *source;
};

// The Korean UTF-8 locale, in which the programs speak Korean.
inline constexpr LocaleSource kKoreanUtf8 = {"ko_KR.UTF-8", "UTF-8", "ko_KR"};

// Builds the locale (once per test program) and sets LOCPATH to the folder of the
// locales built; false, with localedef's words in *error, when it cannot.
bool BuildLocale(const LocaleSource &locale, std::string *error);

}  // namespace test_support
