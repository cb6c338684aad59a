// Secret memory: the pages that hold password records are locked against swapping
// (unless the system refuses, which changes nothing else), left out of core dumps and
// wiped before they go back to the heap. What the kernel reports for the pages is read
// from /proc/self/smaps: "lo" (locked) and "dd" (do not dump) among a mapping's VmFlags.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_map.h"
#include "pwctrl.h"
#include "pwctrl_record.h"
#include "pwctrl_testing.h"
#include "secret_memory.h"
#include "testdriver.h"
#include "toolbox.h"
#include "userint.h"

namespace {

using test_support::MappingFlags;

// The sanitizers take mlock over and do nothing in it (their shadow memory could never be
// locked): there the pages are never locked, and only the plain builds can see a lock.
#ifndef SENTRY_SANITIZER_BUILD
constexpr bool kLockingSeen = true;
#else
constexpr bool kLockingSeen = false;
#endif

bool Locked(const void *address) { return MappingFlags(address).count("lo") != 0; }
bool LeftOutOfDumps(const void *address) { return MappingFlags(address).count("dd") != 0; }

size_t PageSize() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }

// The blocks the release hook saw, with whether each held only zeros.
struct Release {
    const void *block;
    size_t length;
    bool wiped;
};
std::vector<Release> releases;

void RecordRelease(const void *block, size_t length) {
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    bool wiped = true;
    for (size_t i = 0; i < length; ++i)
        wiped = wiped && bytes[i] == 0;
    releases.push_back({block, length, wiped});
}

class SecretMemory : public testing::Test {
  protected:
    void SetUp() override {
        releases.clear();
        SecretMemoryTesting_SetReleaseHook(RecordRelease);
    }
    void TearDown() override {
        SecretMemoryTesting_SetReleaseHook(nullptr);
        SecretMemoryTesting_RefuseLocking(0);
    }
};

TEST_F(SecretMemory, GivesZeroedPageAlignedBlocksThatAreLockedAndLeftOutOfCoreDumps) {
    for (size_t size : {size_t{1}, size_t{300}, PageSize(), PageSize() + 1}) {
        SCOPED_TRACE(size);
        unsigned char *block = static_cast<unsigned char *>(SecretMemory_Allocate(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % PageSize(), 0u);
        for (size_t i = 0; i < size; ++i)
            ASSERT_EQ(block[i], 0) << "byte " << i;
        EXPECT_EQ(Locked(block), kLockingSeen);
        EXPECT_TRUE(LeftOutOfDumps(block));
        EXPECT_EQ(Locked(block + size - 1), kLockingSeen)
            << "the last byte lies in a locked page too";
        SecretMemory_Free(block, size);
    }
}

TEST_F(SecretMemory, WipesEveryByteOfItsPagesBeforeTheyGoBackToTheHeap) {
    char *block = static_cast<char *>(SecretMemory_Allocate(300));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'P', 300);
    SecretMemory_Free(block, 300);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].block, block);
    EXPECT_EQ(releases[0].length, PageSize());
    EXPECT_TRUE(releases[0].wiped);
}

// Root may always lock memory, so the refusal other users meet is made by the hook.
TEST_F(SecretMemory, ARefusedLockIsSilentAndTheMemoryStillServes) {
    SecretMemoryTesting_RefuseLocking(1);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    char *block = static_cast<char *>(SecretMemory_Allocate(64));
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(block, nullptr);
    EXPECT_FALSE(Locked(block));
    EXPECT_TRUE(LeftOutOfDumps(block)) << "a refused lock must not undo the exclusion from dumps";
    std::strcpy(block, "still usable");
    EXPECT_STREQ(block, "still usable");
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    SecretMemory_Free(block, 64);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_TRUE(releases[0].wiped);
}

TEST_F(SecretMemory, ProtectsThePagesOfStaticStorage) {
    alignas(4096) static char storage[50];
    SecretMemory_Protect(storage, sizeof storage);
    EXPECT_EQ(Locked(storage), kLockingSeen);
    EXPECT_TRUE(LeftOutOfDumps(storage));
}

// ---------------------------------------------------------------------------
// [SECTION] Password records, through the password control
// ---------------------------------------------------------------------------

class SecretRecords : public SecretMemory {
  protected:
    void SetUp() override {
        SecretMemory::SetUp();
        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        panel = NewPanel(0, "secret", 0, 0, 200, 300);
        ASSERT_GT(panel, 0);
        field = NewCtrl(panel, CTRL_STRING, "Password", 10, 10);
        ASSERT_GT(field, 0);
    }
    void TearDown() override {
        if (panel > 0)
            DiscardPanel(panel);
        SecretMemory::TearDown();
    }

