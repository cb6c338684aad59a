// The whole program and its secrets, run once in this process under the headless front
// end: a login with the password from the configuration, a change to a new password,
// the close button. Checked while it runs and after:
//   - no block that the program frees through operator delete holds four bytes in a
//     row of either password, and every block of secret memory is wiped before release;
//   - PWord and the password records lie in locked pages left out of core dumps;
//   - while a box is shown, no secret memory is held but the records and a new password
//     still to become PWord, and no frame of the stack under the box holds a password;
//   - core dumps are off after start-up (plain builds), or left on for LeakSanitizer
//     (sanitizer builds).
#include <execinfo.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "memory_map.h"
#include "pwctrl.h"
#include "pwctrl_record.h"
#include "pwctrl_testing.h"
#include "scratch.h"
#include "sentry.h"
#include "sentry_panel.h"
#include "testdriver.h"
#include "toolbox.h"

namespace {

// Longer than a short-string buffer holds, so that every copy of them is on the heap.
constexpr char kInitialPassword[] = "Qz7#Wx9!Rk-Lm4%Tp8^Ys2&Hv6*Bn";
constexpr char kNewPassword[] = "Vb3$Np5&Jm-Gh1@Kd";

// ---------------------------------------------------------------------------
// [SECTION] Every block freed through operator delete, searched for the passwords
// ---------------------------------------------------------------------------

std::atomic<bool> scanning{false};
std::atomic<int> blocksScanned{0};
std::atomic<int> blocksHoldingAPassword{0};

bool HoldsAPassword(const void *block, size_t size) {
    for (const char *password : {kInitialPassword, kNewPassword}) {
        const size_t length = std::strlen(password);
        for (size_t i = 0; i + 4 <= length; ++i)
            if (memmem(block, size, password + i, 4) != nullptr)
                return true;
    }
    return false;
}

void Scan(void *block) {
    if (block == nullptr || !scanning.load(std::memory_order_relaxed))
        return;
    blocksScanned.fetch_add(1, std::memory_order_relaxed);
    if (!HoldsAPassword(block, malloc_usable_size(block)))
        return;
    // Where it was freed, written without allocating.
    if (blocksHoldingAPassword.fetch_add(1) < 3) {
        static const char kHeader[] = "a freed block holds a password, freed here:\n";
        void *frames[32];
        const int depth = backtrace(frames, 32);
        if (write(2, kHeader, sizeof kHeader - 1) < 0)
            return;
        backtrace_symbols_fd(frames, depth, 2);
    }
}

// Each block starts zeroed: a password found at its release was written there in its life,
// not left by an earlier block (the test's own copies made before the scan among them).
void *Allocate(size_t size) {
    if (void *block = std::malloc(size != 0 ? size : 1)) {
        std::memset(block, 0, malloc_usable_size(block));
        return block;
    }
    throw std::bad_alloc();
}

void Release(void *block) {
    Scan(block);
    std::free(block);
}

// ---------------------------------------------------------------------------
// [SECTION] Secret memory: each block, after its wipe
// ---------------------------------------------------------------------------

std::atomic<int> secretReleases{0};
std::atomic<int> secretReleasesNotWiped{0};

void CheckSecretRelease(const void *block, size_t length) {
    const unsigned char *bytes = static_cast<const unsigned char *>(block);
    secretReleases.fetch_add(1);
    for (size_t i = 0; i < length; ++i) {
        if (bytes[i] != 0) {
            secretReleasesNotWiped.fetch_add(1);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// [SECTION] The run
// ---------------------------------------------------------------------------

using test_support::MappingFlags;

// 1 when the main thread's stack from this function's frame up to its base holds four bytes
// in a row of either password, 0 when not, -1 when the frame lies on no stack that is known: the
// frames of every caller of the code that calls this. Read byte by byte past the sanitizers, which
// guard the spaces between frames (their locals may live elsewhere, but frames stay on the stack).
[[gnu::noinline]] __attribute__((no_sanitize_address)) int StackAboveHoldsAPassword() {
    const uintptr_t frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    uintptr_t base = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        uintptr_t start = 0, end = 0;
        if (line.find("[stack]") != std::string::npos &&
            std::sscanf(line.c_str(), "%lx-%lx", &start, &end) == 2 && frame >= start &&
            frame < end)
            base = end;
    }
    if (base == 0)
        return -1;
    for (const char *password : {kInitialPassword, kNewPassword}) {
        const size_t length = std::strlen(password);
        for (uintptr_t at = frame; at + 4 <= base; ++at) {
            const volatile char *bytes = reinterpret_cast<const volatile char *>(at);
            for (size_t i = 0; i + 4 <= length; ++i) {
                if (bytes[0] == password[i] && bytes[1] == password[i + 1] &&
                    bytes[2] == password[i + 2] && bytes[3] == password[i + 3])
                    return 1;
            }
        }
    }
    return 0;
}

// At each box: the blocks of secret memory alive, and whether a caller's frame holds a password.
struct AtBox {
    int liveSecretBlocks = 0;
    int stackHoldsAPassword = -1;  // as StackAboveHoldsAPassword answers
};
std::vector<AtBox> atBoxes;

// Seen at the first popup, while the program runs.
struct WhileRunning {
    bool seen = false;
    std::set<std::string> pwordFlags;
    std::vector<std::set<std::string>> recordFlags;
    int dumpable = -1;
    struct rlimit core = {};
};

WhileRunning whileRunning;

void LookWhileRunning(const uirt::test::PopupRecord &) {
    const bool wasScanning = scanning.exchange(false);
    atBoxes.push_back({SecretMemoryTesting_LiveBlocks(), StackAboveHoldsAPassword()});
    if (whileRunning.seen) {
        scanning.store(wasScanning);
        return;
    }
    whileRunning.seen = true;
    whileRunning.pwordFlags = MappingFlags(PWord);
    for (int field : {PANEL_LOGIN_PW, PANEL_OLD_PW, PANEL_NEW_PW, PANEL_CONFIRM_PW}) {
        void *record = nullptr;
        GetChainedCallbackData(mainPanelHandle, field, PWCTRL_CHAIN_NAME, &record);
        whileRunning.recordFlags.push_back(MappingFlags(record));
    }
    whileRunning.dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
    getrlimit(RLIMIT_CORE, &whileRunning.core);
    scanning.store(wasScanning);
}

class SecretProgram : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::filesystem::path config =
            std::filesystem::temp_directory_path() /
            ("sentry-secret-" + std::to_string(getpid()) + ".toml");
        // By its hash, as the program is set up: the login computes the hash of what is
        // typed, in secret memory, whose release is checked like the rest.
        test_support::WritePrivateFile(config, test_support::PasswordConfig(kInitialPassword));
        getrlimit(RLIMIT_CORE, &coreBefore);
        dumpableBefore = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);

        ASSERT_EQ(uirt::test::StartHeadless(), 0);
        uirt::test::SetPopupHook(LookWhileRunning);
        SecretMemoryTesting_SetReleaseHook(CheckSecretRelease);
        // The keyboard only: log in, change the password, close.
        uirt::test::QueueText(kInitialPassword);
        uirt::test::QueueKey(VAL_TAB_VKEY);  // the Login button
        uirt::test::QueueText(" ");
        uirt::test::QueueKey(VAL_TAB_VKEY);  // the current password, filled by the login
        uirt::test::QueueKey(VAL_TAB_VKEY);  // the new password
        uirt::test::QueueText(kNewPassword);
        uirt::test::QueueKey(VAL_TAB_VKEY);  // the new password again
        uirt::test::QueueText(kNewPassword);
        uirt::test::QueueKey(VAL_TAB_VKEY);  // the change button
        uirt::test::QueueKey(VAL_ENTER_VKEY);
        uirt::test::QueueKey(VAL_TAB_VKEY);  // the close button
        uirt::test::QueueText(" ");

        std::string configArgument = config.string();
        char *argv[] = {const_cast<char *>("sentry"), const_cast<char *>("--config"),
                        configArgument.data(), nullptr};
        scanning.store(true);
        result = SentryMain(3, argv);
        scanning.store(false);
        SecretMemoryTesting_SetReleaseHook(nullptr);
        uirt::test::SetPopupHook(nullptr);
        popups = uirt::test::Popups();
        std::filesystem::remove(config);
    }

