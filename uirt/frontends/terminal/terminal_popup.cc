// The terminal front end's popup: a message box drawn over the panels, drawn again after
// each input and resize, and its input read for the core's popup loop, which decides what
// dismisses it. A click on OK is reported; other clicks do nothing.

#include <algorithm>
#include <string_view>
#include <vector>

#include "terminal_frontend_impl.h"
#include "userint.h"

namespace uirt::terminal {

PopupBox TerminalFrontEnd::PlanPopup(std::string_view title, std::string_view message) const {
    PopupBox box;
    box.title = decoder_.Decode(title);
    box.ok = decoder_.Decode("[ OK ]");
    int maxText = std::max(1, std::min(60, COLS - 6));
    box.lines = WrapLines(decoder_, message, maxText);
    // Border, blank, the message, blank, OK, border; on a short screen the blanks give their
    // rows to the message first, and only then do lines that do not fit go.
    box.gap = static_cast<int>(box.lines.size()) + 5 <= LINES ? 1 : 0;
    box.lines.resize(
        std::max(0, std::min(static_cast<int>(box.lines.size()), LINES - 3 - 2 * box.gap)));
    int textCols = std::max(CellWidth(box.ok), CellWidth(box.title) + 2);
    for (const std::vector<Glyph> &line : box.lines)
        textCols = std::max(textCols, CellWidth(line));
    box.area.cols = std::min(textCols + 6, COLS);
    box.area.rows = static_cast<int>(box.lines.size()) + 3 + 2 * box.gap;

    // Centred over the active panel when it is on the screen, else over the screen.
    CellRect anchor{0, 0, LINES, COLS};
    if (plan_.fits) {
        for (size_t p = 0; p < panels_.size(); ++p) {
            if (panels_[p].active)
                anchor = plan_.panels[p].frame;
        }
    }
    box.area.row = std::clamp(anchor.row + (anchor.rows - box.area.rows) / 2, 0,
                              std::max(0, LINES - box.area.rows));
    box.area.col = std::clamp(anchor.col + (anchor.cols - box.area.cols) / 2, 0,
                              std::max(0, COLS - box.area.cols));
    int okWidth = CellWidth(box.ok);
    box.okButton = {box.area.row + box.area.rows - 2,
                    box.area.col + std::max(1, (box.area.cols - okWidth) / 2), 1, okWidth};
    return box;
}

void TerminalFrontEnd::DrawPopupBox(const PopupBox &box) {
    const CellRect &a = box.area;
    for (int r = a.row; r < a.row + a.rows && r < LINES; ++r)
        Fill(r, a.col, a.cols, A_NORMAL);
    DrawBorder(a, A_BOLD);
    std::vector<Glyph> title = FitCells(box.title, a.cols - 4);
    int titleWidth = CellWidth(title);
    if (titleWidth > 0) {
        int col = a.col + (a.cols - titleWidth) / 2;
        Fill(a.row, col - 1, titleWidth + 2, A_BOLD);
        Put(a.row, col, title, A_BOLD, titleWidth);
    }
    for (size_t i = 0; i < box.lines.size(); ++i) {
        int width = std::min(CellWidth(box.lines[i]), a.cols - 2);
        Put(a.row + 1 + box.gap + static_cast<int>(i), a.col + std::max(1, (a.cols - width) / 2),
            box.lines[i], A_NORMAL, a.cols - 2);
    }
    Put(box.okButton.row, box.okButton.col, box.ok, A_REVERSE | A_BOLD,
        std::min(box.okButton.cols, a.cols - 2));
}

bool TerminalFrontEnd::OpenPopup(std::string_view title, std::string_view message, int) {
    if (!EnsureScreen())
        return false;
    popupTitle_.assign(title);
    popupMessage_.assign(message);
    return true;
}

void TerminalFrontEnd::DrawPopup() {
    ApplyResize();
    panels_ = SnapshotPanels();
    plan_ = PlanForScreen();
    PopupBox box = PlanPopup(popupTitle_, popupMessage_);
    // The panel shows around the box; nothing of a too-small notice does.
    clip_ = box.area;
    if (plan_.shown) {
        DrawScreen();
    } else {
        werase(stdscr);
    }
    DrawKeyLine(popupKeys_, {});
    clip_ = CellRect{};
    DrawPopupBox(box);
    okButton_ = box.okButton;
    curs_set(0);
    wnoutrefresh(stdscr);
    doupdate();
}

WaitResult TerminalFrontEnd::NextPopupInput(InputEvent &event) {
    for (;;) {
        DrawPopup();
        RawInput raw = ReadRaw();
        switch (raw.kind) {
        case RawInput::Woken:
            pendingInterrupt_ = true;  // the main loop may have been asked something too
            return WaitResult::Interrupted;
        case RawInput::Closed: return WaitResult::Exhausted;
        case RawInput::Resized:
        case RawInput::TimedOut: break;  // drawn again at the top of the loop
        case RawInput::Key:
            if (raw.key.accepted) {
                event = InputEvent{};
                event.kind = InputKind::Key;
                event.keyCode = raw.key.keyCode;
                return WaitResult::Input;
            }
            RefuseKey(*this);
            break;
        case RawInput::Paste:
            event = InputEvent{};
            event.kind = InputKind::Paste;
            event.paste = std::span<char>(paste_.data(), raw.pasteLength);
            return WaitResult::Input;
        case RawInput::Mouse:
            if ((raw.mouse.bstate & BUTTON1_PRESSED) != 0 &&
                okButton_.Contains(raw.mouse.y, raw.mouse.x)) {
                event = InputEvent{};
                event.kind = InputKind::LeftClick;
                event.panel = kPopupPanel;
                return WaitResult::Input;
            }
            break;
        }
    }
}

void TerminalFrontEnd::ClosePopup() {
    dirty_ = true;  // the box goes away at the next Present
}

}  // namespace uirt::terminal
