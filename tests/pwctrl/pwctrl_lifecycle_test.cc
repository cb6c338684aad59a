// Conversion, creation, revert and removal of password controls, including every
// allocation that a conversion can find refused.
//
// Index of this file
// [SECTION] Conversion
// [SECTION] Creation
// [SECTION] Revert
// [SECTION] Removal
// [SECTION] The removal operation and the lock-held flag
// [SECTION] Removal from a callback chained above the password control

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "frontend.h"
#include "pwctrl_test_support.h"
#include "toolbox_testing.h"

namespace pwctrl_test {
namespace {

// The panel's row in the chaining registry: its link count, 0 when it has no row.
int RegistryLinks(int panel) {
    for (const auto &[rowPanel, links] : ToolboxTesting_RegistryRows()) {
        if (rowPanel == panel) {
            return links;
        }
    }
    return 0;
}

// Kept apart from RegistryLinks, which gives 0 both for a panel without a row and for a row with
// no links left; only this one tells that the row itself is gone.
bool HasRegistryRow(int panel) {
    for (const auto &row : ToolboxTesting_RegistryRows()) {
        if (row.first == panel) {
            return true;
        }
    }
    return false;
}

// Number of controls on a displayed panel, as a front end would draw them.
int ControlCount(int panel) {
    for (const uirt::PanelView &view : uirt::SnapshotPanels()) {
        if (view.handle == panel) {
            return static_cast<int>(view.controls.size());
        }
    }
    // Stands for a panel that is not in the snapshot, so that it cannot be confused with a
    // displayed panel that has no controls.
    return -1;
}

// Every test built on this class must end with as many toolbox blocks as it began with, and
// without a registry row for its panel. The count is taken after the base fixture is set up and
// compared after it is torn down, so the discard of whatever a test leaves behind is included.
class LifecycleTest : public PasswordCtrlFixture {
  protected:
    // The registry list lives from its first row until exit: make it now, so that every
    // test, also one run alone, starts from the same number of toolbox blocks.
    static void SetUpTestSuite() {
        PasswordCtrlFixture::SetUpTestSuite();
        // One throwaway password control is enough to make the list. Discarding its panel releases
        // its own link and row, so that only the list stays in the starting count.
        const int warmUp = NewPanel(0, "warm-up", 0, 0, 100, 100);
        const int control = PasswordCtrl_Create(warmUp, "warm-up", 10, 10);
        ASSERT_GT(control, 0);
        ASSERT_EQ(DiscardPanel(warmUp), 0);
    }

    void SetUp() override {
        PasswordCtrlFixture::SetUp();
        blocksBefore = ToolboxTesting_LiveBlocks();
    }
    void TearDown() override {
        // Switched off first, because a failed ASSERT can leave a test with the refusal still
        // armed, and it would then hit the clean-up or the next test.
        ToolboxTesting_FailAllocation(0);
        PasswordCtrlFixture::TearDown();
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
        EXPECT_FALSE(HasRegistryRow(panel));
    }

    // A plain string control: no record, its own text shown in clear, keys reach its
    // own callback unchanged.
    void ExpectPlainField(const std::string &text) {
        // Types a k and so changes the field: a caller that goes on with the same text has to set
        // it again, and one that needs the log has to read it before, since it is emptied here.
        // The key arriving as 'k' and not as a mask shows that no handler is left in between.
        EXPECT_FALSE(IsPasswordCtrl(panel, field));
        int value = 0;
        EXPECT_EQ(PasswordCtrl_GetAttribute(panel, field, PWCTRL_ATTR_MAX_LENGTH, &value),
                  PWCTRL_ERR_NOT_PASSWORD_CTRL);
        EXPECT_EQ(uirt::test::Text(panel, field), text);
        own = {};
        EXPECT_EQ(uirt::test::PressKey(panel, field, 'k'), 0);
        EXPECT_EQ(own.keysProcessed, std::vector<int>{'k'});
        EXPECT_EQ(uirt::test::Text(panel, field), text + "k");
    }