    static int result;
    static int dumpableBefore;
    static struct rlimit coreBefore;
    static std::vector<uirt::test::PopupRecord> popups;
};

int SecretProgram::result = -1;
int SecretProgram::dumpableBefore = -1;
struct rlimit SecretProgram::coreBefore = {};
std::vector<uirt::test::PopupRecord> SecretProgram::popups;

TEST_F(SecretProgram, RanTheLoginAndTheChangeAndEndedNormally) {
    EXPECT_EQ(result, 0);
    ASSERT_EQ(popups.size(), 2u) << "the login's answer and the change's";
    EXPECT_EQ(popups[0].message, kSentryMessagePasswordMatch);
    EXPECT_EQ(popups[1].message, kSentryMessagePasswordChanged);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), 0);
}

TEST_F(SecretProgram, NoFreedBlockHeldAPassword) {
    EXPECT_GT(blocksScanned.load(), 100) << "the scan must have seen the program's frees";
    EXPECT_EQ(blocksHoldingAPassword.load(), 0);
    // Four records and the setting read from the configuration.
    EXPECT_GE(secretReleases.load(), 5);
    EXPECT_EQ(secretReleasesNotWiped.load(), 0);
    for (char c : PWord)
        ASSERT_EQ(c, '\0') << "PWord is wiped at the end";
    EXPECT_EQ(SecretMemoryTesting_LiveBlocks(), 0);
}

