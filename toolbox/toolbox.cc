// Chained control callbacks.
//
// A control with links carries ChainDispatchCallback as its callback and its newest
// ChainLink as its callback data; each link keeps the pair the control carried before it,
// so the links form a stack whose bottom holds the control's own callback pair. A registry
// of the panels that carry links lets the exit clean-up discard them, which sends every
// link its EVENT_DISCARD and frees it.
//
// Locks, always taken in this order: the chaining lock (every walk or change of a chain,
// except by the dispatcher, which takes none on an ordinary event), then the registry lock
// (the thread-safe variable's own). No callback runs while the chaining lock is held, and
// no panel is discarded while the registry lock is held. The break switch's mutex guards the
// switch alone and is taken with no other lock inside it.
//
// Lifetimes: a dispatch runs while the run time pins the control (a running callback
// does), and a link taken out of its chain is freed only once the control is unpinned, so
// a callback may unchain any link, above or below its own, and no dispatcher or walk is
// left inside freed memory. Whoever takes a link out marks it unchained, in one atomic
// step: an unchaining and the link's own discard never both free or uncount it.
//
// Index of this file
// [SECTION] Records
// [SECTION] Allocation
// [SECTION] A link's pair below and its state, read and written without a lock
// [SECTION] Taking links out: freed late, with the break switch off
// [SECTION] Shared state and its one-time initialisations
// [SECTION] The chaining lock, and the checks that open an operation
// [SECTION] The registry of panels with linked callbacks
// [SECTION] Walking a chain
// [SECTION] The dispatcher
// [SECTION] Unchaining
// [SECTION] Public operations
// [SECTION] Test hooks

#include "toolbox.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "toolbox_testing.h"
#include "userint.h"

// ---------------------------------------------------------------------------
// [SECTION] Records
// ---------------------------------------------------------------------------

namespace {

// The character codes of L, I, N, K: the first field of every link.
constexpr uint32_t kChainLinkTag = 0x4C494E4B;

// Bits of a link's state, which the dispatcher reads as one word with the pair below.
enum : uint32_t {
    // Set while the pair below is being rewritten, so that a reader never mixes two pairs.
    kLinkRewriting = 1,
    // Set by whoever takes the link out of its chain; an unchained link sees no more events.
    kLinkUnchained = 2,
    // Added when a rewrite ends: clears kLinkRewriting and counts the rewrite in the bits
    // above kLinkUnchained, leaving that bit as it was.
    kLinkRewriteDone = 3,
};

// One chained callback, owned by the chain of its control. The dispatcher reads it without
// a lock while the chaining lock's holder may change the data and the pair below, hence
// the atomics. The data is stored with release and loaded with acquire order, so that what
// its owner wrote behind it before handing it over is there for the callback that receives
// it on another thread. Neither callback is ever null: PassEventOn stands for a missing one.
struct ChainLink {
    uint32_t tag;
    char *name;
    std::atomic<void *> chainedCallbackData;
    CtrlCallbackPtr chainedCallback;
    std::atomic<void *> previousCallbackData;
    std::atomic<CtrlCallbackPtr> previousCallback;
    std::atomic<uint32_t> state;
};

// A callback with its data, as a control or a link holds them.
struct CallbackPair {
    CtrlCallbackPtr callback;
    void *data;
};

// One row of the registry: a panel and the number of links on its controls (at least 1).
struct LinkedPanelEntry {
    int panel;
    int linkCount;
};

// Claimed by the thread that performs a one-time initialisation; done once it has.
struct OnceFlags {
    std::atomic<int> claimed;
    std::atomic<int> done;
};

}  // namespace

// ---------------------------------------------------------------------------
// [SECTION] Allocation
// ---------------------------------------------------------------------------

// Every block of this subsystem comes from AllocateBlock, so that a test can fail any one
// allocation and count the blocks alive.
static std::atomic<int> allocationsUntilFailure{0};
static std::atomic<int> liveBlocks{0};

// A zero-filled block, or null when memory is exhausted (or a test says it is).
static void *AllocateBlock(size_t size) {
    void *block = nullptr;
    int countdown = allocationsUntilFailure.load(std::memory_order_relaxed);

    while (countdown > 0 && !allocationsUntilFailure.compare_exchange_weak(
                                countdown, countdown - 1, std::memory_order_relaxed)) {
    }
    if (countdown == 1)
        return nullptr;
    block = std::calloc(1, size);
    if (block != nullptr)
        liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return block;
}

