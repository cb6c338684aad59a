// The desktop front end on FLTK 1.3: one window per displayed panel, drawn from the
// core's snapshot. Widgets here only draw; every key and click is encoded and handed to
// the core, which edits the model, and the next Present draws the result. No widget ever
// holds a text of its own, so nothing typed can reach a clipboard, a selection or a tooltip.
// This file holds the front end's life cycle (opening the display and the toolkit, the
// first window's coming on the screen, shut-down), its drawing of the panels' windows and
// its factory; the rest lives beside it by idea (see desktop_frontend_impl.h).

#include <fcntl.h>
#include <unistd.h>

#include <FL/Fl.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "desktop_frontend.h"
#include "desktop_frontend_impl.h"
#include "display_probe.h"
#include "runtime_text.h"
#include "window_program.h"

namespace uirt::desktop {

DesktopFrontEnd::DesktopFrontEnd(int wakeRead, int wakeWrite,
                                 std::unique_ptr<DisplayDeadline> deadline, char **handBack)
    : wakeRead_(wakeRead), wakeWrite_(wakeWrite), deadline_(std::move(deadline)),
      handBack_(handBack) {
    Fl::add_fd(wakeRead_, FL_READ, &DesktopFrontEnd::OnWake, this);
    Fl::add_system_handler(&DesktopFrontEnd::OnXEvent, this);
}

void DesktopFrontEnd::Present() {
    if (shutDown_ || displayLost || failed_) {
        return;
    }
    // The connection's time runs until the first window is on the screen.
    const bool first = !onScreen_;
    if (first) {
        deadline_->Resume();
    }
    PresentPanels();
    if (first) {
        ComeOnScreen();
    }
}

void DesktopFrontEnd::PresentPanels() {
    uint64_t generation = ModelGeneration();
    if (presented_ && generation == presentedGeneration_) {
        return;
    }
    presented_ = true;
    presentedGeneration_ = generation;

    std::set<int> displayed;
    SnapshotPanels(views_);
    for (const PanelView &view : views_) {
        displayed.insert(view.handle);
        std::unique_ptr<PanelWindow> &window = windows_[view.handle];
        if (window == nullptr) {
            window = std::make_unique<PanelWindow>(this, view);
        } else {
            window->Update(view);
        }
        bool opened = !window->shown();
        if (opened) {
            ShowFixed(*window, FixedFrame::Panel);
        }
        if (view.active && (opened || activePanel_ != view.handle)) {
            activePanel_ = view.handle;
            window->show();  // raises it
            TakeFocus(*window);
        }
    }
    for (auto it = windows_.begin(); it != windows_.end();) {
        if (displayed.count(it->first) != 0) {
            ++it;
            continue;
        }
        if (activePanel_ == it->first) {
            activePanel_ = 0;
        }
        it->second->hide();
        it = windows_.erase(it);
    }
    Fl::flush();
}

void DesktopFrontEnd::ComeOnScreen() {
    if (windows_.empty() && !deadline_->Expired()) {
        deadline_->Pause();
        return;
    }
    if (!displayLost) {
        XSync(fl_display, False);
    }
    deadline_->Finish();
    onScreen_ = true;
    if (!deadline_->Expired()) {
        core::ReleaseStartupLines();
        return;
    }
    if (handBack_ != nullptr) {
        core::DropStartupLines();
        BecomeTerminalProgram(handBack_);
    }
    core::ReleaseStartupLines();
    ReportFrontEndFailure(NoAnswerText(DisplayName()));
    failed_ = true;
}

void DesktopFrontEnd::Beep() {
    if (!shutDown_ && !displayLost) {
        fl_beep(FL_BEEP_DEFAULT);
    }
}

void DesktopFrontEnd::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    deadline_->Finish();
    Fl::remove_fd(wakeRead_);
    Fl::remove_system_handler(&DesktopFrontEnd::OnXEvent);
    for (auto &[handle, window] : windows_) {
        window->hide();
    }
    windows_.clear();
    Fl::flush();
    // The pipe stays open: a late Wake from a signal handler must never write into a
    // descriptor number that something else has taken since.
}

