// Memory for secrets, kept as pinentry and GnuPG keep theirs: in whole pages, locked
// against swapping where the system allows it, left out of core dumps, and wiped before
// it is released. A refused lock is no error: the memory is then used unlocked.
#pragma once

#include <cstddef>

// Zero-filled, page-aligned memory for size bytes; null when memory is exhausted.
void *SecretMemory_Allocate(size_t size);
// Wipes and releases memory of SecretMemory_Allocate; size as it was allocated.
void SecretMemory_Free(void *block, size_t size);
// Locks the pages that hold storage of static duration and leaves them out of core dumps.
void SecretMemory_Protect(void *storage, size_t size);
