// Every allocation of the run time's operations, refused one at a time: each run in which
// one is refused returns UIE_OUT_OF_MEMORY and leaves the model and the heap as it found
// them; the sweep ends at the first run that no refusal reaches, which must succeed.
//
// Index of this file
// [SECTION] What a failed operation leaves as it found
// [SECTION] The sweep
// [SECTION] The operations swept
// [SECTION] Discards need no memory
// [SECTION] A text said while memory is short
// [SECTION] Keys and clicks that memory cannot take
#include <clocale>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_resource.h"
#include "core.h"
#include "failing_allocation.h"
#include "fixture.h"
#include "locales.h"
#include "panel_resource.h"
#include "scratch.h"

namespace {

using failing_allocation::FailAllocation;
using failing_allocation::Failed;
using failing_allocation::LiveBlocks;
using uirt::core::Held;
using uirt::core::Rt;

// Texts too long to be kept inside a string object: copying one allocates.
const std::string kLongTitle = "A title longer than a string keeps in place";
const std::string kLongLabel = "A label longer than a string keeps in place";
const std::string kLongMessage = "A message longer than a string keeps in place";
const std::string kLongValue(300, 'v');  // more than the room a field is made with

// Names each case of a table by its name field.
struct ByName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case> &param) const {
        return param.param.name;
    }
};

// ---------------------------------------------------------------------------
// [SECTION] What a failed operation leaves as it found
// ---------------------------------------------------------------------------

int releasesRun = 0;
void CountRelease(void *) { ++releasesRun; }

void NoTimerWork(void *) {}

int OnButton(int, int, int, void *, intptr_t, intptr_t) { return 0; }

// The run time's model as text (panels, controls, texts, focus, queued events, timers, the
// symbol table), and what a caller sees besides: popups shown, scripted input left, beeps,
// releases run.
std::string State() {
    std::ostringstream out;
    {
        Held rt(Rt());
        out << "active panel " << rt->activePanel << ", next " << rt->nextPanelHandle << ", events "
            << rt->pending.Count() << ", deferred " << rt->deferredDiscards.size() << ", hint "
            << rt->hintPanel << '/' << rt->hintControl << ", popup " << rt->popupOpen.load()
            << '\n';
        for (const auto &p : rt->panels) {
            out << "panel " << p->handle << " '" << p->title << "' " << p->top << ',' << p->left
                << ',' << p->width << ',' << p->height << " visible " << p->visible << " focus "
                << p->activeControl << " next " << p->nextControlId << " pins " << p->busy
                << " discarding " << p->discarding << '\n';
            for (const auto &c : p->controls) {
                out << "  control " << c->id << " style " << c->style << " '" << c->label
                    << "' text '" << c->text.View() << "' selection "
                    << static_cast<int>(c->selectionStart) << '+'
                    << static_cast<int>(c->selectionLength) << " max " << c->maxEntryLength
                    << " at " << c->top << ',' << c->left << ',' << c->width << ',' << c->height
                    << " visible " << c->visible << " bold " << c->bold << " secret "
                    << c->secretEntry << " callback " << reinterpret_cast<void *>(c->callback)
                    << '/' << c->callbackData << " pins " << c->busy << " releases "
                    << c->releasesWhenUnpinned.size() << '\n';
            }
        }
        for (const auto &timer : rt->timers) {
            out << "timer " << timer.handle << " due " << timer.due.time_since_epoch().count()
                << '\n';
        }
        out << "next timer " << rt->nextTimerHandle << '\n';
        for (const UirtSymbolEntry &symbol : rt->symbols) {
            out << "symbol " << symbol.name << ' ' << symbol.address << ' ' << symbol.kind << '\n';
        }
    }
    out << "popups " << uirt::test::Popups().size() << ", queued input "
        << uirt::test::QueuedInputCount() << ", beeps " << uirt::test::BeepCount()
        << ", releases run " << releasesRun << '\n';
    return out.str();
}

// Runs fn(rt) under the run time's lock.
template <typename Fn>
void WithModel(Fn fn) {
    Held rt(Rt());
    fn(rt);
}

