// Callbacks: swallowing and rewriting keys, discard, re-entry, and the callback attributes.
#include <string>
#include <vector>

#include "fixture.h"

using namespace uirt::test;

namespace {

// The comparison itself is the result: 1 for a keypress, which swallows the key, and 0 for every
// other event, so focus and discard events pass through untouched.
int Swallow(int, int, int event, void *, intptr_t, intptr_t) { return event == EVENT_KEYPRESS; }

// Turns every character key into 'X', as a masking filter would.
int RewriteToX(int, int, int event, void *, intptr_t, intptr_t eventData2) {
    if (event == EVENT_KEYPRESS) {
        // For a keypress, eventData2 carries the address of the key code, so a write through this
        // pointer changes the key that the control goes on to process.
        int *key = reinterpret_cast<int *>(eventData2);
        // Only character keys have no bits under VAL_VKEY_MASK. Without this test the backspace in
        // RewrittenKeyIsTheOneProcessed would turn into a fourth 'X' instead of deleting one.
        if ((*key & VAL_VKEY_MASK) == 0) {
            *key = 'X';
        }
    }
    return 0;
}

using Callbacks = PanelTest;

TEST_F(Callbacks, NonZeroResultSwallowsTheKey) {
    ASSERT_EQ(InstallCtrlCallback(panel, field, Swallow, nullptr), 0);
    EXPECT_EQ(PressKey(panel, field, 'a'), 1);
    // Tab is tried as well as a character because it acts on the focus, not the text; the check of
    // the active control below shows that a swallowed Tab leaves the focus on the field.
    EXPECT_EQ(PressKey(panel, field, VAL_TAB_VKEY), 1);
    EXPECT_EQ(Text(panel, field), "");
    EXPECT_EQ(GetActiveCtrl(panel), field);
}

TEST_F(Callbacks, RewrittenKeyIsTheOneProcessed) {
    ASSERT_EQ(InstallCtrlCallback(panel, field, RewriteToX, nullptr), 0);
    TypeText(panel, field, "abc");
    PressKey(panel, field, VAL_BACKSPACE_VKEY);
    // The three characters arrive as "XXX"; the backspace is not rewritten and removes one, which
    // leaves "XX".
    EXPECT_EQ(Text(panel, field), "XX");
}

TEST_F(Callbacks, CallbackAttributesReadAndWriteThePair) {
    int marker = 0;
    // Setting takes the pointer itself, while getting, further down, takes the address of a
    // variable to fill.
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_CALLBACK_FUNCTION_POINTER, &Swallow), 0);
    ASSERT_EQ(SetCtrlAttribute(panel, field, ATTR_CALLBACK_DATA, &marker), 0);
    CtrlCallbackPtr callback = nullptr;
    void *data = nullptr;
    ASSERT_EQ(GetCtrlAttribute(panel, field, ATTR_CALLBACK_FUNCTION_POINTER, &callback), 0);
    ASSERT_EQ(GetCtrlAttribute(panel, field, ATTR_CALLBACK_DATA, &data), 0);
    EXPECT_EQ(callback, &Swallow);
    EXPECT_EQ(data, &marker);
    // Reading the pair back would also pass if it were merely stored; a swallowed key shows that
    // the function set through the attribute is the one really called.
    EXPECT_EQ(PressKey(panel, field, 'a'), 1);
}

// Collects the ids of discarded controls in the order in which their EVENT_DISCARD arrives;
// several controls can share one record.
struct Discards {
    std::vector<int> controls;
};

int RecordDiscard(int, int control, int event, void *data, intptr_t, intptr_t) {
    if (event == EVENT_DISCARD) {
        static_cast<Discards *>(data)->controls.push_back(control);
    }
    return 0;
}

TEST_F(Callbacks, DiscardPanelTellsEachControlInPanelOrder) {
    Discards seen;
    // The callbacks are installed in an order that differs from the expected one, so the result
    // can't pass by following the order of installation.
    for (int control : {button, field, other}) {
        ASSERT_EQ(InstallCtrlCallback(panel, control, RecordDiscard, &seen), 0);
    }
    ASSERT_EQ(DiscardPanel(panel), 0);
    EXPECT_EQ(seen.controls, (std::vector<int>{field, other, button}));
    EXPECT_EQ(DisplayPanel(panel), UIE_INVALID_PANEL);
    // The panel is already gone, so the fixture's handle is cleared to leave the tear-down nothing
    // to discard.
    panel = 0;
}