    int blocksBefore = 0;
};

// ---------------------------------------------------------------------------
// [SECTION] Conversion
// ---------------------------------------------------------------------------

struct ConversionCase {
    const char *name;
    std::string fieldText;
    std::string password;
};

// In the last row 400 characters are cut to 255, all 200 s and the first 55 t. Bytes above 127
// count as one character each. The z ends the hex escape before it, as it is no hex digit.
const ConversionCase conversionCases[] = {
    {"FieldWithText", "abc", "abc"},
    {"EmptyField", "", ""},
    {"HighBytes", "\xb0\xa1z", "\xb0\xa1z"},
    {"Exactly255", std::string(255, 'r'), std::string(255, 'r')},
    {"LongerThan255", std::string(200, 's') + std::string(200, 't'),
     std::string(200, 's') + std::string(55, 't')},
};

class ConversionTest : public LifecycleTest,
                       public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, FieldTextBecomesThePasswordShownMasked) {
    const ConversionCase &c = GetParam();
    ASSERT_EQ(SetCtrlVal(panel, field, c.fieldText.c_str()), 0);

    EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, field), field);

    ExpectMasked(c.password);
    EXPECT_EQ(MaxLength(panel, field), 255);
    EXPECT_EQ(MaskCharacter(panel, field), '*');
    int entryLength = 0;
    EXPECT_EQ(GetCtrlAttribute(panel, field, ATTR_MAX_ENTRY_LENGTH, &entryLength), 0);
    EXPECT_EQ(entryLength, 255);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);
    EXPECT_EQ(RegistryLinks(panel), 1);
    const PasswordCtrlData *record = RecordOf(panel, field);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->panel, panel);
    EXPECT_EQ(record->ctrl, field);
    EXPECT_EQ(record->valid.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(PasswordCtrl, ConversionTest, ::testing::ValuesIn(conversionCases),
                         NameField());

TEST_F(LifecycleTest, SecondConversionIsRefusedAndTheFirstKeepsWorking) {
    ASSERT_EQ(SetCtrlVal(panel, field, "abc"), 0);
    Convert();
    // The record's address and the block count are kept to show that the refused call neither
    // replaced the first record nor left part of a second one behind.
    const PasswordCtrlData *first = RecordOf(panel, field);
    const int blocks = ToolboxTesting_LiveBlocks();

    EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, field), PWCTRL_ERR_NOT_PASSWORD_CTRL);

    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocks);
    EXPECT_EQ(RegistryLinks(panel), 1);
    EXPECT_EQ(RecordOf(panel, field), first);
    ExpectMasked("abc");
    own = {};
    uirt::test::TypeText(panel, field, "d");
    EXPECT_EQ(own.keysProcessed, std::vector<int>{'*'});
    ExpectMasked("abcd");
}

TEST_F(LifecycleTest, ConversionOfMissingControlLeavesNothing) {
    EXPECT_LT(PasswordCtrl_ConvertFromString(panel, 9999), 0);
    EXPECT_LT(PasswordCtrl_ConvertFromString(9999, field), 0);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    ExpectPlainField("");
}

// Every allocation a conversion makes, refused one at a time: the record's own, then
// each of the chain's (link, name, registry list or row).
TEST_F(LifecycleTest, RefusedAllocationAtEachPointLeavesAPlainControl) {
    ASSERT_EQ(SetCtrlVal(panel, field, "clear"), 0);

    // There are two separate switches: this one refuses the record's own allocation,
    // ToolboxTesting_FailAllocation those of the chaining. The argument n refuses the nth
    // allocation, and 0 turns the refusal off.
    PasswordCtrlTesting_FailAllocation(1);
    EXPECT_EQ(PasswordCtrl_ConvertFromString(panel, field), PWCTRL_ERR_OUT_OF_MEMORY);
    PasswordCtrlTesting_FailAllocation(0);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    EXPECT_FALSE(HasRegistryRow(panel));
    ExpectPlainField("clear");
    ASSERT_EQ(SetCtrlVal(panel, field, "clear"), 0);

    int failingPoints = 0;
    int result = PWCTRL_ERR_OUT_OF_MEMORY;
    // Refuses the first chain allocation, then the second, and so on, until n exceeds the number
    // that a conversion makes and it succeeds. The bound of 20 ends the loop if that never
    // happens. The result starts out negative so that the first round runs.
    for (int n = 1; n <= 20 && result < 0; ++n) {
        SCOPED_TRACE("chain allocation " + std::to_string(n) + " refused");
        ToolboxTesting_FailAllocation(n);
        result = PasswordCtrl_ConvertFromString(panel, field);
        // Turned off before the checks, whose own calls could otherwise meet the refusal.
        ToolboxTesting_FailAllocation(0);
        if (result < 0) {
            ++failingPoints;
            EXPECT_EQ(result, PWCTRL_ERR_OUT_OF_MEMORY);
            EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
            EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
            EXPECT_FALSE(HasRegistryRow(panel));
            ExpectPlainField("clear");
            ASSERT_EQ(SetCtrlVal(panel, field, "clear"), 0);
        }
    }
    EXPECT_EQ(result, field);
    // Without this check, a refusal that never took effect would let the first round succeed and
    // the test pass with nothing tried.
    EXPECT_GE(failingPoints, 2) << "the link and its name at least";
    ExpectMasked("clear");
}