// ---------------------------------------------------------------------------
// [SECTION] The sweep
// ---------------------------------------------------------------------------

struct Swept {
    int refused = 0;  // runs in which an allocation was refused
    int result = 0;   // what the run that no refusal reached returned
};

// Runs the operation with its first allocation refused, then its second, and so on, until a
// run makes no allocation that is refused.
Swept Sweep(const std::function<int()> &operation) {
    constexpr int kMostAllocations = 100000;
    Swept swept;
    for (int n = 1; n <= kMostAllocations; ++n) {
        const std::string before = State();
        const long blocksBefore = LiveBlocks();
        FailAllocation(n);
        const int result = operation();
        const bool refused = Failed();
        FailAllocation(0);
        const long blocksAfter = LiveBlocks();
        if (!refused) {
            swept.result = result;
            return swept;
        }
        ++swept.refused;
        EXPECT_EQ(result, UIE_OUT_OF_MEMORY) << "allocation " << n << " refused";
        EXPECT_EQ(blocksAfter, blocksBefore) << "allocation " << n << " refused";
        EXPECT_EQ(State(), before) << "allocation " << n << " refused";
        if (::testing::Test::HasFailure()) {
            return swept;
        }
    }
    ADD_FAILURE() << "still refused after " << kMostAllocations << " allocations";
    return swept;
}

// ---------------------------------------------------------------------------
// [SECTION] The operations swept
// ---------------------------------------------------------------------------

// What the operations work on: the fixture's displayed panel with two string fields and a
// button, and a text message; what a case keeps on the way.
struct Scene {
    int panel = 0;
    int field = 0;
    int other = 0;
    int button = 0;
    int label = 0;
    std::string resource;
    std::vector<int> locks;
    std::vector<int> variables;
    int handle = 0;
};

struct SweptCase {
    const char *name;
    // Prepares what the operation needs; nothing is refused meanwhile.
    void (*prepare)(Scene &scene);
    int (*operation)(Scene &scene);
    // Checks the result of the run that no refusal reached, and undoes what it made.
    void (*check)(Scene &scene, int result);
    int leastRefused;  // the allocations the operation makes at least
};
void PrintTo(const SweptCase &c, std::ostream *out) { *out << c.name; }

void NothingToPrepare(Scene &) {}

// The handles of thread locks and thread-safe variables go by chunks of slots, of 64, 128,
// 256 ... each: true when handle is the first of a chunk.
bool FirstOfAChunk(int handle) {
    for (int first = 1, size = 64; first <= handle; first += size, size *= 2) {
        if (first == handle) {
            return true;
        }
    }
    return false;
}

// How to make a thread lock or a thread-safe variable, and the blocks one takes from the
// pool of discarded ones needs (a variable's storage).
struct Maker {
    int (*make)(int *handle);
    long pooledBlocks;
};
const Maker kLock{[](int *handle) { return NewThreadLock(nullptr, 0, handle); }, 0};
const Maker kVariable{[](int *handle) { return NewThreadSafeVar(64, handle); }, 1};

// Makes items until the next one must be made new, not taken from the pool of discarded ones,
// and, when chunk is true, its handle opens a chunk of slots.
void TakeEveryPooled(std::vector<int> &taken, const Maker &maker, bool chunk) {
    taken.reserve(1024);
    bool fresh = false;
    while (!fresh || (chunk && !FirstOfAChunk(taken.back() + 1))) {
        int handle = 0;
        const long before = LiveBlocks();
        ASSERT_EQ(maker.make(&handle), 0);
        fresh = LiveBlocks() - before > maker.pooledBlocks;
        taken.push_back(handle);
    }
}

void CheckLock(Scene &scene, int result) {
    EXPECT_EQ(result, 0);
    if (!scene.locks.empty()) {
        EXPECT_EQ(scene.handle, scene.locks.back() + 1) << "no handle is lost to a failure";
    }
    EXPECT_EQ(GetThreadLock(scene.handle), 0);
    EXPECT_EQ(ReleaseThreadLock(scene.handle), 0);
    EXPECT_EQ(DiscardThreadLock(scene.handle), 0);
}

