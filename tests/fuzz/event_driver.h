// The event-sequence driver shared by the event fuzzer, the soak and the suite: bytes
// choose operations on panels that hold password controls and plain string controls
// (keys of every kind, clicks, caret and selection set by code, attributes set from
// code, conversion, revert, creation, discards, failed allocations, actions run from
// inside callbacks, callbacks chained above that revert the control or unchain a link
// during an event), delivered through the headless front end. A second actor joins some
// operations: it reverts or discards while keys arrive; it races the first actor, each
// discarding, converting, reverting, chaining, calling or creating on the same control
// or panel; and it starts and stops timers while the event loop runs them (each timer's
// callback takes a step of its own). After every operation it checks what must always
// hold:
//
//   - a password control's field shows exactly one mask character per password byte,
//     and its maximum entry length is the password's maximum;
//   - the password is no longer than its maximum (0 to 255) and is terminated inside
//     its 256 bytes; a read copies exactly the password and its terminator;
//   - no record lock is left held, and the chaining and registry locks can be taken
//     from another thread;
//   - the password records, chain links and registry rows alive are exactly those of
//     the password controls and chained callbacks alive (so a removal deferred during an
//     event has been carried out, once); once the panels are gone none is left;
//   - a discard that answered 0 has been carried out by the end of the operation, and a
//     timer has fired once or been stopped before it fired, never both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hardening {

// How the second actor's steps meet the first actor's operations.
enum class Interleaving {
    // On the driver's one thread, each at a point the input chooses (before or after the
    // operation, or inside a discard, keypress, commit, conversion, callback chained above
    // or timer that the operation causes): the same input runs the same way every time, so
    // what the fuzzer finds replays.
    InInput,
    // On a thread of its own, at the same time as the first's: what ThreadSanitizer and the
    // threaded soak look at. A failing input replays inline, in another interleaving.
    OnThreads,
};

// Starts the headless run time and takes the baseline of the toolbox's blocks; the first
// call in a process does it, before the first sequence.
void StartEventDriver();

struct SequenceResult {
    long operations = 0;  // operations performed
    std::string failure;  // empty when every check held; else what broke and the last operations
};

// Runs the operations that data chooses (at most maxOperations), then discards every
// panel it made and checks that nothing is left.
SequenceResult RunEventSequence(const uint8_t *data, size_t size, long maxOperations,
                                Interleaving interleaving = Interleaving::InInput);

struct SoakResult {
    long operations = 0;
    long sequences = 0;
    std::string failure;                // empty when every sequence passed its checks
    std::vector<uint8_t> failingInput;  // the bytes of the sequence that failed
};

// Runs sequences of random bytes from seed until operations have been performed or a
// check fails.
SoakResult RunRandomSequences(uint64_t seed, long operations,
                              Interleaving interleaving = Interleaving::InInput);

}  // namespace hardening