// ---------------------------------------------------------------------------
// [SECTION] Creation
// ---------------------------------------------------------------------------

TEST_F(LifecycleTest, CreateMakesAnEmptyPasswordControl) {
    const int created = PasswordCtrl_Create(panel, "New", 70, 10);

    ASSERT_GT(created, 0);
    EXPECT_NE(created, field);
    EXPECT_EQ(HiddenText(panel, created), "");
    EXPECT_EQ(MaxLength(panel, created), 255);
    EXPECT_EQ(uirt::test::PressKey(panel, created, 'n'), 0);
    EXPECT_EQ(HiddenText(panel, created), "n");
    EXPECT_EQ(uirt::test::Text(panel, created), "*");
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);
}

// Tries three points of failure: no such panel, no memory for the record, and none for the chain.
// In the last two a control may already be on the panel, and the unchanged number of controls
// shows that it was taken off again.
TEST_F(LifecycleTest, FailedCreateLeavesNoControl) {
    const int controls = ControlCount(panel);
    ASSERT_GT(controls, 0);

    EXPECT_LT(PasswordCtrl_Create(9999, "New", 70, 10), 0);
    PasswordCtrlTesting_FailAllocation(1);
    EXPECT_EQ(PasswordCtrl_Create(panel, "New", 70, 10), PWCTRL_ERR_OUT_OF_MEMORY);
    PasswordCtrlTesting_FailAllocation(0);
    ToolboxTesting_FailAllocation(1);
    EXPECT_EQ(PasswordCtrl_Create(panel, "New", 70, 10), PWCTRL_ERR_OUT_OF_MEMORY);
    ToolboxTesting_FailAllocation(0);

    EXPECT_EQ(ControlCount(panel), controls);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
}

// ---------------------------------------------------------------------------
// [SECTION] Revert
// ---------------------------------------------------------------------------

TEST_F(LifecycleTest, RevertKeepsTheMasksAndEndsThePasswordControl) {
    ASSERT_EQ(SetCtrlVal(panel, field, "abc"), 0);
    Convert();

    EXPECT_EQ(PasswordCtrl_RevertToString(panel, field), field);

    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    EXPECT_FALSE(HasRegistryRow(panel));
    for (int attribute : {PWCTRL_ATTR_MAX_LENGTH, PWCTRL_ATTR_VALUE, PWCTRL_ATTR_MASK_CHARACTER}) {
        char buffer[256] = "";
        EXPECT_EQ(PasswordCtrl_GetAttribute(panel, field, attribute, buffer),
                  PWCTRL_ERR_NOT_PASSWORD_CTRL);
        EXPECT_EQ(PasswordCtrl_SetAttribute(panel, field, attribute, 0),
                  PWCTRL_ERR_NOT_PASSWORD_CTRL);
    }
    // The revert does not bring the password back: the field keeps its three masks as ordinary
    // text.
    ExpectPlainField("***");
    // Starts at -1 so that a read which wrote nothing could not pass for 0.
    int secret = -1;
    EXPECT_EQ(GetCtrlAttribute(panel, field, ATTR_SECRET_ENTRY, &secret), 0);
    EXPECT_EQ(secret, 0) << "front ends learn that the field takes a secret no more";
    EXPECT_EQ(PasswordCtrl_RevertToString(panel, field), PWCTRL_ERR_NOT_PASSWORD_CTRL);
}

TEST_F(LifecycleTest, RevertOfPlainControlIsRefused) {
    ASSERT_EQ(SetCtrlVal(panel, field, "plain"), 0);

    EXPECT_EQ(PasswordCtrl_RevertToString(panel, field), PWCTRL_ERR_NOT_PASSWORD_CTRL);

    ExpectPlainField("plain");
}

