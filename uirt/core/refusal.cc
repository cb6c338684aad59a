// Refusals: what the user hears and reads when a key is refused, decided here once for
// every refusal, whoever refuses (a front end, the standard processing, a callback through
// Beep) and whatever the front end.
#include "core.h"

namespace uirt::core {

constinit thread_local unsigned beepsOnThisThread = 0;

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

}  // namespace uirt::core

void uirt::RefuseKey(FrontEnd &frontEnd, Refusal why) { core::Refuse(&frontEnd, why); }

void Beep(void) { uirt::core::Refuse(uirt::core::Rt().frontEnd, uirt::Refusal::Other); }
