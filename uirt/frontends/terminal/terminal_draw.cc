// Drawing of the terminal front end: the panels and their controls from the core's
// snapshot, onto ncurses' standard screen. After a key only the controls whose state
// changed are drawn again, and of a string field only the cells that changed, so that
// what ncurses compares and sends stays small.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runtime_text.h"
#include "terminal_frontend_impl.h"
#include "terminal_terminfo.h"
#include "userint.h"

namespace uirt::terminal {

namespace {

// True when a rectangle lies inside the panel's border and meets none of its controls or
// their labels: what is drawn there can be cleared to blanks again.
bool Free(const PanelView &panel, const PanelPlace &place, const CellRect &r) {
    const CellRect &f = place.frame;
    if (r.cols <= 0 || r.row <= f.row || r.row + r.rows > f.row + f.rows - 1 || r.col <= f.col ||
        r.col + r.cols > f.col + f.cols - 1)
        return false;
    auto meets = [&r](const CellRect &o) {
        return o.cols > 0 && r.row < o.row + o.rows && o.row < r.row + r.rows &&
               r.col < o.col + o.cols && o.col < r.col + r.cols;
    };
    for (size_t c = 0; c < place.controls.size(); ++c) {
        if (panel.controls[c].visible &&
            (meets(place.controls[c].area) || meets(place.controls[c].label)))
            return false;
    }
    return true;
}

// Whether a cell of the screen shows nothing but a blank (not a field's) or a line of a
// border, which a mark may take.
bool FreeCell(int row, int col) {
    chtype cell = mvwinch(stdscr, row, col);
    bool blank = (cell & A_CHARTEXT) == ' ' && (cell & (A_UNDERLINE | A_REVERSE)) == 0;
    return (cell & A_ALTCHARSET) != 0 || blank;
}

}  // namespace

// The hint of the active panel's focused field when it found no room near the field;
// empty when there is none.
const std::string &TerminalFrontEnd::KeyLineHint() const {
    static const std::string kNone;
    for (const DrawnField &field : fields_) {
        const ControlView &control = panels_[field.panelIndex].controls[field.controlIndex];
        if (field.focused && field.hint.cols == 0)
            return control.hint;
    }
    return kNone;
}

void TerminalFrontEnd::Present() {
    if (!EnsureScreen())
        return;
    ApplyResize();
    uint64_t generation = ModelGeneration();
    if (!dirty_ && generation == drawnGeneration_)
        return;
    // Read the generation before the snapshot: a change in between draws once more.
    drawnGeneration_ = generation;
    SnapshotPanels(snapshot_);
    FollowNotice();
    if (!dirty_ && plan_.fits && SameLayout(snapshot_, panels_)) {
        // A key or click changes a field or two: draw those, ncurses sends the difference.
        changed_.clear();
        for (size_t p = 0; p < snapshot_.size(); ++p) {
            for (size_t c = 0; c < snapshot_[p].controls.size(); ++c) {
                if (StateChanged(snapshot_[p].controls[c], panels_[p].controls[c]))
                    changed_.emplace_back(p, c);
            }
        }
        std::swap(panels_, snapshot_);
        for (const auto &[p, c] : changed_)
            DrawControl(p, c, panels_[p].active, true);
        if (KeyLineHint() != shownHint_)
            DrawKeyLine(panelKeys_, KeyLineHint());
    } else {
        std::swap(panels_, snapshot_);
        DrawScreen();
    }
    dirty_ = false;
    PlaceCursor();
    wnoutrefresh(stdscr);
    // What the terminal did not get is drawn again, all of it, next time.
    if (doupdate() == ERR)
        dirty_ = true;
}

void TerminalFrontEnd::PlaceCursor() {
    for (const DrawnField &field : fields_) {
        if (field.focused && field.window.caretCell < field.cols &&
            plan_.view.Contains(field.row, field.col + field.window.caretCell)) {
            // A selection shows no caret, as in the window; the cursor still stands in the
            // focused field, where a screen reader looks for it.
            curs_set(field.selection ? 0 : 1);
            wmove(stdscr, field.row, field.col + field.window.caretCell);
            return;
        }
    }
    // On a button, as dialog and whiptail have it: the cursor at its label.
    if (buttonCursor_.row >= 0 && plan_.view.Contains(buttonCursor_.row, buttonCursor_.col)) {
        curs_set(1);
        wmove(stdscr, buttonCursor_.row, buttonCursor_.col);
        return;
    }
    curs_set(0);
}

void TerminalFrontEnd::FollowNotice() {
    if (plan_.fits || snapshot_.size() != panels_.size()) {
        notice_.reset();
        return;
    }
    for (size_t p = 0; p < snapshot_.size(); ++p) {
        const std::vector<ControlView> &next = snapshot_[p].controls;
        const std::vector<ControlView> &shown = panels_[p].controls;
        if (next.size() != shown.size()) {
            notice_.reset();
            return;
        }
        for (size_t c = 0; c < next.size(); ++c) {
            if (next[c].focused != shown[c].focused)
                notice_.reset();
        }
    }
    for (size_t p = 0; p < snapshot_.size(); ++p) {
        const std::vector<ControlView> &next = snapshot_[p].controls;
        for (size_t c = 0; c < next.size(); ++c) {
            if (next[c].style == CTRL_TEXT_MSG && next[c].visible && !next[c].label.empty() &&
                !panels_[p].controls[c].visible)
                notice_ = ControlIndex{p, c};
        }
    }
}

// A screen too large to draw holds no panel, like one too small.
ScreenPlan TerminalFrontEnd::PlanForScreen() const {
    if (sizeUsable_)
        return PlanScreen(panels_, decoder_, LINES, COLS, plan_.scroll, notice_);
    ScreenPlan none;
    none.fits = false;
    none.shown = false;
    return none;
}

void TerminalFrontEnd::DrawScreen() {
    werase(stdscr);
    fields_.clear();
    buttonCursor_ = {};
    plan_ = PlanForScreen();
    if (!plan_.shown) {
        DrawTooSmall();
        return;
    }
    for (size_t p = 0; p < panels_.size(); ++p) {
        DrawPanel(panels_[p], plan_.panels[p]);
        for (size_t c = 0; c < panels_[p].controls.size(); ++c)
            DrawControl(p, c, panels_[p].active, false);
    }
    DrawScrollMarks();
    DrawKeyLine(panelKeys_, KeyLineHint());
}

// An arrow on each edge of the view beyond which more of the panels lies, as menus and
// pagers mark theirs: in the free cell nearest the edge's middle, so that it hides no text.
void TerminalFrontEnd::DrawScrollMarks() {
    const CellRect &v = plan_.view;
    struct Edge {
        bool more;
        bool across;  // the mark's place runs along a row
        int fixed;    // the edge's row, or its column
        chtype arrow;
    };
    const Edge edges[] = {
        {plan_.MoreAbove(), true, v.row, ACS_UARROW},
        {plan_.MoreBelow(), true, v.row + v.rows - 1, ACS_DARROW},
        {plan_.MoreLeft(), false, v.col, ACS_LARROW},
        {plan_.MoreRight(), false, v.col + v.cols - 1, ACS_RARROW},
    };
    for (const Edge &edge : edges) {
        if (!edge.more)
            continue;
        const int start = edge.across ? v.col : v.row;
        const int length = edge.across ? v.cols : v.rows;
        for (int step = 0; step < length; ++step) {
            // The middle, then outwards on either side in turn.
            int at = start + length / 2 + (step % 2 == 0 ? step / 2 : -(step / 2 + 1));
            int row = edge.across ? edge.fixed : at;
            int col = edge.across ? at : edge.fixed;
            if (at < start || at >= start + length || !FreeCell(row, col))
                continue;
            mvwaddch(stdscr, row, col, edge.arrow | A_REVERSE | A_BOLD);
            break;
        }
    }
}

void TerminalFrontEnd::DrawTooSmall() {
    const std::string text =
        sizeUsable_
            ? FilledText(RuntimeText("The terminal is too small for this panel: it needs "
                                     "{needed_cols} x {needed_rows} characters and has "
                                     "{cols} x {rows}.\nEnlarge the window."),
                         {{"needed_cols", std::to_string(plan_.neededCols)},
                          {"needed_rows", std::to_string(plan_.neededRows)},
                          {"cols", std::to_string(COLS)},
                          {"rows", std::to_string(LINES)}})
            : FilledText(RuntimeText("The terminal is too large to draw: it has {cols} x {rows} "
                                     "characters, and at most {max_cols} x {max_rows} can be "
                                     "drawn.\nMake the window smaller."),
                         {{"cols", std::to_string(reportedCols_)},
                          {"rows", std::to_string(reportedRows_)},
                          {"max_cols", std::to_string(kMaxCols)},
                          {"max_rows", std::to_string(kMaxRows)}});
    std::vector<std::vector<Glyph>> lines = WrapUtf8Lines(text, COLS);
    // The middle of a terminal that large may be far out of sight; its top is not.
    int row = sizeUsable_ ? std::max(0, (LINES - static_cast<int>(lines.size())) / 2) : 0;
    for (const std::vector<Glyph> &line : lines) {
        if (row >= LINES)
            break;
        Put(row++, std::max(0, (COLS - CellWidth(line)) / 2), line, A_BOLD, COLS);
    }
}

void TerminalFrontEnd::DrawPanel(const PanelView &panel, const PanelPlace &place) {
    const CellRect &f = place.frame;
    attr_t frameAttributes = panel.active ? A_BOLD : A_NORMAL;
    DrawBorder(f, frameAttributes);

    // The four cells held back are the two corners and a blank on either side of the title. In a
    // frame of 20 columns at column 0, a title of 6 cells starts at 7, with blanks at 6 and 13.
    std::vector<Glyph> title = FitCells(decoder_.DecodeLabel(panel.title), f.cols - 4);
    if (!title.empty()) {
        int width = CellWidth(title);
        int col = f.col + (f.cols - width) / 2;
        Fill(f.row, col - 1, 1, frameAttributes);
        Put(f.row, col, title, frameAttributes, width);
        Fill(f.row, col + width, 1, frameAttributes);
    }
}

void TerminalFrontEnd::DrawControl(size_t panelIndex, size_t controlIndex, bool panelActive,
                                   bool changesOnly) {
    const ControlView &control = panels_[panelIndex].controls[controlIndex];
    if (!control.visible)
        return;
    const PanelPlace &place = plan_.panels[panelIndex];
    const ControlPlace &cp = place.controls[controlIndex];
    // Nothing spills over the panel's border.
    int insideEnd = place.frame.col + place.frame.cols - 1;
    int cols = std::max(0, std::min(cp.area.cols, insideEnd - cp.area.col));
    bool focused = control.focused && panelActive;

    if (control.style == CTRL_TEXT_MSG) {
        // A heading stands apart from the labels.
        Put(cp.area.row, cp.area.col, decoder_.DecodeLabel(control.label),
            control.bold ? A_BOLD : A_NORMAL, cols);
        return;
    }
    if (control.style == CTRL_COMMAND_BUTTON) {
        const std::vector<Glyph> &label = decoder_.DecodeLabel(control.label);
        attr_t attributes = focused ? (A_REVERSE | A_BOLD) : A_BOLD;
        int width = CellWidth(label);
        int labelCol = cp.area.col;
        if (cols >= width + 2) {
            labelCol += (cols - width) / 2;
            Fill(cp.area.row, cp.area.col, cols, attributes);
            Put(cp.area.row, cp.area.col, decoder_.DecodeLabel("["), attributes, 1);
            Put(cp.area.row, cp.area.col + cols - 1, decoder_.DecodeLabel("]"), attributes, 1);
            Put(cp.area.row, labelCol, label, attributes, width);
        } else {
            Put(cp.area.row, cp.area.col, label, attributes, cols);
        }
        bool ownsCursor = buttonCursor_.row >= 0 && buttonCursor_.panelIndex == panelIndex &&
                          buttonCursor_.controlIndex == controlIndex;
        if (focused) {
            buttonCursor_ = {panelIndex, controlIndex, cp.area.row, labelCol};
        } else if (ownsCursor) {
            buttonCursor_ = {};
        }
        return;
    }
    if (control.style != CTRL_STRING) {
        Put(cp.area.row, cp.area.col, decoder_.DecodeLabel(control.label), A_NORMAL, cols);
        return;
    }

    if (cp.label.cols > 0 && !changesOnly) {
        int labelEnd = std::min(cp.label.col + cp.label.cols, insideEnd);
        Put(cp.label.row, cp.label.col, decoder_.DecodeLabel(control.label), A_NORMAL,
            std::max(0, labelEnd - cp.label.col));
    }
    DrawnField field;
    field.panelIndex = panelIndex;
    field.controlIndex = controlIndex;
    field.glyphs = decoder_.Decode(control.text);
    field.textLength = static_cast<int>(control.text.size());
    int selectionEnd = control.selectionStart + control.selectionLength;
    // The view follows the selection's start, as the window's does.
    field.window = ViewField(field.glyphs, control.selectionStart, cols);
    field.row = cp.area.row;
    field.col = cp.area.col;
    field.cols = cols;
    field.focused = focused;
    field.selection = focused && control.selectionLength > 0;

    // A selection stands out in reverse video from the rest of its field, as the window's
    // selection colour does from its white ground; without one, the focused field is reverse.
    attr_t fieldAttributes = focused && !field.selection ? A_REVERSE : A_UNDERLINE;
    field.cells.assign(static_cast<size_t>(cols), FieldCell{L' ', 1, fieldAttributes});
    int cell = 0;
    for (int i = field.window.firstGlyph; i < field.window.firstGlyph + field.window.glyphCount;
         ++i) {
        const Glyph &glyph = field.glyphs[i];
        bool selected = field.selection && glyph.offset >= control.selectionStart &&
                        glyph.offset < selectionEnd;
        attr_t attributes = selected ? (A_REVERSE | A_BOLD) : fieldAttributes;
        for (int part = 0; part < glyph.width && cell + part < cols; ++part) {
            field.cells[static_cast<size_t>(cell + part)] =
                part == 0 ? FieldCell{glyph.character, glyph.width, attributes}
                          : FieldCell{0, 0, attributes};
        }
        cell += glyph.width;
    }
    // Text scrolled out to the left: a mark in the first cell says so.
    if (field.window.firstGlyph > 0 && cols > 1) {
        attr_t attributes = field.cells[0].attributes;
        field.cells[0] = FieldCell{L'<', 1, attributes};
        if (field.cells[1].character == 0)
            field.cells[1] = FieldCell{L' ', 1, attributes};
    }

    DrawnField *drawn = nullptr;
    for (DrawnField &candidate : fields_) {
        if (candidate.panelIndex == panelIndex && candidate.controlIndex == controlIndex)
            drawn = &candidate;
    }
    // A key changes a cell or two: writing only those keeps what ncurses compares small.
    bool samePlace = changesOnly && drawn != nullptr && drawn->row == field.row &&
                     drawn->col == field.col && drawn->cells.size() == field.cells.size();
    for (int i = 0; i < cols; ++i) {
        const FieldCell &shown = field.cells[static_cast<size_t>(i)];
        if (shown.character == 0 || (samePlace && shown == drawn->cells[static_cast<size_t>(i)]))
            continue;
        if (shown.character == L' ') {
            Fill(field.row, field.col + i, 1, shown.attributes);
        } else {
            Glyph glyph;
            glyph.character = shown.character;
            glyph.width = shown.width;
            PutGlyph(field.row, field.col + i, glyph, shown.attributes);
        }
    }
    if (changesOnly && drawn != nullptr && drawn->hint.cols > 0)
        Fill(drawn->hint.row, drawn->hint.col, drawn->hint.cols, A_NORMAL);
    if (focused && !control.hint.empty())
        field.hint = DrawHint(panelIndex, cp.area, cols, control.hint);
    if (drawn != nullptr) {
        *drawn = std::move(field);
    } else {
        fields_.push_back(std::move(field));
    }
}

CellRect TerminalFrontEnd::DrawHint(size_t panelIndex, const CellRect &fieldArea, int fieldCols,
                                    const std::string &hint) {
    const PanelView &panel = panels_[panelIndex];
    const PanelPlace &place = plan_.panels[panelIndex];
    std::vector<Glyph> text = FitCells(decoder_.Decode(hint), place.frame.cols - 4);
    int width = CellWidth(text) + 2;
    // Under the field, as the window has it; else beside it.
    for (const CellRect &spot :
         {CellRect{fieldArea.row + 1, fieldArea.col, 1, width},
          CellRect{fieldArea.row, fieldArea.col + fieldCols + 1, 1, width}}) {
        // On a scrolled panel the spot must be in view too.
        if (Free(panel, place, spot) && plan_.view.Contains(spot.row, spot.col) &&
            plan_.view.Contains(spot.row + spot.rows - 1, spot.col + spot.cols - 1)) {
            constexpr attr_t kHint = A_REVERSE | A_BOLD;
            Fill(spot.row, spot.col, spot.cols, kHint);
            Put(spot.row, spot.col + 1, text, kHint, spot.cols - 1);
            return spot;
        }
    }
    return {};
}

void TerminalFrontEnd::DrawBorder(const CellRect &r, attr_t attributes) {
    // A scrolled panel's border runs past the screen's edges: only the cells on it are drawn.
    const int top = r.row, bottom = r.row + r.rows - 1, left = r.col, right = r.col + r.cols - 1;
    const int firstRow = std::max(top + 1, 0), lastRow = std::min(bottom - 1, LINES - 1);
    const int firstCol = std::max(left + 1, 0), lastCol = std::min(right - 1, COLS - 1);
    wattr_set(stdscr, attributes, 0, nullptr);
    for (int row : {top, bottom}) {
        if (row < 0 || row >= LINES)
            continue;
        if (lastCol >= firstCol)
            mvwhline(stdscr, row, firstCol, ACS_HLINE, lastCol - firstCol + 1);
        if (left >= 0)
            mvwaddch(stdscr, row, left, row == top ? ACS_ULCORNER : ACS_LLCORNER);
        if (right < COLS)
            mvwaddch(stdscr, row, right, row == top ? ACS_URCORNER : ACS_LRCORNER);
    }
    for (int col : {left, right}) {
        if (col >= 0 && col < COLS && lastRow >= firstRow)
            mvwvline(stdscr, firstRow, col, ACS_VLINE, lastRow - firstRow + 1);
    }
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
}

void TerminalFrontEnd::DrawKeyLine(const std::vector<KeyLineGlyphs> &keys,
                                   const std::string &hint) {
    const int row = LINES - kKeyLineRows;
    shownHint_ = hint;
    Fill(row, 0, COLS, A_NORMAL);
    if (!hint.empty()) {
        // Why the last key was refused, in place of the keys until the next key is taken.
        std::vector<Glyph> text = FitCells(decoder_.Decode(hint), COLS - 2);
        constexpr attr_t kHint = A_REVERSE | A_BOLD;
        Fill(row, 0, CellWidth(text) + 2, kHint);
        Put(row, 1, text, kHint, COLS - 1);
        return;
    }
    int col = 0;
    for (const KeyLineRun &run : FitKeyLine(keys, COLS)) {
        Put(row, col, run.glyphs, run.key ? A_REVERSE : A_NORMAL, COLS - col);
        col += CellWidth(run.glyphs);
    }
}

void TerminalFrontEnd::Put(int row, int col, const std::vector<Glyph> &glyphs, attr_t attributes,
                           int maxCells) {
    // The limit is the nearer of the caller's width and the screen's edge. Writing stops at the
    // first glyph that would cross it: a wide glyph at column 9 with the end at 10 is left out,
    // not halved.
    int end = std::min(col + maxCells, COLS);
    for (const Glyph &glyph : glyphs) {
        if (col + glyph.width > end)
            break;
        PutGlyph(row, col, glyph, attributes);
        col += glyph.width;
    }
}

void TerminalFrontEnd::PutGlyph(int row, int col, const Glyph &glyph, attr_t attributes) {
    // A wide glyph that a popup box would cut in half shows as blanks beside the box.
    bool cut = glyph.width > 1 && clip_.cols > 0 && row >= clip_.row &&
               row < clip_.row + clip_.rows && col < clip_.col + clip_.cols &&
               col + glyph.width > clip_.col &&
               !(col >= clip_.col && col + glyph.width <= clip_.col + clip_.cols);
    if (cut) {
        Fill(row, col, glyph.width, attributes);
        return;
    }
    // A character the terminal's character set lacks: one placeholder a cell.
    bool shown = charset_.Shows(glyph);
    wchar_t text[2] = {shown ? glyph.character : kCellPlaceholder, L'\0'};
    cchar_t cell;
    setcchar(&cell, text, attributes, 0, nullptr);
    // A wide character is written once and takes both its columns. The placeholder is repeated
    // over the glyph's width, so what follows keeps its column.
    for (int i = 0; i < (shown ? 1 : glyph.width) && col + i < COLS; ++i)
        mvwadd_wch(stdscr, row, col + i, &cell);
}

// Writes real spaces with the attributes, so that reverse video or an underline shows on blank
// cells. Cells beyond the right edge are dropped, and a count of zero or less writes nothing.
void TerminalFrontEnd::Fill(int row, int col, int cells, attr_t attributes) {
    wchar_t space[2] = {L' ', L'\0'};
    cchar_t cell;
    setcchar(&cell, space, attributes, 0, nullptr);
    for (int i = 0; i < cells && col + i < COLS; ++i)
        mvwadd_wch(stdscr, row, col + i, &cell);
}

}  // namespace uirt::terminal