TEST_F(Callbacks, DiscardCtrlTellsTheControlThenRemovesIt) {
    Discards seen;
    ASSERT_EQ(InstallCtrlCallback(panel, other, RecordDiscard, &seen), 0);
    ASSERT_EQ(DiscardCtrl(panel, other), 0);
    EXPECT_EQ(seen.controls, std::vector<int>{other});
    EXPECT_EQ(SetCtrlVal(panel, other, "x"), UIE_INVALID_CONTROL);
    // The id of the discarded control has just become free, yet the new control must get one above
    // button's.
    const int next = NewCtrl(panel, CTRL_STRING, "", 130, 10);
    EXPECT_GT(next, button) << "control ids are never reused";
}

// Changes the focus and discards its own control from inside a keypress.
struct Reentry {
    int panel = 0;
    int target = 0;
    bool discardSelf = false;
    bool focusEventDuringCallback = false;
    bool goneInsideCallback = false;
    // True only while Reenter is handling a keypress; NoteFocus reads it to tell whether a focus
    // event was delivered in the middle of that call.
    bool inside = false;
    // One log for both callbacks, so that the order of events across two controls can be compared.
    std::vector<int> events;
};

// Logs each event before acting on it, then on a keypress moves the focus and, if asked, discards
// its own control. Both calls give rise to further events for callbacks that share this record.
int Reenter(int panel, int control, int event, void *data, intptr_t, intptr_t) {
    auto *r = static_cast<Reentry *>(data);
    r->events.push_back(event);
    if (event == EVENT_KEYPRESS) {
        r->inside = true;
        SetActiveCtrl(r->panel, r->target);
        if (r->discardSelf) {
            DiscardCtrl(panel, control);
            // Still there until this callback returns.
            r->goneInsideCallback = SetCtrlVal(panel, control, "still here") != 0;
        }
        // Cleared before returning, so that a focus event delivered after the callback does not
        // count as one delivered inside it.
        r->inside = false;
        return 1;
    }
    return 0;
}

int NoteFocus(int, int, int event, void *data, intptr_t, intptr_t) {
    auto *r = static_cast<Reentry *>(data);
    if (event == EVENT_GOT_FOCUS && r->inside) {
        r->focusEventDuringCallback = true;
    }
    if (event == EVENT_GOT_FOCUS) {
        // Stored negated, so that the target's gain of focus can't be mistaken for an event that
        // Reenter logged for its own control.
        r->events.push_back(-EVENT_GOT_FOCUS);
    }
    return 0;
}

TEST_F(Callbacks, EventsCausedInsideACallbackArriveAfterItReturns) {
    Reentry r;
    r.panel = panel;
    r.target = other;
    // The focus is set before the callbacks go in, so the events of this first change stay out of
    // the log.
    ASSERT_EQ(SetActiveCtrl(panel, field), 0);
    ASSERT_EQ(InstallCtrlCallback(panel, field, Reenter, &r), 0);
    ASSERT_EQ(InstallCtrlCallback(panel, other, NoteFocus, &r), 0);
    PressKey(panel, field, 'a');
    EXPECT_FALSE(r.focusEventDuringCallback);
    // Reenter logs the keypress and then the field's loss of focus; NoteFocus adds the negated
    // gain last. Delivery during SetActiveCtrl would also have set focusEventDuringCallback.
    EXPECT_EQ(r.events, (std::vector<int>{EVENT_KEYPRESS, EVENT_LOST_FOCUS, -EVENT_GOT_FOCUS}));
    EXPECT_EQ(GetActiveCtrl(panel), other);
}

TEST_F(Callbacks, DiscardFromInsideOwnCallbackWaitsForItToReturn) {
    Reentry r;
    r.panel = panel;
    r.target = other;
    r.discardSelf = true;
    ASSERT_EQ(InstallCtrlCallback(panel, field, Reenter, &r), 0);
    PressKey(panel, field, 'a');
    EXPECT_FALSE(r.goneInsideCallback);
    EXPECT_EQ(r.events.back(), EVENT_DISCARD);
    EXPECT_EQ(SetCtrlVal(panel, field, "x"), UIE_INVALID_CONTROL);
}

// ---------------------------------------------------------------------------
// [SECTION] Pins: releases and discards wait for the last one
// ---------------------------------------------------------------------------

void CountRelease(void *count) { ++*static_cast<int *>(count); }

// Hands a release to the run time from inside the callback, and reports whether it ran there.
struct ReleaseInside {
    int released = 0;
    // Starts at -1 so that the 0 expected later proves both that the commit reached the callback
    // and that the release had not yet run.
    int releasedBeforeReturn = -1;
};

int ReleaseFromInside(int panel, int control, int event, void *data, intptr_t, intptr_t) {
    auto *r = static_cast<ReleaseInside *>(data);
    if (event == EVENT_COMMIT) {
        CallWhenCtrlUnpinned(panel, control, CountRelease, &r->released);
        r->releasedBeforeReturn = r->released;
    }
    return 0;
}

