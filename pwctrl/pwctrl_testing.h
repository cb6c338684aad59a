// Test hooks of the password control; never included by the program.
#pragma once

#include <cstddef>

// Makes the password control's n-th allocation from now fail (1 = the very next one); 0 stops
// failing.
void PasswordCtrlTesting_FailAllocation(int n);
// Number of password-control records alive now.
int PasswordCtrlTesting_LiveRecords();
// Called by each conversion right after the record is attached, while the converting call
// holds the record's lock (null: none).
typedef void (*PasswordCtrlConversionHook)(int panel, int control);
void PasswordCtrlTesting_SetConversionHook(PasswordCtrlConversionHook hook);

// Makes every later lock of secret memory fail as the system may refuse it (0: lock again).
void SecretMemoryTesting_RefuseLocking(int refuse);
// Called with each block of secret memory as it goes back to the heap, after its wipe.
typedef void (*SecretMemoryReleaseHook)(const void *block, size_t length);
// Installs the release hook (null: none).
void SecretMemoryTesting_SetReleaseHook(SecretMemoryReleaseHook hook);
// Number of blocks of secret memory allocated and not yet released.
int SecretMemoryTesting_LiveBlocks();