// The setting is gone once PWord holds it; an entry is gone before its box unless the
// command needs it after the box: the new password, until it becomes PWord.
TEST_F(SecretProgram, WhileABoxIsShownOnlyTheRecordsAndTheNewPasswordAreHeld) {
    ASSERT_EQ(atBoxes.size(), 2u);
    EXPECT_EQ(atBoxes[0].liveSecretBlocks, 4) << "the four records";
    EXPECT_EQ(atBoxes[1].liveSecretBlocks, 5) << "the four records and the new password";
    for (const AtBox &box : atBoxes)
        EXPECT_EQ(box.stackHoldsAPassword, 0);
}

// The sanitizers take mlock over and do nothing in it: only plain builds see the lock.
#ifndef SENTRY_SANITIZER_BUILD
constexpr size_t kLockingSeen = 1;
#else
constexpr size_t kLockingSeen = 0;
#endif

TEST_F(SecretProgram, PWordAndTheRecordsLayInLockedPagesLeftOutOfCoreDumps) {
    ASSERT_TRUE(whileRunning.seen);
    EXPECT_EQ(whileRunning.pwordFlags.count("lo"), kLockingSeen);
    EXPECT_EQ(whileRunning.pwordFlags.count("dd"), 1u);
    ASSERT_EQ(whileRunning.recordFlags.size(), 4u);
    for (const std::set<std::string> &flags : whileRunning.recordFlags) {
        EXPECT_EQ(flags.count("lo"), kLockingSeen);
        EXPECT_EQ(flags.count("dd"), 1u);
    }
}

#ifndef SENTRY_SANITIZER_BUILD
TEST_F(SecretProgram, CoreDumpsAreOffAfterStartUp) {
    ASSERT_TRUE(whileRunning.seen);
    EXPECT_EQ(dumpableBefore, 1);
    EXPECT_EQ(whileRunning.dumpable, 0);
    EXPECT_EQ(whileRunning.core.rlim_cur, 0u);
    EXPECT_EQ(whileRunning.core.rlim_max, 0u);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}
#else
// LeakSanitizer attaches to the process to look for leaks: it must stay dumpable.
TEST_F(SecretProgram, SanitizerBuildsLeaveCoreDumpsAsTheyWere) {
    ASSERT_TRUE(whileRunning.seen);
    EXPECT_EQ(whileRunning.dumpable, dumpableBefore);
    EXPECT_EQ(whileRunning.core.rlim_cur, coreBefore.rlim_cur);
    EXPECT_EQ(whileRunning.core.rlim_max, coreBefore.rlim_max);
}
#endif

// sentry --set-password over a file that still holds the old password in the clear, the new
// one given as a script's line: neither stays in a freed block or in the file, and every
// block of secret memory is wiped before release.
TEST(SecretSetPassword, LeavesNoPasswordInFreedMemoryOrTheFile) {
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() /
        ("sentry-secret-set-" + std::to_string(getpid()) + ".toml");
    // The test's own copies of the passwords are wiped before the scan, or a block that
    // reuses their memory would be taken for the command's.
    std::string text = "# mine\nInitialPassword = \"" + std::string(kInitialPassword) + "\"\n";
    test_support::WritePrivateFile(config, text);
    explicit_bzero(text.data(), text.size());
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    std::string input = std::string(kNewPassword) + "\n";
    ASSERT_EQ(write(line[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    explicit_bzero(input.data(), input.size());
    close(line[1]);
    const int savedInput = dup(STDIN_FILENO);
    dup2(line[0], STDIN_FILENO);
    close(line[0]);
    blocksScanned = 0;
    blocksHoldingAPassword = 0;
    secretReleases = 0;
    secretReleasesNotWiped = 0;
    SecretMemoryTesting_SetReleaseHook(CheckSecretRelease);

    scanning.store(true);
    const int status = SetPasswordCommand(config.string().c_str());
    scanning.store(false);
    SecretMemoryTesting_SetReleaseHook(nullptr);
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);

    EXPECT_EQ(status, 0);
    EXPECT_GT(blocksScanned.load(), 5) << "the scan must have seen the command's frees";
    EXPECT_EQ(blocksHoldingAPassword.load(), 0);
    EXPECT_GE(secretReleases.load(), 2) << "the entry and the hash's work area";
    EXPECT_EQ(secretReleasesNotWiped.load(), 0);
    EXPECT_EQ(SecretMemoryTesting_LiveBlocks(), 0);
    const std::string written = test_support::ReadFile(config);
    EXPECT_FALSE(HoldsAPassword(written.data(), written.size())) << written;
    EXPECT_EQ(written.rfind("# mine\nInitialPasswordHash = \"$y$", 0), 0u) << written;
    std::filesystem::remove(config);
}

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] The replaced allocation functions
// ---------------------------------------------------------------------------

void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void *block) noexcept { Release(block); }
void operator delete[](void *block) noexcept { Release(block); }
void operator delete(void *block, std::size_t) noexcept { Release(block); }
void operator delete[](void *block, std::size_t) noexcept { Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { Release(block); }