    PasswordCtrlData *Record() {
        void *data = nullptr;
        EXPECT_EQ(GetChainedCallbackData(panel, field, PWCTRL_CHAIN_NAME, &data), 0);
        return static_cast<PasswordCtrlData *>(data);
    }

    int panel = 0;
    int field = 0;
};

TEST_F(SecretRecords, ARecordLivesInALockedPageLeftOutOfCoreDumpsAndIsWipedWhenDiscarded) {
    ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, field), field);
    ASSERT_EQ(uirt::test::TypeText(panel, field, "Qz7#Wx9!Rk"), 0);
    PasswordCtrlData *record = Record();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->password, "Qz7#Wx9!Rk");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(record) % PageSize(), 0u);
    EXPECT_EQ(Locked(record), kLockingSeen);
    EXPECT_TRUE(LeftOutOfDumps(record));

    ASSERT_EQ(DiscardPanel(panel), 0);
    panel = 0;
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].block, record);
    EXPECT_TRUE(releases[0].wiped);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), 0);
}

TEST_F(SecretRecords, ARevertWipesTheRecordToo) {
    ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, field), field);
    ASSERT_EQ(uirt::test::TypeText(panel, field, "Qz7#Wx9!Rk"), 0);
    ASSERT_EQ(PasswordCtrl_RevertToString(panel, field), field);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_TRUE(releases[0].wiped);
    EXPECT_EQ(uirt::test::Text(panel, field), "**********") << "the field keeps its masks only";
}

TEST_F(SecretRecords, APasswordControlWorksAlikeWhenTheLockIsRefused) {
    SecretMemoryTesting_RefuseLocking(1);
    testing::internal::CaptureStderr();
    ASSERT_EQ(PasswordCtrl_ConvertFromString(panel, field), field);
    ASSERT_EQ(uirt::test::TypeText(panel, field, "abc"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    PasswordCtrlData *record = Record();
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(Locked(record));
    EXPECT_TRUE(LeftOutOfDumps(record));
    char value[256] = {};
    ASSERT_EQ(PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_VALUE, value), 0);
    EXPECT_STREQ(value, "abc");
    EXPECT_EQ(uirt::test::Text(panel, field), "***");
}

// Converts the field, then reports whether the stack below this function's frame, where
// the conversion's frames lay, still holds four bytes in a row of secret. Calls nothing
// while it looks (the sanitizers' checks are calls too), so that no frame covers them.
[[gnu::noinline]] __attribute__((no_sanitize_address)) bool
ConvertThenLookBelow(int panel, int field, const char *secret) {
    const size_t length = std::strlen(secret);
    if (PasswordCtrl_ConvertFromString(panel, field) != field)
        return true;
    const volatile char *top = static_cast<const char *>(__builtin_frame_address(0));
    for (const volatile char *at = top - 4096; at + 4 <= top; ++at) {
        for (size_t i = 0; i + 4 <= length; ++i) {
            if (at[0] == secret[i] && at[1] == secret[i + 1] && at[2] == secret[i + 2] &&
                at[3] == secret[i + 3])
                return true;
        }
    }
    return false;
}

// The conversion reads the field's text, which becomes the password, into a buffer of its own.
TEST_F(SecretRecords, AConversionLeavesNoCopyOfTheFieldsTextOnTheStack) {
    static const char kSecret[] = "Qz7#Wx9!Rk-Lm4%Tp8";
    ASSERT_EQ(SetCtrlVal(panel, field, kSecret), 0);
    EXPECT_FALSE(ConvertThenLookBelow(panel, field, kSecret));
    char value[256] = {};
    ASSERT_EQ(PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_VALUE, value), 0);
    EXPECT_STREQ(value, kSecret) << "the text became the password";
}

// The allocation hook that the password control's tests sweep still refuses records.
TEST_F(SecretRecords, TheAllocationHookStillRefusesARecord) {
    PasswordCtrlTesting_FailAllocation(1);
    EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, field), PWCTRL_ERR_OUT_OF_MEMORY);
    PasswordCtrlTesting_FailAllocation(0);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), 0);
    EXPECT_TRUE(releases.empty()) << "a refused record was never allocated";
    EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, field), field);
}

}  // namespace
