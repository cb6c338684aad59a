#include "terminal_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>

#include "userint.h"

namespace uirt::terminal {

namespace {

// pixels / perCell rounded half away from zero, in integers: the terminal program then
// needs no maths library.
int ToCells(int pixels, int perCell) {
    // Doubling lets half a cell be added without fractions: 24 pixels at 16 per cell give (48 +
    // 16) / 32 = 2, and -24 gives -2. The wider type keeps the doubling from overflowing.
    const long long twice = 2LL * pixels;
    const long long rounded = (std::llabs(twice) + perCell) / (2LL * perCell);
    return static_cast<int>(twice < 0 ? -rounded : rounded);
}

// Places one panel's controls inside its frame, the frame's top left corner at row 0, column 0.
PanelPlace PlanPanel(const PanelView &panel, const Cp949Decoder &decoder) {
    PanelPlace place;
    int insideRows = std::max(1, ToCells(panel.height, kPixelsPerRow));
    int insideCols = std::max(1, ToCells(panel.width, kPixelsPerColumn));
    // The title keeps a space and a border cell on either side.
    insideCols = std::max(insideCols, CellWidth(decoder.DecodeLabel(panel.title)) + 2);

    for (const ControlView &control : panel.controls) {
        ControlPlace cp;
        // A control placed left of or above its panel is pulled to the edge, so it can't land on
        // the border.
        cp.area.row = std::max(0, ToCells(control.top, kPixelsPerRow));
        cp.area.col = std::max(0, ToCells(control.left, kPixelsPerColumn));
        cp.area.rows = 1;
        cp.area.cols = std::max(1, ToCells(control.width, kPixelsPerColumn));
        int labelCols = CellWidth(decoder.DecodeLabel(control.label));
        if (control.style == CTRL_TEXT_MSG) {
            cp.area.cols = std::max(cp.area.cols, labelCols);
        } else if (control.style == CTRL_STRING && labelCols > 0) {
            // One blank column separates label and field: a 5-column label fits beside a field at
            // column 6, but at column 5 it must go above.
            if (cp.area.col >= labelCols + 1) {
                cp.label = {cp.area.row, cp.area.col - labelCols - 1, 1, labelCols};
            } else if (cp.area.row >= 1) {
                cp.label = {cp.area.row - 1, cp.area.col, 1, labelCols};
            } else {
                // No row above either, so the label is cut to what precedes the field: 3 columns
                // for a field at column 4, none at column 0 or 1.
                cp.label = {cp.area.row, 0, 1, cp.area.col > 0 ? cp.area.col - 1 : 0};
            }
        }
        // A hidden control doesn't enlarge the frame, yet still gets its entry below, which keeps
        // the indices aligned with the panel's controls.
        if (control.visible) {
            insideRows = std::max(insideRows, cp.area.row + cp.area.rows);
            insideCols = std::max(insideCols, cp.area.col + cp.area.cols);
            insideCols = std::max(insideCols, cp.label.col + cp.label.cols);
        }
        // Inside the border.
        cp.area.row += 1;
        cp.area.col += 1;
        cp.label.row += 1;
        cp.label.col += 1;
        place.controls.push_back(cp);
    }
    place.frame = {0, 0, insideRows + 2, insideCols + 2};
    return place;
}

void Shift(CellRect &rect, int rows, int cols) {
    rect.row += rows;
    rect.col += cols;
}

// A stretch of cells along one side of the screen: [first, end).
struct Span {
    int first = INT_MAX, end = INT_MIN;
    void Take(int from, int length) {
        if (length <= 0)
            return;
        first = std::min(first, from);
        end = std::max(end, from + length);
    }
    int Length() const { return end > first ? end - first : 0; }
};

// What the view is to show along each side: all of `whole` where it fits, else as much of
// it as fits with all of `must`.
struct Target {
    Span wholeRows, wholeCols, mustRows, mustCols;
};

// The cells of a text control that its text takes; none when it is hidden or empty.
CellRect TextCells(const ControlView &control, const ControlPlace &place,
                   const Cp949Decoder &decoder) {
    if (!control.visible || control.style != CTRL_TEXT_MSG)
        return {};
    CellRect cells = place.area;
    cells.cols = std::min(cells.cols, CellWidth(decoder.DecodeLabel(control.label)));
    return cells;
}

// The active panel's focused control, its label and the texts on its row (a control's
// label, a mark beside it), and a notice. False: no focus, no notice.
bool FindTarget(const std::vector<PanelView> &panels, const std::vector<PanelPlace> &places,
                const Cp949Decoder &decoder, std::optional<ControlIndex> notice, int viewRows,
                int viewCols, Target &target) {
    target = {};
    for (size_t p = 0; p < panels.size(); ++p) {
        const std::vector<ControlView> &controls = panels[p].controls;
        for (size_t c = 0; c < controls.size(); ++c) {
            if (!panels[p].active || !controls[c].focused || !controls[c].visible)
                continue;
            const ControlPlace &focused = places[p].controls[c];
            target.mustRows.Take(focused.area.row, focused.area.rows);
            target.mustCols.Take(focused.area.col, focused.area.cols);
            target.wholeRows = target.mustRows;
            target.wholeCols = target.mustCols;
            target.wholeRows.Take(focused.label.row, focused.label.cols > 0 ? 1 : 0);
            target.wholeCols.Take(focused.label.col, focused.label.cols);
            for (size_t t = 0; t < controls.size(); ++t) {
                CellRect text = TextCells(controls[t], places[p].controls[t], decoder);
                if (text.row == focused.area.row)
                    target.wholeCols.Take(text.col, text.cols);
            }
        }
    }
    if (!notice || notice->panel >= panels.size() ||
        notice->control >= panels[notice->panel].controls.size())
        return target.mustRows.Length() > 0;
    CellRect text = TextCells(panels[notice->panel].controls[notice->control],
                              places[notice->panel].controls[notice->control], decoder);
    if (text.cols <= 0)
        return target.mustRows.Length() > 0;
    Target both = target;
    for (Span *span : {&both.wholeRows, &both.mustRows})
        span->Take(text.row, 1);
    for (Span *span : {&both.wholeCols, &both.mustCols})
        span->Take(text.col, text.cols);
    if (both.mustRows.Length() <= viewRows && both.mustCols.Length() <= viewCols) {
        target = both;
    } else {
        target.wholeRows = target.mustRows = Span{text.row, text.row + 1};
        target.wholeCols = target.mustCols = Span{text.col, text.col + text.cols};
    }
    return true;
}

// Whether a view that begins at `scroll` cuts through one of the texts.
bool Cuts(int scroll, const std::vector<Span> &texts) {
    for (const Span &text : texts) {
        if (text.first < scroll && scroll < text.end)
            return true;
    }
    return false;
}

// The scroll along one side: the panels' length there, the view's, what to show, the
// scroll before and the texts the view's edge is not to cut in two. Where the whole target
// fits, the scroll nearest the one before that shows it, with one cell of room around it
// where there is room. Where it does not, as much of it from its start as
// fits beside what must show (a label before its field). In either case a scroll that cuts
// no text where there is one, though it leave blank room past the panels' end.
int ScrollAlong(int length, int view, Span whole, Span must, int previous,
                const std::vector<Span> &texts) {
    if (length <= view || view <= 0)
        return 0;
    const int last = length - view;
    if (whole.Length() > view) {
        const int start = std::clamp(std::max(whole.first, must.end - view), 0, last);
        for (int scroll = start; scroll <= must.first; ++scroll) {
            if (!Cuts(scroll, texts))
                return scroll;
        }
        return start;
    }
    if (whole.Length() + 2 <= view) {
        whole.first -= 1;
        whole.end += 1;
    }
    const int low = std::clamp(whole.end - view, 0, last);
    const int high = std::max(whole.first, low);
    // Within the panels first, then past their end.
    for (auto [from, to] : {std::pair{low, std::min(high, last)}, std::pair{last + 1, high}}) {
        int best = -1;
        for (int scroll = from; scroll <= to; ++scroll) {
            if (!Cuts(scroll, texts) &&
                (best < 0 || std::abs(scroll - previous) < std::abs(best - previous)))
                best = scroll;
        }
        if (best >= 0)
            return best;
    }
    return std::clamp(previous, low, std::min(high, last));
}

// The texts of the visible controls across the columns: labels, texts and buttons.
std::vector<Span> ColumnTexts(const std::vector<PanelView> &panels,
                              const std::vector<PanelPlace> &places, const Cp949Decoder &decoder) {
    std::vector<Span> texts;
    for (size_t p = 0; p < panels.size(); ++p) {
        for (size_t c = 0; c < panels[p].controls.size(); ++c) {
            const ControlView &control = panels[p].controls[c];
            const ControlPlace &place = places[p].controls[c];
            Span text;
            if (control.style == CTRL_TEXT_MSG) {
                CellRect cells = TextCells(control, place, decoder);
                text.Take(cells.col, cells.cols);
            } else if (control.visible && control.style == CTRL_COMMAND_BUTTON) {
                text.Take(place.area.col, place.area.cols);
            } else if (control.visible) {
                text.Take(place.label.col, place.label.cols);
            }
            if (text.Length() > 0)
                texts.push_back(text);
        }
    }
    return texts;
}

}  // namespace

ScreenPlan PlanScreen(const std::vector<PanelView> &panels, const Cp949Decoder &decoder,
                      int screenRows, int screenCols, Scroll previous,
                      std::optional<ControlIndex> notice) {
    ScreenPlan plan;
    if (panels.empty())
        return plan;
    int minTop = INT_MAX, minLeft = INT_MAX;
    for (const PanelView &panel : panels) {
        minTop = std::min(minTop, panel.top);
        minLeft = std::min(minLeft, panel.left);
    }
    for (const PanelView &panel : panels) {
        PanelPlace place = PlanPanel(panel, decoder);
        int row = ToCells(panel.top - minTop, kPixelsPerRow);
        int col = ToCells(panel.left - minLeft, kPixelsPerColumn);
        Shift(place.frame, row, col);
        for (ControlPlace &cp : place.controls) {
            Shift(cp.area, row, col);
            Shift(cp.label, row, col);
        }
        plan.neededRows = std::max(plan.neededRows, place.frame.row + place.frame.rows);
        plan.neededCols = std::max(plan.neededCols, place.frame.col + place.frame.cols);
        plan.panels.push_back(std::move(place));
    }
    plan.neededRows += kKeyLineRows;
    plan.fits = plan.neededRows <= screenRows && plan.neededCols <= screenCols;
    plan.shown = screenRows >= kMinRows && screenCols >= kMinCols;
    plan.view = {0, 0, std::max(0, screenRows - kKeyLineRows), std::max(0, screenCols)};
    const int panelRows = plan.neededRows - kKeyLineRows;
    Target target;
    if (plan.shown && !plan.fits &&
        FindTarget(panels, plan.panels, decoder, notice, plan.view.rows, plan.view.cols, target)) {
        plan.scroll.rows = ScrollAlong(panelRows, plan.view.rows, target.wholeRows, target.mustRows,
                                       previous.rows, {});
        plan.scroll.cols =
            ScrollAlong(plan.neededCols, plan.view.cols, target.wholeCols, target.mustCols,
                        previous.cols, ColumnTexts(panels, plan.panels, decoder));
    }
    int originRow = panelRows <= plan.view.rows ? (plan.view.rows - panelRows) / 2 : 0;
    int originCol = plan.neededCols <= plan.view.cols ? (plan.view.cols - plan.neededCols) / 2 : 0;
    originRow -= plan.scroll.rows;
    originCol -= plan.scroll.cols;
    for (PanelPlace &place : plan.panels) {
        Shift(place.frame, originRow, originCol);
        for (ControlPlace &cp : place.controls) {
            Shift(cp.area, originRow, originCol);
            Shift(cp.label, originRow, originCol);
        }
    }
    return plan;
}

std::optional<Hit> HitTest(const std::vector<PanelView> &panels, const ScreenPlan &plan, int row,
                           int col) {
    if (!plan.shown || !plan.view.Contains(row, col))
        return std::nullopt;
    for (size_t p = std::min(panels.size(), plan.panels.size()); p-- > 0;) {
        const PanelPlace &place = plan.panels[p];
        if (!place.frame.Contains(row, col))
            continue;
        const std::vector<ControlView> &controls = panels[p].controls;
        for (size_t c = 0; c < controls.size() && c < place.controls.size(); ++c) {
            const ControlView &control = controls[c];
            if (!control.visible)
                continue;
            if (control.style != CTRL_STRING && control.style != CTRL_COMMAND_BUTTON)
                continue;
            const CellRect &area = place.controls[c].area;
            if (area.Contains(row, col))
                return Hit{p, c, col - area.col};
        }
        // The topmost panel under the click takes it, even where it has no control.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace uirt::terminal
