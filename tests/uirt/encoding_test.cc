// Conversions between code page 949 and UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "encoding.h"
#include "userint.h"

namespace {

// Checks the two strict conversions, which return 0 or UIE_ENCODING and write through a pointer,
// and the display conversion, which returns its text directly and puts U+FFFD in place of a byte
// it cannot convert.
TEST(Encoding, KoreanMessagesSurviveTheRoundTrip) {
    const char *messages[] = {
        "패스워드가 일치 하지 않습니다.",
        "패스워드가 일치 합니다.",
        "새 패스워드가 일치 하지 않습니다.",
        "패스워드를 입력 하십시오",
        "패스워드가 변경되었습니다.",
        "error",
        "Login",
    };
    for (const char *utf8 : messages) {
        std::string cp949, back;
        ASSERT_EQ(uirt::Utf8ToCp949(utf8, &cp949), 0) << utf8;
        ASSERT_EQ(uirt::Cp949ToUtf8(cp949, &back), 0) << utf8;
        EXPECT_EQ(back, utf8);
        // ASCII takes one byte in both encodings, so only the messages starting with Hangul have
        // to shrink.
        if (static_cast<unsigned char>(utf8[0]) >= 0x80) {
            EXPECT_LT(cp949.size(), std::string(utf8).size())
                << "Hangul takes two bytes, not three";
        }
        EXPECT_EQ(uirt::Cp949ToUtf8ForDisplay(cp949), utf8);
    }
    std::string cp949;
    ASSERT_EQ(uirt::Utf8ToCp949("패", &cp949), 0);
    EXPECT_EQ(cp949, "\xC6\xD0");
}

TEST(Encoding, InvalidBytesAreRefusedOrShownAsOnePlaceholderEach) {
    std::string out = "kept";
    // The valid 'a' before the bad byte must not reach the output either: a failed conversion
    // leaves it untouched.
    EXPECT_EQ(uirt::Cp949ToUtf8("a\xFF", &out), UIE_ENCODING);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(uirt::Utf8ToCp949("\xF0\x9F\x98\x80", &out), UIE_ENCODING);
    const std::string mask(3, '\xFF');  // a byte that never starts a character there
    // The literal is split before "b" because a hex escape takes in every hex digit that follows,
    // and b is one.
    EXPECT_EQ(uirt::Cp949ToUtf8ForDisplay("a" + mask + "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                                                             "b");
    // The valid pair is read as one character, so only the byte after it is replaced.
    EXPECT_EQ(uirt::Cp949ToUtf8ForDisplay("\xC6\xD0\xFF"), "패\xEF\xBF\xBD");
}

}  // namespace
