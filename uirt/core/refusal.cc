// Refusals: what the user hears and reads when a key is refused, decided here once for
// every refusal, whoever refuses (a front end, the standard processing, a callback through
// Beep) and whatever the front end.
#include "core.h"
#include "encoding.h"
#include "runtime_text.h"

namespace uirt::core {

constinit thread_local unsigned beepsOnThisThread = 0;

namespace {

// The hint's English, the run time's text.
constexpr const char *kNotAsciiHint = MarkedText("Check the Hangul/English key");

}  // namespace

// Every refusal beeps. A character beyond ASCII refused in a secret-entry field says why
// there too, since the user cannot see what was typed: most often a keyboard left in Hangul
// mode. Any other refusal leaves the hint as it was.
void Refuse(FrontEnd *frontEnd, Refusal why) {
    if (why == Refusal::NotAscii) {
        Held rt(Rt());
        Panel *panel = FindPanel(rt, rt->activePanel);
        Control *control =
            panel != nullptr ? FindControl(rt, panel, panel->activeControl) : nullptr;
        if (control != nullptr && control->style == CTRL_STRING && control->secretEntry) {
            rt->hintPanel = panel->handle;
            rt->hintControl = control->id;
            Touch(rt);
        }
    }
    ++beepsOnThisThread;
    if (frontEnd != nullptr) {
        frontEnd->Beep();
    }
}

const std::string &NotAsciiHint(const Held &rt) {
    const char *text = RuntimeText(kNotAsciiHint);
    if (text != rt->hintSource) {
        std::string cp949;
        // A translation that code page 949 cannot hold leaves the English, which it can.
        if (Utf8ToCp949(text, &cp949) != 0) {
            cp949 = kNotAsciiHint;
        }
        rt->hintText = std::move(cp949);
        rt->hintSource = text;
    }
    return rt->hintText;
}

}  // namespace uirt::core

void uirt::RefuseKey(FrontEnd &frontEnd, Refusal why) { core::Refuse(&frontEnd, why); }

void Beep(void) { uirt::core::Refuse(uirt::core::Rt().frontEnd, uirt::Refusal::Other); }
