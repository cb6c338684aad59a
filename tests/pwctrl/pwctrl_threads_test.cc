// Password controls used from two threads: attributes set and read from a second
// thread while the user-interface thread types, and a removal that waits for a holder.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "pwctrl_test_support.h"
#include "wait.h"

namespace pwctrl_test {
namespace {

// The record's invariants, read under its lock: the maximum within 0 to 255, the
// password no longer than it and terminated inside its 256 bytes, a mask set.
::testing::AssertionResult RecordConsistent(PasswordCtrlData *record) {
    if (GetThreadLock(record->lockHandle) != 0) {
        return ::testing::AssertionFailure() << "record lock not taken";
    }
    const int max = record->maxPasswordLength;
    const size_t length = strnlen(record->password, sizeof record->password);
    const bool ok = max >= 0 && max <= 255 && record->password[max] == '\0' &&
                    length <= static_cast<size_t>(max) && record->maskCharacter != '\0';
    const char mask = record->maskCharacter;
    ReleaseThreadLock(record->lockHandle);
    if (ok) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "maximum " << max << ", password length " << length
                                         << ", mask " << static_cast<int>(mask);
}

// The field against the password, both read while the record's lock keeps sets out.
int FieldLag(int panel, int control, PasswordCtrlData *record) {
    GetThreadLock(record->lockHandle);
    const int fieldLength = static_cast<int>(uirt::test::Text(panel, control).size());
    const int passwordLength = static_cast<int>(strnlen(record->password, sizeof record->password));
    ReleaseThreadLock(record->lockHandle);
    return fieldLength - passwordLength;
}

using PasswordCtrlThreadsTest = PasswordCtrlFixture;

TEST_F(PasswordCtrlThreadsTest, AttributesFromAnotherThreadWhileTheUserTypes) {
    Convert();
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    PasswordCtrlData *record = RecordOf(panel, field);
    ASSERT_NE(record, nullptr);

    std::atomic<bool> typingDone{false};
    std::atomic<int> setterCalls{0};
    std::atomic<int> setterFailures{0};
    std::thread setter([&] {
        static const int maxima[] = {255, 5, 0, 12, 300, -3, 40};
        static const int masks[] = {'*', '#', 0, 0xE9, 'o'};
        for (int i = 0; !typingDone.load() || i < 50; ++i) {
            int failures = 0;
            switch (i % 6) {
            case 0:
                failures += PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH,
                                                      maxima[(i / 6) % 7]) != 0;
                break;
            case 1:
            case 4: {
                const std::string text(static_cast<size_t>(i % 23),
                                       static_cast<char>('a' + i % 26));
                failures +=
                    PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, text.c_str()) != 0;
                break;
            }
            case 2:
                failures += PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER,
                                                      masks[(i / 6) % 5]) != 0;
                break;
            case 3: {
                char text[256];
                memset(text, 'X', sizeof text);
                failures += PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_VALUE, text) != 0;
                failures += memchr(text, '\0', sizeof text) == nullptr;
                break;
            }
            default: {
                int max = -1;
                char mask = 0;
                failures +=
                    PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, &max) != 0;
                failures += max < 0 || max > 255;
                failures +=
                    PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, &mask) != 0;
                failures += mask == 0;
                break;
            }
            }
            failures += !RecordConsistent(record);
            setterFailures.fetch_add(failures);
            setterCalls.fetch_add(1);
        }
    });

    while (setterCalls.load() == 0) {
        std::this_thread::yield();
    }
    static const int keys[] = {'a',
                               'b',
                               VAL_BACKSPACE_VKEY,
                               'c',
                               'D' | VAL_SHIFT_MODIFIER,
                               VAL_BACKSPACE_VKEY,
                               '7',
                               VAL_END_VKEY,
                               'e'};
    int worstLag = 0;
    for (int k = 0; k < 3000; ++k) {
        uirt::test::PressKey(panel, field, keys[k % 9]);
        ASSERT_TRUE(RecordConsistent(record)) << "after key " << k;
        worstLag = std::max(worstLag, std::abs(FieldLag(panel, field, record)));
    }
    typingDone.store(true);
    setter.join();

    EXPECT_EQ(setterFailures.load(), 0);
    EXPECT_LE(worstLag, 1) << "the field may be one mask off until its next redraw, no more";
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MASK_CHARACTER, '#'), 0);
    EXPECT_EQ(uirt::test::Text(panel, field), std::string(HiddenText(panel, field).size(), '#'));
    uirt::test::TypeText(panel, field, "zz");
    ExpectMasked(HiddenText(panel, field), '#');
}

