// The one check of the current password. Until an entry has proved right, the program knows
// the current password only by the configuration's hash: the check computes the entry's hash
// with libxcrypt, in secret memory wiped after use, and compares it in constant time. Once an
// entry has proved right, PWord holds it, and every later check compares with PWord, as the
// commands always have. Each press is checked once: the pause's hold on the commit checks,
// and the command it releases takes that answer instead of hashing again.
#include <crypt.h>
#include <string.h>

#include <cstring>

#include "secret_memory.h"
#include "sentry.h"

char currentPasswordHash[kSentryHashMax + 1] = {};

namespace {

// The answer of the check made for the press under way, for the command that it releases.
struct KeptCheck {
    int field;  // 0: none kept
    int verdict;
};
KeptCheck keptCheck = {0, 0};

// True when the hash computed equals the current password's; the time it takes tells nothing
// of where they part.
bool SameAsCurrentHash(const char *computed) {
    const size_t length = strnlen(currentPasswordHash, sizeof currentPasswordHash);
    unsigned char differ = strnlen(computed, CRYPT_OUTPUT_SIZE) != length ? 1 : 0;

    for (size_t i = 0; i < length; ++i)
        differ |= static_cast<unsigned char>(computed[i] ^ currentPasswordHash[i]);
    return differ == 0;
}

// 0 when entry hashes to the current password's hash (PWord then holds it), 1 when not,
// UIE_OUT_OF_MEMORY when there is no secret memory to hash in.
int CheckAgainstHash(const char *entry) {
    const size_t length = strnlen(entry, kSentryEntryCapacity);
    struct crypt_data *data = nullptr;
    const char *computed = nullptr;
    int result = 1;

    // No password longer than PWord holds was ever hashed.
    if (length > kSentryPasswordMax)
        goto out;
    data = static_cast<struct crypt_data *>(SecretMemory_Allocate(sizeof *data));
    if (data == nullptr) {
        result = UIE_OUT_OF_MEMORY;
        goto out;
    }
    // The user sees the press at once, and the keys and clicks of the wait never become a
    // second press.
    RefreshPanels();
    computed = crypt_rn(entry, currentPasswordHash, data, sizeof *data);
    DropPendingInput();
    if (computed != nullptr && SameAsCurrentHash(computed)) {
        explicit_bzero(PWord, sizeof PWord);
        std::memcpy(PWord, entry, length);
        result = 0;
    }
    SecretMemory_Free(data, sizeof *data);
out:
    return result;
}

}  // namespace

int CheckCurrentPassword(const char *entry) {
    if (PWord[0] != '\0')
        return PasswordsDiffer(entry, PWord) ? 1 : 0;
    // Without a hash, nothing else is the current password.
    if (currentPasswordHash[0] == '\0')
        return 1;
    return CheckAgainstHash(entry);
}

void KeepCheck(int field, int verdict) { keptCheck = {field, verdict}; }

int TakeCheck(int field, int *verdict) {
    const KeptCheck kept = keptCheck;

    keptCheck = {0, 0};
    if (kept.field == 0 || kept.field != field)
        return 0;
    *verdict = kept.verdict;
    return 1;
}
