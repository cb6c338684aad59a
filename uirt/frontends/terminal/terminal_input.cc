// Input of the terminal front end: waiting for the terminal, reading keys, clicks and
// resizes from ncurses, and turning them into the core's input events. What the values read
// mean as keys is the pure decoder's (terminal_keys.h).
//
// Waiting: poll() on the terminal and on a self-pipe. Wake() (from any thread or a
// signal handler) and SIGWINCH write a byte into the pipe, so a wait never misses them.
// Keys are read with ncurses after poll() says there is input, the bytes of a character
// joined here (ReadCursesValue) so that bytes of another charset cannot hold the keys
// after them; ncurses keeps bytes of an unfinished escape sequence, so its buffer is
// always emptied before waiting. Escape sequences that ncurses does not know (the
// terminal's answers among them) and bracketed pastes are read whole (DecodeInput): a
// paste goes to the core as one input, whole or not at all.
// Before each wait the terminal's modes are checked: whatever put echo back on (a shell
// whose stopped job comes back, say) is undone before a key is typed.
// Dropping the input that came while the loop was busy reads it the same way, so that a
// sequence or paste whose bytes are still coming is dropped whole, leaving no bytes behind
// to be read as keys.

#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cwchar>
#include <optional>
#include <string_view>

#include "terminal_frontend_impl.h"
#include "userint.h"

