/*
 * Turns pixel geometry into character cells in three coordinate steps, then searches the result
 * for clicks. Each panel is first planned with its frame at the origin, then shifted by its offset
 * from the topmost and leftmost panel, and once the total size is known everything is shifted
 * again to centre it. Hit testing therefore compares plain screen cells. Plans refer to panels and
 * controls by index only, so a plan must be used with the panel list it was made from.
 */
#include "terminal_layout.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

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

}  // namespace

ScreenPlan PlanScreen(const std::vector<PanelView> &panels, const Cp949Decoder &decoder,
                      int screenRows, int screenCols) {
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
    // Added once, after the maximum over all panels. With 24 rows needed on a 24-row screen, the
    // panels fill rows 0 to 22 and row 23 stays free.
    plan.neededRows += kKeyLineRows;
    plan.fits = plan.neededRows <= screenRows && plan.neededCols <= screenCols;
    int originRow = std::max(0, (screenRows - plan.neededRows) / 2);
    int originCol = std::max(0, (screenCols - plan.neededCols) / 2);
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
    if (!plan.fits)
        return std::nullopt;
    // Counts down because later panels lie on top; the smaller size guards against lists of
    // different length.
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
