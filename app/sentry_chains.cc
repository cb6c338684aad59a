// The password fields' callback chains as one table, each field's links top to bottom (the
// first sees an event first and may keep it from those below), and start-up building the
// chains from it. The pause's key hold is on top, so that a pause holds back every key but
// Tab, Enter's moving on included; the change form's links and the seal sit above the
// password control, so the mark reads an entry that has taken the key; the pause's commit
// hold sits below it, directly above the command that the resource gives the field. Each
// link goes on top of those chained before it, so start-up chains the links below the
// password control before the conversion puts that on, and converts the fields in the
// table's order.
#include <string>

#include "pwctrl.h"
#include "sentry.h"
#include "sentry_panel.h"
#include "sentry_text.h"

namespace {

const SentryChainLink kKeyHold = {"Sentry Pause Keys", ChainKeyHold};
const SentryChainLink kMatchMark = {"Sentry Match Mark", ChainMatchMark};
const SentryChainLink kEnterMovesOn = {"Sentry Enter Moves On", ChainEnterMovesOn};
const SentryChainLink kSealedEntry = {"Sentry Sealed Entry", ChainSealedEntry};
const SentryChainLink kPasswordControl = {PWCTRL_CHAIN_NAME, nullptr};
const SentryChainLink kCommitHold = {"Sentry Pause", ChainCommitHold};

}  // namespace

const SentryFieldChain kSentryFieldChains[kSentryFieldCount] = {
    {PANEL_CONFIRM_PW,
     &passwordCtrlID3,
     {&kKeyHold, &kMatchMark, &kSealedEntry, &kPasswordControl, &kCommitHold}},
    {PANEL_NEW_PW,
     &passwordCtrlID2,
     {&kKeyHold, &kMatchMark, &kEnterMovesOn, &kSealedEntry, &kPasswordControl}},
    {PANEL_OLD_PW, &passwordCtrlID1, {&kKeyHold, &kEnterMovesOn, &kSealedEntry, &kPasswordControl}},
    {PANEL_LOGIN_PW, &passwordCtrlID0, {&kKeyHold, &kSealedEntry, &kPasswordControl, &kCommitHold}},
};

namespace {

int LinkCount(const SentryFieldChain &field) {
    int count = 0;

    while (count < kSentryChainLinksMax && field.links[count] != nullptr)
        ++count;
    return count;
}

// Where the password control stands in the field's chain: the links before it sit above it.
int PasswordControlAt(const SentryFieldChain &field) {
    int at = 0;

    while (at < LinkCount(field) && field.links[at] != &kPasswordControl)
        ++at;
    return at;
}

bool HasLink(const SentryFieldChain &field, const SentryChainLink *link) {
    for (int at = 0; at < LinkCount(field); ++at) {
        if (field.links[at] == link)
            return true;
    }
    return false;
}

// The field whose resource id is control, or null.
const SentryFieldChain *FieldOf(int control) {
    for (const SentryFieldChain &field : kSentryFieldChains) {
        if (field.resourceId == control)
            return &field;
    }
    return nullptr;
}

// Chains the field's links from..to-1 on control, the lowest first: each goes on top of
// those before it.
int ChainLinks(const SentryFieldChain &field, int from, int to, int control) {
    int code = 0;

    for (int at = to - 1; code >= 0 && at >= from; --at)
        code = field.links[at]->chain(control, field.links[at]->name);
    return code;
}

// Before the conversion, on each control in the panel's order: a field's links below the
// password control, and the pause's hold on any other control that carries a command, so
// that no command answers without it. A field the table gives no commit hold gets one all
// the same if the resource gives it a command.
int ChainBelowPasswordControls(void) {
    int control = 0;
    int code = GetPanelAttribute(mainPanelHandle, ATTR_PANEL_FIRST_CTRL, &control);

    while (code >= 0 && control != 0) {
        const SentryFieldChain *field = FieldOf(control);
        if (field == nullptr || !HasLink(*field, &kCommitHold))
            code = ChainCommitHold(control, kCommitHold.name);
        if (code >= 0 && field != nullptr)
            code = ChainLinks(*field, PasswordControlAt(*field) + 1, LinkCount(*field), control);
        if (code >= 0)
            code = GetCtrlAttribute(mainPanelHandle, control, ATTR_NEXT_CTRL, &control);
    }
    return code;
}

// Turns the field into a password field, limited to what PWord can hold; the limit is set
// right after the conversion because setting it empties the field. Returns the field's
// control id, or a negative code after one line on stderr.
int ConvertField(const SentryFieldChain &field) {
    const std::string control = std::to_string(field.resourceId);
    int style = 0;
    int result = GetCtrlAttribute(mainPanelHandle, field.resourceId, ATTR_CTRL_STYLE, &style);

    // A button or a label cannot show one mask per typed character.
    if (result >= 0 && style != CTRL_STRING) {
        PrintErrorLine(
            SentryText("{file}: control {control} must be a string field (kind = \"string\")"),
            {{"file", "Sentry.uir"}, {"control", control}});
        return UIE_WRONG_CONTROL_KIND;
    }
    result = PasswordCtrl_ConvertFromString(mainPanelHandle, field.resourceId);
    if (result < 0) {
        // Left a plain string control, the field would show a password in clear.
        PrintErrorLine(SentryText("{file}: control {control} cannot become a password field "
                                  "(error {code}: {reason})"),
                       {{"file", "Sentry.uir"},
                        {"control", control},
                        {"code", std::to_string(result)},
                        {"reason", GetUILErrorString(result)}});
        return result;
    }
    PasswordCtrl_SetAttribute(mainPanelHandle, result, PWCTRL_ATTR_MAX_LENGTH,
                              static_cast<int>(kSentryPasswordMax));
    return result;
}

int ReportSetUpFailure(int code) {
    PrintErrorLine(SentryText("the main panel cannot be set up: {reason}"),
                   {{"reason", GetUILErrorString(code)}});
    return code;
}

}  // namespace

int SetUpPasswordFields(void) {
    int code = ChainBelowPasswordControls();

    if (code >= 0)
        code = AddPauseNotice();
    if (code < 0)
        return ReportSetUpFailure(code);
    for (const SentryFieldChain &field : kSentryFieldChains) {
        *field.ctrlId = ConvertField(field);
        if (*field.ctrlId < 0)
            return *field.ctrlId;
    }
    for (const SentryFieldChain &field : kSentryFieldChains) {
        code = ChainLinks(field, 0, PasswordControlAt(field), *field.ctrlId);
        if (code < 0)
            return ReportSetUpFailure(code);
    }
    // Whatever the resource's label, the mark starts as the fields are.
    ShowMatchMark();
    return 0;
}