namespace uirt::terminal {

namespace {

// Clicks on the same cell within this time make a double click.
constexpr std::chrono::milliseconds kDoubleClickTime{400};

// How long the later bytes of a character may take: they leave the terminal in one write.
constexpr int kCharacterBytesWaitMs = 25;

}  // namespace

std::optional<CursesRead> ReadCursesValue(int waitMs) {
    wtimeout(stdscr, waitMs);
    const int first = wgetch(stdscr);
    if (first == ERR || first >= KEY_MIN) {
        nodelay(stdscr, TRUE);
        if (first == ERR)
            return std::nullopt;
        return CursesRead{CursesValue::FunctionKey, first};
    }
    // wgetch gives the bytes of a character one by one; the locale's charset joins them.
    char bytes[MB_LEN_MAX];
    size_t count = 0;
    bytes[count++] = static_cast<char>(first);
    CursesRead read{CursesValue::NoCharacter, first};
    wtimeout(stdscr, kCharacterBytesWaitMs);
    for (;;) {
        wchar_t character = 0;
        std::mbstate_t state{};
        const size_t used = std::mbrtowc(&character, bytes, count, &state);
        if (used <= count) {
            read = {CursesValue::Character, static_cast<int>(character)};
            break;
        }
        if (used == static_cast<size_t>(-2) && count < sizeof bytes) {
            const int next = wgetch(stdscr);
            if (next != ERR && next < KEY_MIN) {
                bytes[count++] = static_cast<char>(next);
                continue;
            }
            if (next != ERR)
                ungetch(next);
        } else if (count > 1) {
            ungetch(static_cast<unsigned char>(bytes[count - 1]));
        }
        break;
    }
    nodelay(stdscr, TRUE);
    return read;
}

std::optional<CursesRead> ScreenKeySource::Next(int waitMs) { return ReadCursesValue(waitMs); }

void ScreenKeySource::PutBack(const CursesRead &read) {
    if (read.how == CursesValue::Character) {
        unget_wch(static_cast<wchar_t>(read.value));
    } else {
        ungetch(read.value);
    }
}

std::string_view ScreenKeySource::KeyName(int code) const {
    const char *name = code > KEY_MAX ? keyname(code) : nullptr;
    return name != nullptr ? std::string_view(name) : std::string_view();
}

void TerminalFrontEnd::DrainPipe() {
    char buffer[64];
    while (read(pipeRead_, buffer, sizeof buffer) > 0) {
    }
}

RawInput TerminalFrontEnd::ReadRaw(const Deadline &deadline) {
    PrepareKeys();
    RawInput raw;
    // The terminal was reported readable: ncurses may read at once instead of asking again.
    bool readable = false;
    for (;;) {
        if (wakeRequested_.exchange(false)) {
            raw.kind = RawInput::Woken;
            return raw;
        }
        if (g_resized.load()) {
            raw.kind = RawInput::Resized;
            return raw;
        }
        errno = 0;
        const std::optional<CursesRead> read = ReadCursesValue(readable ? -1 : 0);
        const bool interrupted = errno == EINTR;
        if (read && read->how == CursesValue::FunctionKey) {
            if (read->value == KEY_RESIZE)
                continue;  // resizes come through our own SIGWINCH handler
            if (read->value == KEY_MOUSE) {
                if (getmouse(&raw.mouse) != OK)
                    continue;
                raw.kind = RawInput::Mouse;
                return raw;
            }
        }
        if (read) {
            ScreenKeySource screen;
            const DecodedInput input = DecodeInput(*read, screen, paste_);
            switch (input.kind) {
            case DecodedInput::Key:
                raw.kind = RawInput::Key;
                raw.key = input.key;
                return raw;
            case DecodedInput::Paste:
                raw.kind = RawInput::Paste;
                raw.pasteLength = input.pasteLength;
                return raw;
            case DecodedInput::Nothing: break;
            }
            // Whatever came after the sequence is read without waiting.
            readable = false;
            continue;
        }

        if (readable && !interrupted) {
            // Readable, yet nothing to read: the end of the input.
            int pending = 0;
            if (ioctl(inputFd_, FIONREAD, &pending) == 0 && pending == 0) {
                raw.kind = RawInput::Closed;
                return raw;
            }
            readable = false;
        }

        // ncurses holds nothing more: wait for the terminal or the pipe, with our modes on it.
        if (checkModes_ && ModesLost()) {
            g_continued.store(true);
            g_resized.store(true);
            continue;
        }
        struct pollfd fds[2] = {{inputFd_, POLLIN, 0}, {pipeRead_, POLLIN, 0}};
        int ready = poll(fds, 2, MillisecondsUntil(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            raw.kind = RawInput::Closed;
            return raw;
        }
        if (ready == 0) {
            raw.kind = RawInput::TimedOut;
            return raw;
        }
        if (fds[1].revents & POLLIN)
            DrainPipe();
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            raw.kind = RawInput::Closed;  // the terminal hung up: no key will ever come
            return raw;
        }
        readable = (fds[0].revents & POLLIN) != 0;
    }
}

void TerminalFrontEnd::DropPaste(size_t length) { explicit_bzero(paste_.data(), length); }

bool TerminalFrontEnd::MapClick(const MEVENT &mouse, InputEvent &event) {
    bool left = (mouse.bstate & BUTTON1_PRESSED) != 0;
    bool right = (mouse.bstate & BUTTON3_PRESSED) != 0;
    if (!left && !right)
        return false;
    std::optional<Hit> hit = HitTest(panels_, plan_, mouse.y, mouse.x);
    if (!hit) {
        havePress_ = false;
        return false;
    }
    const PanelView &panel = panels_[hit->panelIndex];
    const ControlView &control = panel.controls[hit->controlIndex];
    event = InputEvent{};
    event.panel = panel.handle;
    event.control = control.id;
    if (right) {
        event.kind = InputKind::RightClick;
        havePress_ = false;
        return true;
    }
    event.kind = InputKind::LeftClick;
    if (control.style != CTRL_STRING) {
        havePress_ = false;  // a button takes each click as a press of its own
        return true;
    }
    auto now = std::chrono::steady_clock::now();
    bool doubleClick = havePress_ && pressRow_ == mouse.y && pressCol_ == mouse.x &&
                       now - pressTime_ <= kDoubleClickTime;
    havePress_ = !doubleClick;
    pressTime_ = now;
    pressRow_ = mouse.y;
    pressCol_ = mouse.x;
    if (doubleClick) {
        event.kind = InputKind::DoubleClick;
        return true;
    }
    for (const DrawnField &field : fields_) {
        if (field.panelIndex == hit->panelIndex && field.controlIndex == hit->controlIndex) {
            event.position = OffsetAtCell(field.glyphs, field.window, hit->cell, field.textLength);
        }
    }
    return true;
}

WaitResult TerminalFrontEnd::NextInput(InputEvent &event, const Deadline &deadline) {
    if (!EnsureScreen())
        return WaitResult::Exhausted;
    if (pendingInterrupt_) {
        pendingInterrupt_ = false;
        return WaitResult::Interrupted;
    }
    for (;;) {
        RawInput raw = ReadRaw(deadline);
        switch (raw.kind) {
        case RawInput::Woken: return WaitResult::Interrupted;
        case RawInput::Closed: return WaitResult::Exhausted;
        case RawInput::TimedOut: return WaitResult::TimedOut;
        case RawInput::Resized:
            ApplyResize();
            Present();
            break;
        case RawInput::Key:
            // Nothing reaches a panel that is not on the screen.
            if (raw.key.accepted && plan_.shown) {
                event = InputEvent{};
                event.kind = InputKind::Key;
                event.keyCode = raw.key.keyCode;
                return WaitResult::Input;
            }
            RefuseKey(*this, raw.key.notAscii && plan_.shown ? Refusal::NotAscii : Refusal::Other);
            Present();  // a refusal may leave a hint to read
            break;
        case RawInput::Paste:
            if (plan_.shown) {
                event = InputEvent{};
                event.kind = InputKind::Paste;
                event.paste = std::span<char>(paste_.data(), raw.pasteLength);
                return WaitResult::Input;
            }
            DropPaste(raw.pasteLength);
            RefuseKey(*this);
            break;
        case RawInput::Mouse:
            if (!plan_.shown) {
                RefuseKey(*this);
            } else if (MapClick(raw.mouse, event)) {
                return WaitResult::Input;
            }
            break;
        }
    }
}

void TerminalFrontEnd::DropInput() {
    if (!EnsureScreen())
        return;
    bool woken = false;
    bool resized = false;
    // Only what is there already: each read waits no longer than its sequence or paste needs.
    for (bool more = true; more;) {
        const RawInput raw = ReadRaw(Now());
        switch (raw.kind) {
        case RawInput::Key:
        case RawInput::Mouse: break;
        case RawInput::Paste: DropPaste(raw.pasteLength); break;
        case RawInput::Resized:
            ApplyResize();
            resized = true;
            break;
        case RawInput::Woken: woken = true; break;
        case RawInput::Closed:  // the next wait finds the hang-up again
        case RawInput::TimedOut: more = false; break;
        }
    }
    pendingInterrupt_ = pendingInterrupt_ || woken;
    // A click after the drop is no double click of a dropped one.
    havePress_ = false;
    if (resized)
        Present();
}

}  // namespace uirt::terminal