TEST_F(LifecycleTest, RevertedControlCanBeConvertedAgain) {
    Convert();
    ASSERT_EQ(PasswordCtrl_RevertToString(panel, field), field);
    ASSERT_EQ(SetCtrlVal(panel, field, "again"), 0);

    Convert();

    ExpectMasked("again");
    own = {};
    uirt::test::TypeText(panel, field, "!");
    EXPECT_EQ(own.keysProcessed, std::vector<int>{'*'});
    ExpectMasked("again!");
}

// ---------------------------------------------------------------------------
// [SECTION] Removal
// ---------------------------------------------------------------------------

TEST_F(LifecycleTest, DiscardingTheControlFreesRecordAndLink) {
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "gone"), 0);
    // Copied before the discard, since the record that holds it is freed by it. Afterwards the
    // lock can be judged only by its handle, and UIE_INVALID_LOCK tells that it was disposed of
    // together with the record.
    const int lockHandle = RecordOf(panel, field)->lockHandle;

    EXPECT_EQ(DiscardCtrl(panel, field), 0);

    EXPECT_EQ(CountOf(own.events, EVENT_DISCARD), 1);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    EXPECT_FALSE(HasRegistryRow(panel));
    EXPECT_EQ(GetThreadLock(lockHandle), UIE_INVALID_LOCK);
}

TEST_F(LifecycleTest, DiscardingAPanelOfFourFreesFourRecordsAndLinksOnce) {
    const int four = NewPanel(0, "Four", 10, 10, 200, 300);
    ASSERT_GT(four, 0);
    // Each field has a log of its own, so that a discard event delivered twice to one field and
    // not at all to another cannot cancel out in the count.
    OwnCallbackLog logs[4];
    int fields[4];
    for (int i = 0; i < 4; ++i) {
        fields[i] = NewCtrl(four, CTRL_STRING, "Field", 10 + 30 * i, 10);
        ASSERT_GT(fields[i], 0);
        ASSERT_EQ(InstallCtrlCallback(four, fields[i], LoggingCallback, &logs[i]), 0);
        ASSERT_EQ(PasswordCtrl_ConvertFromString(four, fields[i]), fields[i]);
        uirt::test::TypeText(four, fields[i], std::string(i + 1, 'p'));
    }
    ASSERT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 4);
    // The links of one panel are counted in one row, so the row has to outlast the first three
    // removals and go with the fourth.
    ASSERT_EQ(RegistryLinks(four), 4);

    EXPECT_EQ(DiscardPanel(four), 0);

    for (const OwnCallbackLog &log : logs) {
        EXPECT_EQ(CountOf(log.events, EVENT_DISCARD), 1);
    }
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    EXPECT_FALSE(HasRegistryRow(four));
}

// ---------------------------------------------------------------------------
// [SECTION] The removal operation and the lock-held flag
// ---------------------------------------------------------------------------

TEST_F(LifecycleTest, DetachOfNullDoesNothingWhateverTheFlag) {
    Convert();
    // Both values are tried because a set flag normally makes the removal release the lock and
    // clear the flag. With no record there is no lock to release, so 1 has to stay 1.
    for (int flag : {0, 1}) {
        int lockHeld = flag;
        DetachPasswordCtrlData(nullptr, &lockHeld);
        EXPECT_EQ(lockHeld, flag);
    }
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);
    ExpectMasked("");
}

TEST_F(LifecycleTest, DetachWithFlagClearTakesAndReleasesTheLock) {
    ASSERT_EQ(SetCtrlVal(panel, field, "abc"), 0);
    Convert();
    PasswordCtrlData *record = RecordOf(panel, field);
    const int lockHandle = record->lockHandle;
    // The flag tells the removal whether the caller already holds the record's lock. Here it does
    // not, so the lock is taken inside, and the flag must still be 0 afterwards.
    int lockHeld = 0;

    DetachPasswordCtrlData(record, &lockHeld);

    EXPECT_EQ(lockHeld, 0);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    EXPECT_EQ(GetThreadLock(lockHandle), UIE_INVALID_LOCK);
    ExpectPlainField("***");
}

TEST_F(LifecycleTest, DetachWithFlagSetReleasesTheCallersHoldAndClearsTheFlag) {
    Convert();
    PasswordCtrlData *record = RecordOf(panel, field);
    const int lockHandle = record->lockHandle;
    // Plays a caller that is already inside the lock. The hold passes to the removal, which clears
    // the flag so that the caller will not release a lock that no longer exists.
    ASSERT_EQ(GetThreadLock(lockHandle), 0);
    int lockHeld = 1;

    DetachPasswordCtrlData(record, &lockHeld);

    EXPECT_EQ(lockHeld, 0);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(GetThreadLock(lockHandle), UIE_INVALID_LOCK);
    ExpectPlainField("");
}