static void FreeBlock(void *block) {
    if (block == nullptr)
        return;
    liveBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

namespace {

// Lets a std::vector take its storage from AllocateBlock; a refused block surfaces as
// std::bad_alloc, which the callers turn into UIE_OUT_OF_MEMORY on the spot.
template <typename T>
struct ToolboxAllocator {
    using value_type = T;

    ToolboxAllocator() = default;
    template <typename U>
    ToolboxAllocator(const ToolboxAllocator<U> &) noexcept {}

    T *allocate(size_t count) {
        void *block = AllocateBlock(count * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T *>(block);
    }
    void deallocate(T *block, size_t) noexcept { FreeBlock(block); }

    friend bool operator==(const ToolboxAllocator &, const ToolboxAllocator &) { return true; }
};

// The registry's ordered list of rows, oldest first.
using LinkedPanelList = std::vector<LinkedPanelEntry, ToolboxAllocator<LinkedPanelEntry>>;
// Panel handles copied out of the registry by the exit clean-up.
using PanelHandleList = std::vector<int, ToolboxAllocator<int>>;

}  // namespace

// A heap copy of text, or null when text is null or memory is exhausted.
static char *StrDup(const char *text) {
    char *copy = nullptr;
    size_t size = 0;

    if (text == nullptr)
        return nullptr;
    size = std::strlen(text) + 1;
    copy = static_cast<char *>(AllocateBlock(size));
    if (copy != nullptr)
        std::memcpy(copy, text, size);
    return copy;
}

static ChainLink *NewChainLink(void) {
    void *block = AllocateBlock(sizeof(ChainLink));

    return block != nullptr ? new (block) ChainLink{} : nullptr;
}

static void FreeChainLink(ChainLink *link) {
    FreeBlock(link->name);
    FreeBlock(link);
}

static void ReleaseChainLink(void *link) { FreeChainLink(static_cast<ChainLink *>(link)); }

// ---------------------------------------------------------------------------
// [SECTION] A link's pair below and its state, read and written without a lock
// ---------------------------------------------------------------------------

// Stands for a missing callback in a link, so that the dispatcher calls without a test.
static int PassEventOn(int, int, int, void *, intptr_t, intptr_t) { return 0; }

// The pair as a control carries it: a link keeps a missing callback as PassEventOn.
static CallbackPair ControlPair(CallbackPair pair) {
    if (pair.callback == PassEventOn)
        pair.callback = nullptr;
    return pair;
}

// The pair below the link, never half of one and half of another: the chaining lock's
// holder may rewrite it while a dispatcher on another thread reads it. Returns the link's
// state as it stood for the pair read.
[[gnu::always_inline]] static inline uint32_t ReadLowerPair(const ChainLink *link,
                                                            CallbackPair *pair) {
    uint32_t state = 0;

    do {
        state = link->state.load(std::memory_order_acquire);
        pair->callback = link->previousCallback.load(std::memory_order_acquire);
        pair->data = link->previousCallbackData.load(std::memory_order_acquire);
    } while ((state & kLinkRewriting) != 0 || link->state.load(std::memory_order_relaxed) != state);
    return state;
}

static CallbackPair ReadLowerPair(const ChainLink *link) {
    CallbackPair pair;

    ReadLowerPair(link, &pair);
    return pair;
}

// Only the chaining lock's holder rewrites, so rewrites never meet; an unchaining may set
// its bit meanwhile, hence the additions. A reader that sees either new half also sees
// kLinkRewriting set before it, and reads again.
static void WriteLowerPair(ChainLink *link, CallbackPair pair) {
    link->state.fetch_add(kLinkRewriting, std::memory_order_relaxed);
    link->previousCallback.store(pair.callback != nullptr ? pair.callback : PassEventOn,
                                 std::memory_order_release);
    link->previousCallbackData.store(pair.data, std::memory_order_release);
    link->state.fetch_add(kLinkRewriteDone, std::memory_order_release);
}

// Takes the link out of its chain for its caller, in one atomic step; false when someone
// else already has.
static bool MarkUnchained(ChainLink *link) {
    return (link->state.fetch_or(kLinkUnchained, std::memory_order_acq_rel) & kLinkUnchained) == 0;
}

// ---------------------------------------------------------------------------
// [SECTION] Taking links out: freed late, with the break switch off
// ---------------------------------------------------------------------------

// A link out of its chain is freed once no dispatch on its control can be inside it. Should
// the run time find no memory to wait with, the link is left allocated rather than freed
// under a running callback.
static void ReleaseChainLinkWhenUnpinned(int panel, int control, ChainLink *link) {
    CallWhenCtrlUnpinned(panel, control, ReleaseChainLink, link);
}

// Turns the break-on-library-errors switch on (non-zero) or off; returns its previous state.
static int SetBOLE(int on) {
    return on ? EnableBreakOnLibraryErrors() : DisableBreakOnLibraryErrors();
}

// The switch is process-wide, and unchainings on several threads (and the exit clean-up) may
// overlap: each one saving and restoring it would leave it off whenever one began inside
// another and ended after it. So they are counted: the first one in saves the switch and
// turns it off, the last one out restores it.
static std::mutex breakSwitchMutex;
static int breakSwitchHolders = 0;  // guarded by breakSwitchMutex
static int breakSwitchSaved = 0;    // guarded by breakSwitchMutex

// Keeps the switch off until the matching ReleaseBreakSwitch.
static void HoldBreakSwitchOff(void) {
    std::lock_guard<std::mutex> guard(breakSwitchMutex);
    if (breakSwitchHolders++ == 0)
        breakSwitchSaved = SetBOLE(0);
}

static void ReleaseBreakSwitch(void) {
    std::lock_guard<std::mutex> guard(breakSwitchMutex);
    if (--breakSwitchHolders == 0)
        SetBOLE(breakSwitchSaved);
}

// ---------------------------------------------------------------------------
// [SECTION] Shared state and its one-time initialisations
// ---------------------------------------------------------------------------

static int AtExit(void (*cleanUp)(void)) { return std::atexit(cleanUp); }

// The run-time operations that a test may stand in for (ToolboxTesting_SetRunTime). None
// lies on the dispatcher's path, so the indirect call costs an ordinary event nothing.
static ToolboxRunTime runTime = {AtExit, NewThreadLock, NewThreadSafeVar, RunTimeHasBeenDetached,
                                 InstallCtrlCallback};

DefineThreadSafeVar(LinkedPanelList *, TsvPanelsWithLinkedCallbacksList)

    static OnceFlags chainingLockOnce;
static OnceFlags registryVariableOnce;
static OnceFlags registryCleanUpOnce;
static int chainingLock = 0;

static void DiscardPanelsWithLinkedCallbacks(void);

// Runs initialize once in the process however many threads arrive together; the others
// sleep in steps of 10 ms until it is done. A failed initialisation gives up its claim, so
// that the next caller (a waiting one included) tries again.
static int InitializeOnce(OnceFlags &flags, int (*initialize)(void)) {
    int error = 0;

    while (error == 0 && flags.done.load(std::memory_order_acquire) == 0) {
        if (flags.claimed.exchange(1, std::memory_order_acq_rel) == 0) {
            error = initialize();
            if (error < 0)
                flags.claimed.store(0, std::memory_order_release);
            else
                flags.done.store(1, std::memory_order_release);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return error;
}

// After the exit clean-up of a piece of state, a late caller sees it as never made rather
// than reaching for a discarded handle.
static void ForgetInitialization(OnceFlags &flags) {
    flags.done.store(0, std::memory_order_release);
    flags.claimed.store(0, std::memory_order_release);
}

// Registers an exit clean-up; UIE_OUT_OF_MEMORY when the C library has no room for it.
static int RegisterAtExit(void (*cleanUp)(void)) {
    return runTime.atExit(cleanUp) != 0 ? UIE_OUT_OF_MEMORY : 0;
}

static void DiscardChainingLock(void) {
    if (runTime.runTimeHasBeenDetached())
        return;
    DiscardThreadLock(chainingLock);
    ForgetInitialization(chainingLockOnce);
}

static int CreateChainingLock(void) {
    int error = runTime.newThreadLock(nullptr, 0, &chainingLock);

    if (error < 0)
        goto done;
    error = RegisterAtExit(DiscardChainingLock);
    if (error < 0)
        goto discard_lock;
    goto done;

discard_lock:
    DiscardThreadLock(chainingLock);
done:
    return error;
}

static void DiscardRegistryVariable(void) {
    if (runTime.runTimeHasBeenDetached())
        return;
    UninitializeTsvPanelsWithLinkedCallbacksList();
    ForgetInitialization(registryVariableOnce);
}

// Made through runTime rather than the variable's own Initialize, so that a test can
// refuse it; the variable's other accessors use the handle this fills.
static int CreateRegistryVariable(void) {
    int error = runTime.newThreadSafeVar(sizeof(LinkedPanelList *),
                                         &TsvPanelsWithLinkedCallbacksListHandle_);

    if (error < 0)
        goto done;
    error = SetTsvPanelsWithLinkedCallbacksList(nullptr);
    if (error < 0)
        goto discard_variable;
    error = RegisterAtExit(DiscardRegistryVariable);
    if (error < 0)
        goto discard_variable;
    goto done;

discard_variable:
    UninitializeTsvPanelsWithLinkedCallbacksList();
done:
    return error;
}

static int RegisterRegistryCleanUp(void) {
    return RegisterAtExit(DiscardPanelsWithLinkedCallbacks);
}

// The registry's clean-up is registered after the variable's own, so that at exit it runs
// first.
static int SetUpRegistry(void) {
    int error = InitializeOnce(registryVariableOnce, CreateRegistryVariable);

    if (error < 0)
        return error;
    return InitializeOnce(registryCleanUpOnce, RegisterRegistryCleanUp);
}

// ---------------------------------------------------------------------------
// [SECTION] The chaining lock, and the checks that open an operation
// ---------------------------------------------------------------------------

// Creates the chaining lock on first use, then takes it.
static int TakeChainingLock(void) {
    int error = InitializeOnce(chainingLockOnce, CreateChainingLock);

    if (error < 0)
        return error;
    return GetThreadLock(chainingLock);
}

// The opening of every operation on a named link: UIE_NULL_POINTER, with the lock not
// taken, for a null name.
static int TakeChainingLockFor(const char *name) {
    if (name == nullptr)
        return UIE_NULL_POINTER;
    return TakeChainingLock();
}

// The check of a name that must be a link's own: UIE_NULL_POINTER for none, and
// UIE_INVALID_VALUE for the empty one, which stands for the control's own pair and so can
// never be read or replaced as a link's.
static int CheckLinkName(const char *name) {
    if (name == nullptr)
        return UIE_NULL_POINTER;
    return name[0] == '\0' ? UIE_INVALID_VALUE : 0;
}

static void ReleaseChainingLock(void) { ReleaseThreadLock(chainingLock); }

// Takes the chaining lock when it exists (a discard during the exit clean-ups must not make
// it again); true when taken.
static bool TakeChainingLockIfMade(void) {
    return chainingLockOnce.done.load(std::memory_order_acquire) != 0 &&
           GetThreadLock(chainingLock) == 0;
}

// ---------------------------------------------------------------------------
// [SECTION] The registry of panels with linked callbacks
// ---------------------------------------------------------------------------

// The registry's list pointer, held under the registry lock until ReleaseRegistry; null,
// with nothing held, when the registry has not been made or is gone.
static LinkedPanelList **TakeRegistry(void) {
    if (registryVariableOnce.done.load(std::memory_order_acquire) == 0)
        return nullptr;
    return GetPointerToTsvPanelsWithLinkedCallbacksList();
}

static void ReleaseRegistry(void) { ReleasePointerToTsvPanelsWithLinkedCallbacksList(); }

static LinkedPanelList *NewLinkedPanelList(void) {
    void *block = AllocateBlock(sizeof(LinkedPanelList));

    return block != nullptr ? new (block) LinkedPanelList() : nullptr;
}

static void DisposeLinkedPanelList(LinkedPanelList *list) {
    list->~LinkedPanelList();
    FreeBlock(list);
}

static LinkedPanelList::iterator FindLinkedPanelEntry(LinkedPanelList &list, int panel) {
    LinkedPanelList::iterator row = list.begin();

    while (row != list.end() && row->panel != panel)
        ++row;
    return row;
}

// Appends the panel's row with one link; on UIE_OUT_OF_MEMORY the list is as it was.
static int AppendLinkedPanelEntry(LinkedPanelList &list, int panel) {
    try {
        list.push_back(LinkedPanelEntry{panel, 1});
    } catch (const std::bad_alloc &) {
        return UIE_OUT_OF_MEMORY;
    }
    return 0;
}

// Counts one more link on the panel, appending a row for it when it has none.
static int AddPanelWithLinkedCallbacks(int panel) {
    int error = 0;
    LinkedPanelList *newList = nullptr;
    LinkedPanelList::iterator row;
    LinkedPanelList **listPointer = TakeRegistry();

    if (listPointer == nullptr) {
        error = UIE_INVALID_TSV;
        goto done;
    }
    if (*listPointer == nullptr) {
        newList = NewLinkedPanelList();
        if (newList == nullptr) {
            error = UIE_OUT_OF_MEMORY;
            goto release_registry;
        }
        *listPointer = newList;
    }
    row = FindLinkedPanelEntry(**listPointer, panel);
    if (row != (*listPointer)->end()) {
        row->linkCount++;
        goto release_registry;
    }
    error = AppendLinkedPanelEntry(**listPointer, panel);
    if (error < 0)
        goto dispose_new_list;
    goto release_registry;

dispose_new_list:
    if (newList != nullptr) {
        DisposeLinkedPanelList(newList);
        *listPointer = nullptr;
    }
release_registry:
    ReleaseRegistry();
done:
    return error;
}

// Counts one link less on the panel; its row goes with its last link.
static void RemovePanelWithLinkedCallbacks(int panel) {
    LinkedPanelList **listPointer = TakeRegistry();
    LinkedPanelList::iterator row;

    if (listPointer == nullptr)
        return;
    if (*listPointer != nullptr) {
        row = FindLinkedPanelEntry(**listPointer, panel);
        if (row != (*listPointer)->end() && --row->linkCount == 0)
            (*listPointer)->erase(row);
    }
    ReleaseRegistry();
}

// The panels of the registry in order; empty when there is no registry or no memory.
static PanelHandleList CopyRegisteredPanels(void) {
    PanelHandleList panels;
    LinkedPanelList **listPointer = TakeRegistry();

    if (listPointer == nullptr)
        return panels;
    if (*listPointer != nullptr) {
        try {
            panels.reserve((*listPointer)->size());
            for (const LinkedPanelEntry &row : **listPointer)
                panels.push_back(row.panel);
        } catch (const std::bad_alloc &) {
            panels.clear();
        }
    }
    ReleaseRegistry();
    return panels;
}

// Discards each panel of the registry as it stands now, once, in registry order; a panel
// that is gone already fails quietly.
static void DiscardRegisteredPanels(void) {
    PanelHandleList panels = CopyRegisteredPanels();

    for (int panel : panels)
        DiscardPanel(panel);
}

// Exit clean-up: discards every panel that still carries links, so that each link gets
// its EVENT_DISCARD and is freed, then disposes of the list. The panels are copied first
// because each discard removes rows; the registry lock is not held while one is discarded.
// Should the copy find no memory, the run time's own teardown, which runs after this,
// still discards the panels left.
static void DiscardPanelsWithLinkedCallbacks(void) {
    LinkedPanelList **listPointer = nullptr;

    if (runTime.runTimeHasBeenDetached())
        return;
    HoldBreakSwitchOff();
    DiscardRegisteredPanels();
    ReleaseBreakSwitch();

    listPointer = TakeRegistry();
    if (listPointer == nullptr)
        return;
    if (*listPointer != nullptr)
        DisposeLinkedPanelList(*listPointer);
    *listPointer = nullptr;
    ReleaseRegistry();
}

// ---------------------------------------------------------------------------
// [SECTION] Walking a chain
// ---------------------------------------------------------------------------

static int ChainDispatchCallback(int panel, int control, int event, void *callbackData,
                                 intptr_t eventData1, intptr_t eventData2);

static int ReadCtrlCallbackPair(int panel, int control, CtrlCallbackPtr *callback, void **data) {
    int error = GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, callback);

    if (error < 0)
        return error;
    return GetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, data);
}

// A pair leads to a link only when its callback is the dispatcher and its data carries the
// tag; any other data, whatever it points at, is the control's own.
static bool IsChainLink(CtrlCallbackPtr callback, void *data) {
    return callback == ChainDispatchCallback && data != nullptr &&
           static_cast<ChainLink *>(data)->tag == kChainLinkTag;
}

// Walks down from a control's pair to the link named name; null when there is none. The
// link above the one found (null for the top link) goes to *linkAbove when that is given.
static ChainLink *SearchChain(CtrlCallbackPtr callback, void *data, const char *name,
                              ChainLink **linkAbove) {
    ChainLink *above = nullptr;
    ChainLink *link = nullptr;

    while (link == nullptr && IsChainLink(callback, data)) {
        ChainLink *candidate = static_cast<ChainLink *>(data);
        if (std::strcmp(candidate->name, name) == 0) {
            link = candidate;
        } else {
            CallbackPair lower = ReadLowerPair(candidate);
            above = candidate;
            callback = lower.callback;
            data = lower.data;
        }
    }
    if (linkAbove != nullptr)
        *linkAbove = above;
    return link;
}

// 1 with the link named name written to *linkFound (when given), 0 when the control has
// none, or a negative code.
static int FindChainLink(int panel, int control, const char *name, ChainLink **linkFound) {
    int error = 0;
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    ChainLink *link = nullptr;

    if (name == nullptr) {
        error = UIE_NULL_POINTER;
        goto done;
    }
    error = ReadCtrlCallbackPair(panel, control, &callback, &data);
    if (error < 0)
        goto done;
    link = SearchChain(callback, data, name, nullptr);
    if (link != nullptr && linkFound != nullptr)
        *linkFound = link;
    error = link != nullptr ? 1 : 0;
done:
    return error;
}

// Walks down to the control's own callback pair: *lowestLink is the link that keeps it, or
// null when the control carries no link; *ownData is that pair's data.
static int FindOwnCallbackPair(int panel, int control, ChainLink **lowestLink, void **ownData) {
    int error = 0;
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    ChainLink *lowest = nullptr;

    error = ReadCtrlCallbackPair(panel, control, &callback, &data);
    if (error < 0)
        goto done;
    while (IsChainLink(callback, data)) {
        CallbackPair lower = ReadLowerPair(static_cast<ChainLink *>(data));
        lowest = static_cast<ChainLink *>(data);
        callback = lower.callback;
        data = lower.data;
    }
    *lowestLink = lowest;
    *ownData = data;
done:
    return error;
}

// The link whose data a get or set of name reaches: the link named name, or for "" the
// link that keeps the control's own pair (null when the control carries no link), whose
// data then goes to *ownData. CHAIN_ERR_NAME when no link has that name.
static int FindDataLink(int panel, int control, const char *name, ChainLink **link,
                        void **ownData) {
    int error = 0;

    if (name[0] == '\0') {
        error = FindOwnCallbackPair(panel, control, link, ownData);
    } else {
        error = FindChainLink(panel, control, name, link);
        if (error == 0)
            error = CHAIN_ERR_NAME;
    }
    return error < 0 ? error : 0;
}

// ---------------------------------------------------------------------------
// [SECTION] The dispatcher
// ---------------------------------------------------------------------------

// EVENT_DISCARD through one link: the pair below goes back on the control first, every
// level sees the discard whatever the chained callback returns, and the link goes last.
// Unless a callback above has unchained it meanwhile: then its own callback is skipped and
// the discard only passes on. Taking the link out happens under the chaining lock, so that
// a walk that found the link before the pair below went back has left it, and an
// unchaining on another thread either finds it still chained or not at all.
static int DispatchDiscard(int panel, int control, ChainLink *link, intptr_t eventData1,
                           intptr_t eventData2) {
    bool locked = TakeChainingLockIfMade();
    bool takenOut = MarkUnchained(link);
    CallbackPair lower = ReadLowerPair(link);
    CallbackPair own = ControlPair(lower);
    int result = 0;

    if (takenOut)
        runTime.installCtrlCallback(panel, control, own.callback, own.data);
    if (locked)
        ReleaseChainingLock();
    if (takenOut)
        link->chainedCallback(panel, control, EVENT_DISCARD,
                              link->chainedCallbackData.load(std::memory_order_acquire), eventData1,
                              eventData2);
    result = lower.callback(panel, control, EVENT_DISCARD, lower.data, eventData1, eventData2);
    if (takenOut) {
        RemovePanelWithLinkedCallbacks(panel);
        ReleaseChainLinkWhenUnpinned(panel, control, link);
    }
    return result;
}

// The event through one link: its chained callback unless the link is out of its chain,
// then the pair below, unless the chained callback swallowed the event (non-zero).
[[gnu::always_inline]] static inline int PassThrough(int panel, int control, int event,
                                                     const ChainLink *link, bool chained,
                                                     CallbackPair lower, intptr_t eventData1,
                                                     intptr_t eventData2) {
    int result = 0;

    if (chained)
        result = link->chainedCallback(panel, control, event,
                                       link->chainedCallbackData.load(std::memory_order_acquire),
                                       eventData1, eventData2);
    if (result != 0)
        return result;
    return lower.callback(panel, control, event, lower.data, eventData1, eventData2);
}

// What the dispatcher leaves to this: EVENT_DISCARD, an unchained link, and a read of the
// pair below that a rewrite overtook. Kept apart so that the path of every other event
// stays short.
[[gnu::noinline]] static int DispatchUncommon(int panel, int control, int event, ChainLink *link,
                                              intptr_t eventData1, intptr_t eventData2) {
    CallbackPair lower;
    uint32_t state = 0;

    if (event == EVENT_DISCARD)
        return DispatchDiscard(panel, control, link, eventData1, eventData2);
    state = ReadLowerPair(link, &lower);
    return PassThrough(panel, control, event, link, (state & kLinkUnchained) == 0, lower,
                       eventData1, eventData2);
}

// The callback of every control with links, with the top link as its data. It reads the
// pair below before calling out; the links it reaches stay allocated while the control is
// pinned, so a chained callback may unchain any link while it handles an event, and a link
// unchained before its turn is passed over. Takes no lock, allocates nothing and calls the
// run time only for EVENT_DISCARD.
static int ChainDispatchCallback(int panel, int control, int event, void *callbackData,
                                 intptr_t eventData1, intptr_t eventData2) {
    ChainLink *link = static_cast<ChainLink *>(callbackData);
    // One comparison settles the read of the pair below: a state with kLinkRewriting or
    // kLinkUnchained set never equals itself with them cleared, and a rewrite that overtook
    // the read changes the state.
    uint32_t state =
        link->state.load(std::memory_order_acquire) & ~(kLinkRewriting | kLinkUnchained);
    CallbackPair lower = {link->previousCallback.load(std::memory_order_acquire),
                          link->previousCallbackData.load(std::memory_order_acquire)};

    if (event == EVENT_DISCARD || link->state.load(std::memory_order_relaxed) != state)
        return DispatchUncommon(panel, control, event, link, eventData1, eventData2);
    return PassThrough(panel, control, event, link, true, lower, eventData1, eventData2);
}

// ---------------------------------------------------------------------------
// [SECTION] Unchaining
// ---------------------------------------------------------------------------

// Takes the link named name out of the control's chain, when anyData is true or the link
// carries callbackData; 1 when removed, 0 when there is no such link. The switch stays off
// meanwhile, so that a control or panel gone under an unchaining stops no debugger.
static int UnchainLink(int panel, int control, const char *name, bool anyData, void *callbackData) {
    int error = 0;
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    ChainLink *above = nullptr;
    ChainLink *link = nullptr;
    CallbackPair lower = {nullptr, nullptr};

    HoldBreakSwitchOff();
    error = TakeChainingLockFor(name);
    if (error < 0)
        goto release_break;
    error = ReadCtrlCallbackPair(panel, control, &callback, &data);
    if (error < 0)
        goto release_lock;
    link = SearchChain(callback, data, name, &above);
    if (link == nullptr ||
        (!anyData && link->chainedCallbackData.load(std::memory_order_acquire) != callbackData)) {
        error = 0;
        goto release_lock;
    }
    lower = ReadLowerPair(link);
    if (above != nullptr) {
        // Cutting a lower link out leaves the control's pair as it is.
        WriteLowerPair(above, lower);
    } else {
        lower = ControlPair(lower);
        error = runTime.installCtrlCallback(panel, control, lower.callback, lower.data);
        if (error < 0)
            goto release_lock;
    }
    MarkUnchained(link);
    RemovePanelWithLinkedCallbacks(panel);
    ReleaseChainLinkWhenUnpinned(panel, control, link);
    error = 1;
release_lock:
    ReleaseChainingLock();
release_break:
    ReleaseBreakSwitch();
    return error;
}

// ---------------------------------------------------------------------------
// [SECTION] Public operations
// ---------------------------------------------------------------------------

// Pins a control whose discard has not begun: UIE_INVALID_CONTROL, with nothing pinned,
// for one whose discard has, even on the thread that runs its discard. A link put on such a
// control would never see its EVENT_DISCARD, and a call would reach data freed by it.
static int PinLiveCtrl(int panel, int control) {
    int discardBegun = 0;
    int error = PinCtrl(panel, control);

    if (error < 0)
        goto done;
    error = GetCtrlAttribute(panel, control, ATTR_DISCARD_BEGUN, &discardBegun);
    if (error >= 0 && discardBegun)
        error = UIE_INVALID_CONTROL;
    if (error < 0)
        UnpinCtrl(panel, control);
done:
    return error;
}

int ChainCtrlCallback(int panel, int control, CtrlCallbackPtr callback, void *callbackData,
                      const char *name) {
    int error = 0;
    ChainLink *link = nullptr;
    CallbackPair own = {nullptr, nullptr};

    error = CheckLinkName(name);
    if (error < 0)
        goto done;
    // Pinned throughout, so that the control cannot be discarded before the link is on it.
    error = PinLiveCtrl(panel, control);
    if (error < 0)
        goto done;
    error = TakeChainingLock();
    if (error < 0)
        goto unpin;
    error = FindChainLink(panel, control, name, nullptr);
    if (error < 0)
        goto release_lock;
    if (error == 1) {
        error = CHAIN_ERR_NAME;
        goto release_lock;
    }
    error = SetUpRegistry();
    if (error < 0)
        goto release_lock;

    // The link is made before the panel is counted, so that running out of memory for it
    // leaves no registry list behind when this would have been the first row.
    link = NewChainLink();
    if (link == nullptr) {
        error = UIE_OUT_OF_MEMORY;
        goto release_lock;
    }
    link->name = StrDup(name);
    if (link->name == nullptr) {
        error = UIE_OUT_OF_MEMORY;
        goto free_link;
    }
    link->tag = kChainLinkTag;
    error = ReadCtrlCallbackPair(panel, control, &own.callback, &own.data);
    if (error < 0)
        goto free_link;
    WriteLowerPair(link, own);
    link->chainedCallback = callback != nullptr ? callback : PassEventOn;
    link->chainedCallbackData.store(callbackData, std::memory_order_release);
    error = AddPanelWithLinkedCallbacks(panel);
    if (error < 0)
        goto free_link;
    error = runTime.installCtrlCallback(panel, control, ChainDispatchCallback, link);
    if (error < 0)
        goto remove_panel;
    error = 0;
    goto release_lock;

remove_panel:
    RemovePanelWithLinkedCallbacks(panel);
free_link:
    FreeChainLink(link);
release_lock:
    ReleaseChainingLock();
unpin:
    // After the lock is released: a discard asked for meanwhile runs as the pin goes.
    UnpinCtrl(panel, control);
done:
    return error;
}

int GetChainedCallbackData(int panel, int control, const char *name, void **callbackData) {
    int error = 0;
    ChainLink *link = nullptr;
    void *data = nullptr;

    if (callbackData == nullptr) {
        error = UIE_NULL_POINTER;
        goto done;
    }
    error = TakeChainingLockFor(name);
    if (error < 0)
        goto done;
    error = FindDataLink(panel, control, name, &link, &data);
    if (error < 0)
        goto release_lock;
    if (name[0] != '\0')
        data = link->chainedCallbackData.load(std::memory_order_acquire);
    *callbackData = data;
release_lock:
    ReleaseChainingLock();
done:
    return error;
}

int SetChainedCallbackData(int panel, int control, const char *name, void *callbackData) {
    int error = 0;
    ChainLink *link = nullptr;
    void *ownData = nullptr;

    error = TakeChainingLockFor(name);
    if (error < 0)
        goto done;
    error = FindDataLink(panel, control, name, &link, &ownData);
    if (error < 0)
        goto release_lock;
    if (name[0] != '\0')
        link->chainedCallbackData.store(callbackData, std::memory_order_release);
    else if (link != nullptr)
        WriteLowerPair(link, CallbackPair{ReadLowerPair(link).callback, callbackData});
    else
        // Without a link the control's own pair is its current one: only its data changes.
        error = SetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, callbackData);
release_lock:
    ReleaseChainingLock();
done:
    return error;
}

int UnchainCtrlCallback(int panel, int control, const char *name) {
    return UnchainLink(panel, control, name, true, nullptr);
}

int UnchainCtrlCallbackIfData(int panel, int control, const char *name, void *callbackData) {
    int error = CheckLinkName(name);

    if (error == 0)
        error = UnchainLink(panel, control, name, false, callbackData);
    return error;
}

int CallCtrlCallback(int panel, int control, int event, intptr_t eventData1, intptr_t eventData2,
                     int *callbackReturnValue) {
    int error = 0;
    int returned = 0;
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;

    // Pinned before the pair is read, so that nothing the pair leads to is freed before
    // the call has returned.
    error = PinLiveCtrl(panel, control);
    if (error < 0)
        goto done;
    error = TakeChainingLock();
    if (error < 0)
        goto unpin;
    error = GetCtrlAttribute(panel, control, ATTR_CALLBACK_FUNCTION_POINTER, &callback);
    if (error < 0)
        goto release_lock;
    if (callback == nullptr) {
        error = 0;
        goto release_lock;
    }
    error = GetCtrlAttribute(panel, control, ATTR_CALLBACK_DATA, &data);
    if (error < 0)
        goto release_lock;
    ReleaseChainingLock();

    returned = callback(panel, control, event, data, eventData1, eventData2);
    if (callbackReturnValue != nullptr)
        *callbackReturnValue = returned;
    error = 1;
    goto unpin;

release_lock:
    ReleaseChainingLock();
unpin:
    UnpinCtrl(panel, control);
done:
    return error;
}

// ---------------------------------------------------------------------------
// [SECTION] Test hooks
// ---------------------------------------------------------------------------

ToolboxRunTime ToolboxTesting_RunTime() { return runTime; }

void ToolboxTesting_SetRunTime(const ToolboxRunTime &replacement) { runTime = replacement; }

void ToolboxTesting_FailAllocation(int n) {
    allocationsUntilFailure.store(n > 0 ? n : 0, std::memory_order_relaxed);
}

int ToolboxTesting_LiveBlocks() { return liveBlocks.load(std::memory_order_relaxed); }

std::vector<std::pair<int, int>> ToolboxTesting_RegistryRows() {
    std::vector<std::pair<int, int>> rows;
    LinkedPanelList **listPointer = TakeRegistry();

    if (listPointer == nullptr)
        return rows;
    if (*listPointer != nullptr) {
        for (const LinkedPanelEntry &row : **listPointer)
            rows.emplace_back(row.panel, row.linkCount);
    }
    ReleaseRegistry();
    return rows;
}

std::vector<std::string> ToolboxTesting_ChainNames(int panel, int control) {
    std::vector<std::string> names;
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;

    if (TakeChainingLock() < 0)
        return names;
    if (ReadCtrlCallbackPair(panel, control, &callback, &data) >= 0) {
        while (IsChainLink(callback, data)) {
            const ChainLink *link = static_cast<const ChainLink *>(data);
            const CallbackPair lower = ReadLowerPair(link);
            names.emplace_back(link->name);
            callback = lower.callback;
            data = lower.data;
        }
    }
    ReleaseChainingLock();
    return names;
}