void CheckVariable(Scene &scene, int result) {
    EXPECT_EQ(result, 0);
    if (!scene.variables.empty()) {
        EXPECT_EQ(scene.handle, scene.variables.back() + 1) << "no handle is lost to a failure";
    }
    unsigned char value[64];
    std::fill(std::begin(value), std::end(value), 1);
    EXPECT_EQ(GetThreadSafeVar(scene.handle, value), 0);
    EXPECT_EQ(std::count(std::begin(value), std::end(value), 0), 64);
    EXPECT_EQ(DiscardThreadSafeVar(scene.handle), 0);
}

std::string PanelTitle(int panel) {
    char title[VAL_MAX_TEXT_LENGTH + 1] = "";
    EXPECT_EQ(GetPanelAttribute(panel, ATTR_TITLE, title), 0);
    return title;
}

std::string ControlLabel(int panel, int control) {
    char label[VAL_MAX_TEXT_LENGTH + 1] = "";
    EXPECT_EQ(GetCtrlAttribute(panel, control, ATTR_LABEL_TEXT, label), 0);
    return label;
}

const UirtSymbolEntry kButtonSymbols[] = {
    {"cmd_Button", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
};

const UirtSymbolEntry kLongSymbols[] = {
    {"cmd_AFunctionWithALongName", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
    {"cmd_AnotherWithALongName", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
    {"cmd_Button", reinterpret_cast<void *>(&OnButton), UIRT_SYMBOL_FUNCTION},
};

// The panel that loads, with a callback that the symbol table lacks: it loads nothing.
std::string BadResource() {
    std::string text = test_support::kGoodPanel;
    text.replace(text.find("cmd_Button"), 10, "cmd_Missing");
    return text;
}

const SweptCase kSweptCases[] = {
    {"NewPanel", [](Scene &) { WithModel([](const Held &rt) { rt->panels.shrink_to_fit(); }); },
     [](Scene &) { return NewPanel(0, kLongTitle.c_str(), 1, 2, 30, 40); },
     [](Scene &, int result) {
         ASSERT_GT(result, 0);
         EXPECT_EQ(PanelTitle(result), kLongTitle);
         EXPECT_EQ(DiscardPanel(result), 0);
     },
     3},
    {"NewCtrlString",
     [](Scene &s) {
         WithModel(
             [&](const Held &rt) { uirt::core::FindPanel(rt, s.panel)->controls.shrink_to_fit(); });
     },
     [](Scene &s) { return NewCtrl(s.panel, CTRL_STRING, kLongLabel.c_str(), 200, 10); },
     [](Scene &s, int result) {
         ASSERT_GT(result, 0);
         EXPECT_EQ(ControlLabel(s.panel, result), kLongLabel);
         EXPECT_EQ(DiscardCtrl(s.panel, result), 0);
     },
     4},
    {"NewCtrlTextMessage", NothingToPrepare,
     [](Scene &s) { return NewCtrl(s.panel, CTRL_TEXT_MSG, kLongLabel.c_str(), 200, 10); },
     [](Scene &s, int result) {
         ASSERT_GT(result, 0);
         EXPECT_EQ(uirt::test::Text(s.panel, result), kLongLabel);
         EXPECT_EQ(DiscardCtrl(s.panel, result), 0);
     },
     3},
    {"LoadPanel",
     [](Scene &s) {
         test_support::WriteFile(s.resource, test_support::kGoodPanel);
         ASSERT_EQ(SetProgramSymbolTable(kButtonSymbols, 1), 0);
     },
     [](Scene &s) { return LoadPanel(0, s.resource.c_str(), 7); },
     [](Scene &, int result) {
         ASSERT_GT(result, 0);
         EXPECT_EQ(uirt::test::Text(result, 3), "abc");
         EXPECT_EQ(DiscardPanel(result), 0);
     },
     20},
    {"LoadPanelOfACompiledResource",
     [](Scene &s) {
         test_support::WriteFile(s.resource,
                                 compiled::Sealed(compiled::Body({compiled::GoodPanel()})));
         ASSERT_EQ(SetProgramSymbolTable(kButtonSymbols, 1), 0);
     },
     [](Scene &s) { return LoadPanel(0, s.resource.c_str(), 7); },
     [](Scene &, int result) {
         ASSERT_GT(result, 0);
         EXPECT_EQ(uirt::test::Text(result, 3), "abc");
         EXPECT_EQ(DiscardPanel(result), 0);
     },
     15},
    {"LoadPanelOfABadResource",
     [](Scene &s) {
         test_support::WriteFile(s.resource, BadResource());
         ASSERT_EQ(SetProgramSymbolTable(kButtonSymbols, 1), 0);
     },
     [](Scene &s) { return LoadPanel(0, s.resource.c_str(), 7); },
     [](Scene &, int result) {
         EXPECT_EQ(result, UIE_BAD_RESOURCE);
         EXPECT_NE(std::string(GetResourceErrorText()).find("cmd_Missing"), std::string::npos);
     },
     20},
    {"SetCtrlValBeyondTheFieldsRoom", NothingToPrepare,
     [](Scene &s) { return SetCtrlVal(s.panel, s.field, kLongValue.c_str()); },
     [](Scene &s, int result) {
         EXPECT_EQ(result, 0);
         EXPECT_EQ(uirt::test::Text(s.panel, s.field), kLongValue);
     },
     1},
    {"SetCtrlAttributeLabelOfATextMessage", NothingToPrepare,
     [](Scene &s) {
         return SetCtrlAttribute(s.panel, s.label, ATTR_LABEL_TEXT, kLongLabel.c_str());
     },
     [](Scene &s, int result) {
         EXPECT_EQ(result, 0);
         EXPECT_EQ(ControlLabel(s.panel, s.label), kLongLabel);
         EXPECT_EQ(uirt::test::Text(s.panel, s.label), kLongLabel);
     },
     1},
    {"SetPanelAttributeTitle", NothingToPrepare,
     [](Scene &s) { return SetPanelAttribute(s.panel, ATTR_TITLE, kLongTitle.c_str()); },
     [](Scene &s, int result) {
         EXPECT_EQ(result, 0);
         EXPECT_EQ(PanelTitle(s.panel), kLongTitle);
     },
     1},
    {"SetActiveCtrlWithTheEventQueueFull",
     [](Scene &s) {
         for (bool toField = false; Rt().pending.Room() >= 2; toField = !toField) {
             ASSERT_EQ(SetActiveCtrl(s.panel, toField ? s.field : s.other), 0);
         }
     },
     [](Scene &s) { return SetActiveCtrl(s.panel, s.button); },
     [](Scene &s, int result) {
         EXPECT_EQ(result, 0);
         EXPECT_EQ(GetActiveCtrl(s.panel), s.button);
         uirt::core::DrainPendingEvents();
     },
     1},
    {"StartTimer",
     [](Scene &) {
         WithModel([](const Held &rt) {
             ASSERT_TRUE(rt->timers.empty());
             rt->timers.shrink_to_fit();
         });
     },
     [](Scene &) { return StartTimer(60000, NoTimerWork, nullptr); },
     [](Scene &, int result) {
         ASSERT_GT(result, 0);
         EXPECT_EQ(StopTimer(result), 0);
     },
     1},
    {"CallWhenCtrlUnpinned", [](Scene &s) { ASSERT_EQ(PinCtrl(s.panel, s.field), 0); },
     [](Scene &s) { return CallWhenCtrlUnpinned(s.panel, s.field, CountRelease, nullptr); },
     [](Scene &s, int result) {
         EXPECT_EQ(result, 0);
         const int before = releasesRun;
         EXPECT_EQ(UnpinCtrl(s.panel, s.field), 0);
         EXPECT_EQ(releasesRun, before + 1);
     },
     1},
    {"NewThreadLockMadeNew", [](Scene &s) { TakeEveryPooled(s.locks, kLock, false); },
     [](Scene &s) { return NewThreadLock("swept", 0, &s.handle); }, CheckLock, 1},
    {"NewThreadLockOpeningAChunk", [](Scene &s) { TakeEveryPooled(s.locks, kLock, true); },
     [](Scene &s) { return NewThreadLock("swept", 0, &s.handle); }, CheckLock, 2},
    {"NewThreadSafeVarFromThePool",
     [](Scene &s) {
         ASSERT_EQ(NewThreadSafeVar(64, &s.handle), 0);
         ASSERT_EQ(DiscardThreadSafeVar(s.handle), 0);
     },
     [](Scene &s) { return NewThreadSafeVar(64, &s.handle); }, CheckVariable, 1},
    {"NewThreadSafeVarMadeNew", [](Scene &s) { TakeEveryPooled(s.variables, kVariable, false); },
     [](Scene &s) { return NewThreadSafeVar(64, &s.handle); }, CheckVariable, 2},
    {"NewThreadSafeVarOpeningAChunk",
     [](Scene &s) { TakeEveryPooled(s.variables, kVariable, true); },
     [](Scene &s) { return NewThreadSafeVar(64, &s.handle); }, CheckVariable, 3},
    {"MessagePopup", [](Scene &) { uirt::test::QueueKey(VAL_ENTER_VKEY); },
     [](Scene &) { return MessagePopup(kLongTitle.c_str(), kLongMessage.c_str()); },
     [](Scene &, int result) {
         EXPECT_EQ(result, 0);
         const std::vector<uirt::test::PopupRecord> popups = uirt::test::Popups();
         ASSERT_EQ(popups.size(), 1u);
         EXPECT_EQ(popups[0].title, kLongTitle);
         EXPECT_EQ(popups[0].message, kLongMessage);
         EXPECT_EQ(uirt::test::QueuedInputCount(), 0);
     },
     2},
    {"SetProgramSymbolTable",
     [](Scene &) { ASSERT_EQ(SetProgramSymbolTable(kButtonSymbols, 1), 0); },
     [](Scene &) { return SetProgramSymbolTable(kLongSymbols, 3); },
     [](Scene &, int result) {
         EXPECT_EQ(result, 0);
         WithModel([](const Held &rt) {
             ASSERT_EQ(rt->symbols.size(), 3u);
             EXPECT_STREQ(rt->symbols[0].name, "cmd_AFunctionWithALongName");
         });
     },
     4},
};

class AllocationFailure : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        scene.panel = panel;
        scene.field = field;
        scene.other = other;
        scene.button = button;
        scene.label = NewCtrl(panel, CTRL_TEXT_MSG, "Label", 130, 10);
        ASSERT_GT(scene.label, 0);
        scene.resource = (scratch.path() / "sweep.uir").string();
        // The thread's resource error text is given room for every text a sweep leaves, so
        // that a run which sets one holds no more blocks than before.
        EXPECT_LT(LoadPanel(0, (scratch.path() / std::string(200, 'n')).c_str(), 1), 0);
    }
    void TearDown() override {
        PanelTest::TearDown();
        for (int lock : scene.locks) {
            DiscardThreadLock(lock);
        }
        for (int variable : scene.variables) {
            DiscardThreadSafeVar(variable);
        }
        SetProgramSymbolTable(nullptr, 0);
    }

    test_support::ScratchDir scratch{"uirt-sweep"};
    Scene scene;
};

class AllocationSweep : public AllocationFailure,
                        public ::testing::WithParamInterface<SweptCase> {};

TEST_P(AllocationSweep, EachRefusedAllocationFailsTheOperationWholeAndTheLastRunSucceeds) {
    const SweptCase &c = GetParam();
    c.prepare(scene);
    ASSERT_FALSE(HasFatalFailure());
    const Swept swept = Sweep([&] { return c.operation(scene); });
    ASSERT_FALSE(HasFailure());
    EXPECT_GE(swept.refused, c.leastRefused);
    c.check(scene, swept.result);
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweep, ::testing::ValuesIn(kSweptCases), ByName());

TEST_F(AllocationFailure, LoadPanelThatMemoryCannotHoldSaysSo) {
    test_support::WriteFile(scene.resource, test_support::kGoodPanel);
    ASSERT_EQ(SetProgramSymbolTable(kButtonSymbols, 1), 0);
    FailAllocation(5);
    const int result = LoadPanel(0, scene.resource.c_str(), 7);
    FailAllocation(0);
    EXPECT_EQ(result, UIE_OUT_OF_MEMORY);
    EXPECT_EQ(std::string(GetResourceErrorText()), scene.resource + ": out of memory");
}

// ---------------------------------------------------------------------------
// [SECTION] Discards need no memory
// ---------------------------------------------------------------------------

TEST_F(AllocationFailure, DiscardingControlsAndPanelsNeedsNoMemory) {
    FailAllocation(1);
    const int discardedControl = DiscardCtrl(scene.panel, scene.other);
    const int discardedPanel = DiscardPanel(scene.panel);
    const bool refused = Failed();
    FailAllocation(0);
    EXPECT_EQ(discardedControl, 0);
    EXPECT_EQ(discardedPanel, 0);
    EXPECT_FALSE(refused);
    EXPECT_EQ(DisplayPanel(scene.panel), UIE_INVALID_PANEL);
}

// ---------------------------------------------------------------------------
// [SECTION] A text said while memory is short
// ---------------------------------------------------------------------------

// In Korean the first text looks for its catalogue, which takes memory: while none is
// left (the program's first error may be that it ran out), the text comes in English,
// never as an exception out of a C function.
TEST_F(AllocationFailure, AResultCodesTextIsSaidWhileMemoryIsShort) {
    std::string error;
    ASSERT_TRUE(test_support::BuildLocale(test_support::kKoreanUtf8, &error)) << error;
    ASSERT_NE(std::setlocale(LC_MESSAGES, "ko_KR.UTF-8"), nullptr);
    int refused = 0;
    const char *said = nullptr;
    for (int n = 1; n <= 100; ++n) {
        FailAllocation(n);
        said = GetUILErrorString(UIE_OUT_OF_MEMORY);
        const bool wasRefused = Failed();
        FailAllocation(0);
        if (!wasRefused) {
            break;
        }
        ++refused;
        EXPECT_STREQ(said, "out of memory") << "allocation " << n << " refused";
    }
    std::setlocale(LC_MESSAGES, "C");
    EXPECT_GE(refused, 1);
    EXPECT_STREQ(said, "메모리가 부족합니다");
}

// ---------------------------------------------------------------------------
// [SECTION] Keys and clicks that memory cannot take
// ---------------------------------------------------------------------------

// What a control's callback saw; it may fill the event queue before the standard
// processing runs, and then refuse the allocation that would make room.
struct Seen {
    int keys = 0;
    int clicks = 0;
    int commits = 0;
    int changes = 0;
    bool fillQueue = false;
    int fillPanel = 0;  // a hidden panel whose two fields the focus goes between
    int fillFields[2] = {0, 0};
};

int Record(int, int, int event, void *data, intptr_t, intptr_t) {
    Seen &seen = *static_cast<Seen *>(data);
    switch (event) {
    case EVENT_KEYPRESS: ++seen.keys; break;
    case EVENT_LEFT_CLICK: ++seen.clicks; break;
    case EVENT_COMMIT: ++seen.commits; break;
    case EVENT_VAL_CHANGED: ++seen.changes; break;
    default: return 0;
    }
    if (seen.fillQueue && (event == EVENT_KEYPRESS || event == EVENT_LEFT_CLICK)) {
        for (int i = 0; Rt().pending.Room() >= 2; i = 1 - i) {
            SetActiveCtrl(seen.fillPanel, seen.fillFields[i]);
        }
        FailAllocation(1);
    }
    return 0;
}

TEST_F(AllocationFailure, AKeyThatTheFieldHasNoRoomForIsRefused) {
    Seen seen;
    ASSERT_EQ(InstallCtrlCallback(scene.panel, scene.field, Record, &seen), 0);
    const std::string full(256, 'x');  // all the room a field is made with
    ASSERT_EQ(SetCtrlVal(scene.panel, scene.field, full.c_str()), 0);
    const int beeps = uirt::test::BeepCount();

    FailAllocation(1);
    const int result = uirt::test::PressKey(scene.panel, scene.field, 'y');
    const bool refused = Failed();
    FailAllocation(0);

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(seen.keys, 1);
    EXPECT_EQ(seen.changes, 0);
    EXPECT_EQ(uirt::test::BeepCount(), beeps + 1);
    EXPECT_EQ(uirt::test::Text(scene.panel, scene.field), full);
    EXPECT_EQ(uirt::test::Caret(scene.panel, scene.field), 256);

    EXPECT_EQ(uirt::test::PressKey(scene.panel, scene.field, 'y'), 0);
    EXPECT_EQ(seen.changes, 1);
    EXPECT_EQ(uirt::test::Text(scene.panel, scene.field), full + "y");
}

struct QueueCase {
    const char *name;
    bool onButton;
    bool click;
    int keyCode;
    // Once taken (the focus on the other field before):
    bool focusOnButton;
    int commits;
    const char *text;  // of the field
};
void PrintTo(const QueueCase &c, std::ostream *out) { *out << c.name; }

const QueueCase kQueueCases[] = {
    {"CharacterInAField", false, false, 'a', false, 0, "a"},
    {"TabInAField", false, false, VAL_TAB_VKEY, true, 0, ""},
    {"EnterOnAButton", true, false, VAL_ENTER_VKEY, false, 1, ""},
    {"ClickOnAButton", true, true, 0, true, 1, ""},
};

class FullEventQueue : public AllocationFailure, public ::testing::WithParamInterface<QueueCase> {};

// What the input's standard processing would queue finds no room: it does nothing, a key
// beeps, and once the queue has been delivered the same input is taken.
TEST_P(FullEventQueue, InputWhoseEventsFindNoRoomIsRefused) {
    const QueueCase &c = GetParam();
    const int control = c.onButton ? scene.button : scene.field;
    Seen seen;
    seen.fillPanel = NewPanel(0, "Filler", 0, 0, 100, 100);
    seen.fillFields[0] = NewCtrl(seen.fillPanel, CTRL_STRING, "A", 10, 10);
    seen.fillFields[1] = NewCtrl(seen.fillPanel, CTRL_STRING, "B", 50, 10);
    ASSERT_GT(seen.fillFields[1], 0);
    ASSERT_EQ(InstallCtrlCallback(scene.panel, control, Record, &seen), 0);
    ASSERT_EQ(SetActiveCtrl(scene.panel, scene.other), 0);
    uirt::core::DrainPendingEvents();
    auto input = [&] {
        return c.click ? uirt::test::LeftClick(scene.panel, control)
                       : uirt::test::PressKey(scene.panel, control, c.keyCode);
    };
    const int beeps = uirt::test::BeepCount();

    seen.fillQueue = true;
    const int result = input();
    const bool refused = Failed();
    FailAllocation(0);
    seen.fillQueue = false;

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(refused);
    EXPECT_EQ(seen.commits, 0);
    EXPECT_EQ(seen.changes, 0);
    EXPECT_EQ(uirt::test::Text(scene.panel, scene.field), "");
    EXPECT_EQ(GetActiveCtrl(scene.panel), scene.other);
    EXPECT_EQ(uirt::test::BeepCount(), beeps + (c.click ? 0 : 1));

    EXPECT_EQ(input(), 0);
    EXPECT_EQ(GetActiveCtrl(scene.panel), c.focusOnButton ? scene.button : scene.other);
    EXPECT_EQ(seen.commits, c.commits);
    EXPECT_EQ(uirt::test::Text(scene.panel, scene.field), c.text);
    EXPECT_EQ(seen.changes, std::string(c.text).empty() ? 0 : 1);
    DiscardPanel(seen.fillPanel);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FullEventQueue, ::testing::ValuesIn(kQueueCases), ByName());

}  // namespace