// On a discard the dispatcher takes the record's link out of the chain before the handler
// removes the record. Should the field be converted again in between (by another thread or a
// callback), the removal must leave the newer conversion's link alone, though it bears the
// same name: else the newer record could never be reached again, nor wiped and freed.
TEST_F(LifecycleTest, RemovalLeavesTheLinkOfANewerConversionAlone) {
    // SecretMemory blocks have a counter of their own, because a record freed without its secret
    // block would leave the record count right.
    const int secretBlocksBefore = SecretMemoryTesting_LiveBlocks();
    Convert();
    PasswordCtrlData *older = RecordOf(panel, field);
    // Plays the dispatcher's part: the link goes while the older record stays allocated. That is
    // also what lets the second Convert succeed, since a field that still has its link is refused.
    ASSERT_EQ(UnchainCtrlCallback(panel, field, PWCTRL_CHAIN_NAME), 1);
    Convert();
    ASSERT_EQ(PasswordCtrl_SetAttribute(panel, field, PWCTRL_ATTR_VALUE, "newer"), 0);
    PasswordCtrlData *newer = RecordOf(panel, field);
    int lockHeld = 0;

    EXPECT_EQ(DetachPasswordCtrlData(older, &lockHeld), 0);

    EXPECT_EQ(RecordOf(panel, field), newer);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore + 1);
    uirt::test::TypeText(panel, field, "!");
    ExpectMasked("newer!");
    // The newer record can still be reached through its link, so an ordinary revert is able to
    // free it.
    EXPECT_EQ(PasswordCtrl_RevertToString(panel, field), field);
    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(SecretMemoryTesting_LiveBlocks(), secretBlocksBefore);
}

// A discard arriving while the control's own callback runs a nested operation: the
// record must still be freed once, by the handler.
int DiscardingCallback(int panel, int control, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_COMMIT) {
        DiscardCtrl(panel, control);
    }
    return 0;
}

TEST_F(LifecycleTest, DiscardFromTheControlsOwnCallbackFreesTheRecordOnce) {
    ASSERT_EQ(InstallCtrlCallback(panel, field, DiscardingCallback, nullptr), 0);
    Convert();
    uirt::test::TypeText(panel, field, "ab");

    uirt::test::Commit(panel, field);

    EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
    EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    EXPECT_FALSE(IsPasswordCtrl(panel, field));
}

// A conversion asked for while the field's discard runs, from the field's own callback or
// from another thread meanwhile, is refused: its record and link would outlive the field.
struct ConvertDuringDiscard {
    bool fromAnotherThread = false;
    // Starts at a value other than the refusal expected, so that a callback which never ran fails
    // the check.
    int result = 1;
};

int ConvertWhileDiscarded(int panel, int control, int event, void *callbackData, intptr_t,
                          intptr_t) {
    auto *during = static_cast<ConvertDuringDiscard *>(callbackData);
    if (event == EVENT_DISCARD) {
        if (during->fromAnotherThread) {
            // Joined inside the callback, so the discard stands still while the other thread
            // tries. The conversion must therefore not wait for anything that the discarding
            // thread holds, or neither would go on. The join also keeps the captured references
            // valid for as long as the thread runs.
            std::thread([&] {
                during->result = PasswordCtrl_ConvertFromString(panel, control);
            }).join();
        } else {
            during->result = PasswordCtrl_ConvertFromString(panel, control);
        }
    }
    return 0;
}

TEST_F(LifecycleTest, AConversionDuringTheFieldsDiscardIsRefusedAndLeavesNothing) {
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "another thread" : "the field's own callback");
        ConvertDuringDiscard during;
        during.fromAnotherThread = fromAnotherThread;
        ASSERT_EQ(InstallCtrlCallback(panel, field, ConvertWhileDiscarded, &during), 0);
        Convert();
        uirt::test::TypeText(panel, field, "hunter2");
        ASSERT_EQ(DiscardCtrl(panel, field), 0);
        EXPECT_EQ(during.result, UIE_INVALID_CONTROL);
        EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
        EXPECT_FALSE(HasRegistryRow(panel));
        // The discard took the field away; a new one in its place serves the next round and the
        // tear-down.
        field = NewCtrl(panel, CTRL_STRING, "Field", 40, 10);
        ASSERT_GT(field, 0);
    }
}