TEST_F(Callbacks, AReleaseWaitsForTheLastPin) {
    int released = 0;
    EXPECT_EQ(CallWhenCtrlUnpinned(panel, field, CountRelease, &released), 0);
    EXPECT_EQ(released, 1) << "a control nobody pins lets go at once";

    released = 0;
    ASSERT_EQ(PinCtrl(panel, field), 0);
    // Pins are counted: two pins need two unpins, and the release runs within the second one. A
    // third unpin finds no pin and returns UIE_NOT_PINNED.
    ASSERT_EQ(PinCtrl(panel, field), 0);
    EXPECT_EQ(CallWhenCtrlUnpinned(panel, field, CountRelease, &released), 0);
    EXPECT_EQ(UnpinCtrl(panel, field), 0);
    EXPECT_EQ(released, 0) << "one pin is left";
    EXPECT_EQ(UnpinCtrl(panel, field), 0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(UnpinCtrl(panel, field), UIE_NOT_PINNED);

    ReleaseInside inside;
    ASSERT_EQ(InstallCtrlCallback(panel, field, ReleaseFromInside, &inside), 0);
    Commit(panel, field);
    EXPECT_EQ(inside.releasedBeforeReturn, 0) << "a running callback pins its control";
    EXPECT_EQ(inside.released, 1);

    released = 0;
    // Even for an unknown control the release runs and the call succeeds, so a caller can hand
    // over its data without first checking that the control exists. PinCtrl reports the same id as
    // an error.
    EXPECT_EQ(CallWhenCtrlUnpinned(panel, 999, CountRelease, &released), 0);
    EXPECT_EQ(released, 1) << "a control that is gone lets go at once";
    EXPECT_EQ(PinCtrl(panel, 999), UIE_INVALID_CONTROL);
    EXPECT_EQ(CallWhenCtrlUnpinned(panel, field, nullptr, nullptr), UIE_NULL_POINTER);
}

TEST_F(Callbacks, ADiscardWaitsForTheLastPin) {
    Discards seen;
    ASSERT_EQ(InstallCtrlCallback(panel, other, RecordDiscard, &seen), 0);
    ASSERT_EQ(PinCtrl(panel, other), 0);
    EXPECT_EQ(DiscardCtrl(panel, other), 0);
    // DiscardCtrl has returned 0 but only noted the request: the control has not been told yet and
    // still takes values.
    EXPECT_TRUE(seen.controls.empty());
    EXPECT_EQ(SetCtrlVal(panel, other, "still here"), 0);

    // This one call drops the last pin, delivers EVENT_DISCARD and removes the control.
    EXPECT_EQ(UnpinCtrl(panel, other), 0);
    EXPECT_EQ(seen.controls, std::vector<int>{other});
    EXPECT_EQ(SetCtrlVal(panel, other, "x"), UIE_INVALID_CONTROL);
}

// Pins its control during its discard and keeps the pin afterwards, as a thread that is
// still working on the control would.
int PinDuringDiscard(int panel, int control, int event, void *, intptr_t, intptr_t) {
    if (event == EVENT_DISCARD) {
        PinCtrl(panel, control);
    }
    return 0;
}

TEST_F(Callbacks, AControlPinnedDuringItsDiscardGoesWithTheLastPin) {
    ASSERT_EQ(InstallCtrlCallback(panel, other, PinDuringDiscard, nullptr), 0);
    int released = 0;
    EXPECT_EQ(DiscardCtrl(panel, other), 0);
    // The discard event has already been delivered, but the pin taken inside it keeps the control,
    // so the release has to wait for that pin too.
    EXPECT_EQ(CallWhenCtrlUnpinned(panel, other, CountRelease, &released), 0);
    EXPECT_EQ(released, 0);
    EXPECT_EQ(UnpinCtrl(panel, other), 0);
    EXPECT_EQ(released, 1);
    EXPECT_EQ(SetCtrlVal(panel, other, "x"), UIE_INVALID_CONTROL);

    ASSERT_EQ(InstallCtrlCallback(panel, field, PinDuringDiscard, nullptr), 0);
    // Keeps the handle for the checks below, since the fixture's copy is cleared. One pinned
    // control holds back its whole panel, which goes with the unpin.
    const int gone = panel;
    EXPECT_EQ(DiscardPanel(gone), 0);
    panel = 0;  // nothing left for the tear-down
    int visible = 0;
    EXPECT_EQ(GetPanelAttribute(gone, ATTR_PANEL_VISIBLE, &visible), 0) << "still pinned";
    EXPECT_EQ(UnpinCtrl(gone, field), 0);
    EXPECT_EQ(GetPanelAttribute(gone, ATTR_PANEL_VISIBLE, &visible), UIE_INVALID_PANEL);
}

// Once a discard has begun, only its own callbacks may still pin the control or set its
// callback (a chain puts back the pair below its link). A pin taken afterwards, and a call of
// the callback through it, would reach the data that the discard freed; a callback installed
// on a control of a panel being discarded would never be told of its discard.
struct DuringDiscard {
    // Both results start at 1, so a 0 shows that the install was really attempted and succeeded.
    int installOther = 1;
    int installOwn = 1;
    int other = 0;
};

int WorkDuringDiscard(int panel, int control, int event, void *data, intptr_t, intptr_t) {
    auto *during = static_cast<DuringDiscard *>(data);
    if (event == EVENT_DISCARD) {
        // The pin comes first and is never dropped here, so the control outlives its discard and
        // the test can probe it in that state.
        PinCtrl(panel, control);
        if (during->other != 0) {
            during->installOther = InstallCtrlCallback(panel, during->other, Swallow, nullptr);
        }
        during->installOwn = InstallCtrlCallback(panel, control, nullptr, nullptr);
    }
    return 0;
}

TEST_F(Callbacks, OnlyTheDiscardsOwnCallbacksWorkOnAControlWhoseDiscardHasBegun) {
    DuringDiscard during;
    during.other = button;
    ASSERT_EQ(InstallCtrlCallback(panel, other, WorkDuringDiscard, &during), 0);
    EXPECT_EQ(DiscardCtrl(panel, other), 0);
    EXPECT_EQ(during.installOwn, 0);
    EXPECT_EQ(during.installOther, 0) << "the panel itself is not being discarded";
    // The pin still holds the control, but its discard callback has returned, so new pins and
    // changes to the callback pair are refused as if it were gone.
    EXPECT_EQ(PinCtrl(panel, other), UIE_INVALID_CONTROL);
    EXPECT_EQ(InstallCtrlCallback(panel, other, Swallow, nullptr), UIE_INVALID_CONTROL);
    EXPECT_EQ(SetCtrlAttribute(panel, other, ATTR_CALLBACK_DATA, &during), UIE_INVALID_CONTROL);
    EXPECT_EQ(UnpinCtrl(panel, other), 0) << "the discard's own pin";
    EXPECT_EQ(SetCtrlVal(panel, other, "x"), UIE_INVALID_CONTROL);

    during = DuringDiscard{};
    during.other = button;
    // The first half left Swallow installed on button; it is cleared before the panel's discard.
    ASSERT_EQ(InstallCtrlCallback(panel, button, nullptr, nullptr), 0);
    ASSERT_EQ(InstallCtrlCallback(panel, field, WorkDuringDiscard, &during), 0);
    const int gone = panel;
    EXPECT_EQ(DiscardPanel(gone), 0);
    panel = 0;  // nothing left for the tear-down
    // The same install that worked during the discard of a single control is refused here, because
    // button belongs to the panel being discarded.
    EXPECT_EQ(during.installOther, UIE_INVALID_CONTROL);
    EXPECT_EQ(UnpinCtrl(gone, field), 0);
    int visible = 0;
    EXPECT_EQ(GetPanelAttribute(gone, ATTR_PANEL_VISIBLE, &visible), UIE_INVALID_PANEL);
}

TEST_F(Callbacks, InvalidHandlesAreRefused) {
    EXPECT_EQ(PressKey(panel + 1000, field, 'a'), UIE_INVALID_PANEL);
    EXPECT_EQ(PressKey(panel, 999, 'a'), UIE_INVALID_CONTROL);
    EXPECT_EQ(InstallCtrlCallback(panel, 999, Swallow, nullptr), UIE_INVALID_CONTROL);
    EXPECT_EQ(GetCtrlAttribute(panel, field, ATTR_TEXT_LENGTH, nullptr), UIE_NULL_POINTER);
    EXPECT_STREQ(GetUILErrorString(UIE_INVALID_CONTROL), "no control with that id on the panel");
    EXPECT_STREQ(GetUILErrorString(-9999), "unknown error");
}

TEST(AppendChar, AppendsWithinCapacityOnly) {
    char text[4] = "ab";
    // Capacity 4 holds three characters and the terminator, so 'c' just fits. The shift modifier
    // is dropped from the code before the character is stored.
    EXPECT_EQ(AppendChar(text, sizeof text, 'c' | VAL_SHIFT_MODIFIER), 0);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(AppendChar(text, sizeof text, 'd'), UIE_TEXT_TOO_LONG);
    EXPECT_STREQ(text, "abc");
    // With no terminator within the two bytes there is no end to append at, and the call reports
    // the text as too long.
    char unterminated[2] = {'x', 'y'};
    EXPECT_EQ(AppendChar(unterminated, sizeof unterminated, 'z'), UIE_TEXT_TOO_LONG);
    EXPECT_EQ(AppendChar(nullptr, 4, 'z'), UIE_NULL_POINTER);
}

}  // namespace