namespace {

// The toolkit's own messages would reach the terminal; the program prints nothing.
void Quiet(const char *, ...) {}

// FLTK 1.3's normal label, but with its symbols off: a text that starts or ends with an
// '@' word (a message quoting user@host, a label "@home") is drawn as it is, where FLTK
// would draw an arrow or nothing for it.
void DrawPlainLabel(const Fl_Label *label, int x, int y, int w, int h, Fl_Align align) {
    fl_font(label->font, label->size);
    fl_color(static_cast<Fl_Color>(label->color));
    fl_draw(label->value, x, y, w, h, align, label->image, 0);
}

void MeasurePlainLabel(const Fl_Label *label, int &w, int &h) {
    fl_font(label->font, label->size);
    fl_measure(label->value, w, h, 0);
}

}  // namespace

void SetUpToolkit(Display *display) {
    Fl::warning = &Quiet;
    Fl::error = &Quiet;
    fl_open_display(display);
    Fl::set_font(FL_HELVETICA, " NanumGothic");
    // Of FLTK's schemes, gtk+ reads best here: soft, light-edged fields and buttons like the
    // GTK dialogs beside it. Plastic tiles the background, which the labels' cleared
    // ground breaks up; gleam's shaded edges make the empty fields heavy; none is dated.
    Fl::scheme("gtk+");
    Fl::set_labeltype(FL_NORMAL_LABEL, &DrawPlainLabel, &MeasurePlainLabel);
}

namespace {

// Opens the display and sets the toolkit up on it; handBack as DesktopFrontEnd's.
FrontEnd *OpenDesktop(char **handBack, std::string *error) {
    // FLTK ends the process when it cannot open the display, and XOpenDisplay waits
    // without end for one that never answers: ask first, with a time limit.
    if (!DisplayAnswers(error)) {
        return nullptr;
    }
    auto deadline = std::make_unique<DisplayDeadline>();
    Display *display = deadline->Open(error);
    if (display == nullptr) {
        return nullptr;
    }
    // fl_open_display(Display *) leaves Xlib's handlers, which end the process on any
    // error.
    CatchXErrors(display);
    deadline->Watch(display);
    // The server's first answer, before the toolkit asks it anything.
    XSync(display, False);
    int wake[2];
    if (deadline->Expired() || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = deadline->Expired()
                     ? NoAnswerText(DisplayName())
                     : RuntimeText("cannot create the desktop front end's wake-up pipe");
        deadline->Finish();
        XCloseDisplay(display);
        return nullptr;
    }
    SetUpToolkit(display);
    // The GTK dialogs' palette rather than the toolkit's grey of old: a light warm ground,
    // near-black text and a blue selection, which the focus frame wears too.
    Fl::background(0xED, 0xEC, 0xEA);
    Fl::foreground(0x2E, 0x34, 0x36);
    Fl::set_color(FL_SELECTION_COLOR, 0x35, 0x84, 0xE4);
    Fl_Tooltip::disable();
    Fl::dnd_text_ops(0);
    Fl::visible_focus(0);
    Fl::event_dispatch(&DispatchEvent);
    // The program sets up its panels now; the time runs on at the first drawing.
    deadline->Pause();
    if (deadline->Expired()) {
        // The toolkit keeps the display it was given.
        *error = NoAnswerText(DisplayName());
        close(wake[0]);
        close(wake[1]);
        return nullptr;
    }
    // Until the window is on the screen this process may still become the terminal
    // program, which says the program's start-up lines again.
    if (handBack != nullptr) {
        core::HoldStartupLines();
    }
    return new DesktopFrontEnd(wake[0], wake[1], std::move(deadline), handBack);
}

}  // namespace

FrontEnd *CreateFrontEndHere(char **argv, bool probe, std::string *error) {
    // Under auto, a window program whose window cannot open becomes the terminal program,
    // so that the toolkit does not stay loaded under the terminal's panel.
    char **handBack = probe && CanBecomeTerminalProgram(argv) ? argv : nullptr;
    FrontEnd *frontEnd = desktop::OpenDesktop(handBack, error);
    if (frontEnd == nullptr && handBack != nullptr) {
        BecomeTerminalProgram(handBack);
    }
    return frontEnd;
}

}  // namespace uirt::desktop