// A removal waits for the thread that holds the record's lock; until then every entry
// point refuses the record, and a second removal does nothing.
TEST_F(PasswordCtrlThreadsTest, RemovalWaitsForTheHolderAndRefusesMeanwhile) {
    ASSERT_EQ(SetCtrlVal(panel, field, "abc"), 0);
    Convert();
    PasswordCtrlData *record = RecordOf(panel, field);
    ASSERT_NE(record, nullptr);
    const int lockHandle = record->lockHandle;

    std::atomic<bool> held{false};
    std::atomic<bool> checked{false};
    std::thread holder([&] {
        GetThreadLock(lockHandle);
        held.store(true);
        while (!checked.load()) {
            std::this_thread::yield();
        }
        ReleaseThreadLock(lockHandle);
    });
    while (!held.load()) {
        std::this_thread::yield();
    }
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        int lockHeld = 0;
        DetachPasswordCtrlData(record, &lockHeld);
        EXPECT_EQ(lockHeld, 0);
        removed.store(true);
    });
    while (record->valid.load() != 0) {
        std::this_thread::yield();
    }

    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "new"),
              PWCTRL_ERR_RECORD_INVALID);
    EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, 3),
              PWCTRL_ERR_RECORD_INVALID);
    char text[8] = "unset";
    EXPECT_EQ(PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_VALUE, text),
              PWCTRL_ERR_RECORD_INVALID);
    EXPECT_STREQ(text, "unset");
    EXPECT_EQ(PasswordCtrl_RevertToString(panel, field), PWCTRL_ERR_RECORD_INVALID);
    int secondFlag = 0;
    DetachPasswordCtrlData(record, &secondFlag);
    EXPECT_EQ(secondFlag, 0);
    // The handler lets the key pass untouched and takes no lock.
    own = {};
    EXPECT_EQ(uirt::test::PressKey(panel, field, 'x'), 0);
    EXPECT_EQ(own.keysProcessed, std::vector<int>{'x'});
    EXPECT_EQ(uirt::test::Text(panel, field), "***x");
    EXPECT_FALSE(removed.load());
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);

    checked.store(true);
    holder.join();
    remover.join();

    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_FALSE(IsPasswordCtrl(panel, field));
    EXPECT_EQ(GetThreadLock(lockHandle), UIE_INVALID_LOCK);
    EXPECT_EQ(uirt::test::Text(panel, field), "***x");
}

// Runs work on a thread of its own, detached, so that a removal that never ends (a lock
// kept, a lock handed to a new owner) fails FinishesInTime instead of hanging the suite.
template <typename Work>
auto OnAnotherThread(Work work) -> std::future<decltype(work())> {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    std::thread(std::move(task)).detach();
    return result;
}

// Waits for a thread's result, at most ten seconds.
template <typename T>
bool FinishesInTime(std::future<T> &result) {
    return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

// The user types while a second thread keeps reverting the field and converting it back:
// each key meets a live record or a plain field, never a freed one, and no lock is lost.
TEST_F(PasswordCtrlThreadsTest, RevertAndConvertOnAnotherThreadWhileTheUserTypes) {
    Convert();
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    std::atomic<bool> typingDone{false};
    std::atomic<int> rounds{0};
    auto remover = OnAnotherThread([&] {
        int failures = 0;
        for (; !typingDone.load(); rounds.fetch_add(1)) {
            failures += PasswordCtrl_RevertToString(panel, field) != field;
            const int converted = PasswordCtrl_ConvertFromString(panel, field);
            // Converting takes the masks as the initial text: keep it short.
            failures += converted != field;
            if (converted == field) {
                PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "");
            }
        }
        return failures;
    });
    static const int keys[] = {'a', 'b', VAL_BACKSPACE_VKEY, 'c', VAL_END_VKEY, 'd'};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int k = 0;
         (k < 4000 || rounds.load() < 500) && std::chrono::steady_clock::now() < deadline; ++k) {
        uirt::test::PressKey(panel, field, keys[k % 6]);
    }
    typingDone.store(true);
    ASSERT_TRUE(FinishesInTime(remover)) << "a removal or conversion never ended";

    EXPECT_EQ(remover.get(), 0);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "pw"), 0);
    uirt::test::TypeText(panel, field, "xy");
    ExpectMasked("pwxy");
}

// Of two removals at once exactly one removes the record; the other is refused.
TEST_F(PasswordCtrlThreadsTest, TwoThreadsRevertingAtOnceRemoveTheRecordOnce) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Convert();
        std::atomic<int> ready{0};
        auto revert = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            return PasswordCtrl_RevertToString(panel, field);
        };
        auto first = OnAnotherThread(revert);
        auto second = OnAnotherThread(revert);
        ASSERT_TRUE(FinishesInTime(first));
        ASSERT_TRUE(FinishesInTime(second));
        const int results[] = {first.get(), second.get()};

        EXPECT_EQ(std::count(std::begin(results), std::end(results), field), 1);
        for (int result : results) {
            // The loser finds the record being removed, or no password control any more.
            EXPECT_TRUE(result == field || result == PWCTRL_ERR_RECORD_INVALID ||
                        result == PWCTRL_ERR_NOT_PASSWORD_CTRL)
                << result;
        }
        EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
        EXPECT_FALSE(IsPasswordCtrl(panel, field));
    }
}

// A revert on another thread begins while a conversion still holds the new record's lock:
// the conversion fails, gives its lock back, and the revert completes.
std::future<int> racingRevert;

void RevertFromAnotherThreadAndWaitForItsStart(int panel, int control) {
    racingRevert =
        OnAnotherThread([panel, control] { return PasswordCtrl_RevertToString(panel, control); });
    // The revert has begun once the record refuses every entry point.
    int maximum = 0;
    test_support::WaitUntil(
        [&] {
            return PasswordCtrl_GetAttribute(panel, control, PWCTRL_ATTR_MAX_LENGTH, &maximum) ==
                   PWCTRL_ERR_RECORD_INVALID;
        },
        std::chrono::seconds(10), test_support::kYield);
}

TEST_F(PasswordCtrlThreadsTest, AConversionRacingARevertGivesBackItsLock) {
    ASSERT_EQ(SetCtrlVal(panel, field, "abc"), 0);
    PasswordCtrlTesting_SetConversionHook(RevertFromAnotherThreadAndWaitForItsStart);
    const int converted = PasswordCtrl_ConvertFromString(panel, field);
    PasswordCtrlTesting_SetConversionHook(nullptr);

    EXPECT_EQ(converted, PWCTRL_ERR_RECORD_INVALID);
    ASSERT_TRUE(FinishesInTime(racingRevert)) << "the revert waits for a lock nobody gives back";
    EXPECT_EQ(racingRevert.get(), field);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_FALSE(IsPasswordCtrl(panel, field));
    EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, field), field);
}

}  // namespace
}  // namespace pwctrl_test