// ---------------------------------------------------------------------------
// [SECTION] Removal from a callback chained above the password control
// ---------------------------------------------------------------------------

// A callback that an application chains above "Password Control": on its event it reverts
// the control and looks at what is left of the record meanwhile.
struct RevertingAbove {
    int event = 0;
    // Fetched before the event, because after the revert the control no longer leads to its
    // record.
    PasswordCtrlData *record = nullptr;
    int revertResult = 1000;
    int recordsDuring = -1;
    bool passwordWipedDuring = false;
};

int RevertingAboveCallback(int panel, int control, int event, void *callbackData, intptr_t,
                           intptr_t) {
    auto *above = static_cast<RevertingAbove *>(callbackData);
    if (event == above->event) {
        above->event = 0;  // once: the record is gone afterwards
        above->revertResult = PasswordCtrl_RevertToString(panel, control);
        above->recordsDuring = PasswordCtrlTesting_LiveRecords();
        // Reading the record after the revert is allowed only because its memory is kept until the
        // event has passed down the chain. Were it freed at once, this read and the handler's turn
        // still to come would touch released memory.
        const char *password = above->record->password;
        // Looks at the whole array, beyond the terminator too, so that no tail of a longer
        // password can stay behind unnoticed.
        above->passwordWipedDuring =
            std::all_of(password, password + sizeof above->record->password,
                        [](char byte) { return byte == '\0'; });
    }
    return 0;
}

TEST_F(LifecycleTest, ACallbackAboveMayRevertTheControlDuringAKeypressOrItsDiscard) {
    struct Case {
        const char *what;
        int event;
    };
    const Case cases[] = {{"keypress", EVENT_KEYPRESS}, {"discard", EVENT_DISCARD}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        own = OwnCallbackLog{};
        ASSERT_EQ(InstallCtrlCallback(panel, field, LoggingCallback, &own), 0);
        Convert();
        uirt::test::TypeText(panel, field, "ab");
        RevertingAbove above;
        above.event = c.event;
        above.record = RecordOf(panel, field);
        // Chained after the conversion and so above the handler: it sees each event first and can
        // revert the control before the handler gets its turn.
        ASSERT_EQ(ChainCtrlCallback(panel, field, RevertingAboveCallback, &above, "Application"),
                  0);

        if (c.event == EVENT_KEYPRESS) {
            uirt::test::PressKey(panel, field, 'c');
        } else {
            ASSERT_EQ(DiscardCtrl(panel, field), 0);
        }

        EXPECT_EQ(above.revertResult, field);
        // Removed, wiped, but still allocated while the event was on its way down.
        EXPECT_EQ(above.recordsDuring, recordsBefore + 1);
        EXPECT_TRUE(above.passwordWipedDuring);
        EXPECT_EQ(PasswordCtrlTesting_LiveRecords(), recordsBefore);
        // Three key presses reach the field's own callback: a and b while it was a password
        // control, and c after the revert. This is counted before ExpectPlainField, which empties
        // the log.
        EXPECT_EQ(CountOf(own.events, c.event), c.event == EVENT_KEYPRESS ? 3 : 1);
        if (c.event == EVENT_KEYPRESS) {
            // The handler let the key through untouched: the plain field took it as typed.
            EXPECT_EQ(own.keysProcessed.back(), 'c');
            // The a and b were left as two masks, and the c came in clear.
            ExpectPlainField("**c");
            // The panel keeps its row for the application's own link, which the revert must not
            // take along. That link has to be removed here, because its callback data is local to
            // this round.
            EXPECT_EQ(RegistryLinks(panel), 1);
            EXPECT_EQ(UnchainCtrlCallback(panel, field, "Application"), 1);
        } else {
            // A discard takes every link of the control with it, the application's included, so
            // there is nothing left to unchain.
            EXPECT_FALSE(HasRegistryRow(panel));
            field = NewCtrl(panel, CTRL_STRING, "Field", 40, 10);
            ASSERT_GT(field, 0);
        }
        EXPECT_EQ(ToolboxTesting_LiveBlocks(), blocksBefore);
    }
}

}  // namespace
}  // namespace pwctrl_test
