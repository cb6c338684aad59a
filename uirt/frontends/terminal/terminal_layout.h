// Layout of the terminal front end: panels and controls, placed in pixels by their
// resource, mapped onto character cells, and clicks mapped back onto controls.
#pragma once

#include <optional>
#include <vector>

#include "frontend.h"
#include "terminal_text.h"

namespace uirt::terminal {

// One character cell is 8 pixels wide and 16 pixels high; positions and sizes round to
// the nearest cell. Every control takes one row.
inline constexpr int kPixelsPerColumn = 8;
inline constexpr int kPixelsPerRow = 16;
// The bottom row of the screen is the key line's; the panels go above it.
inline constexpr int kKeyLineRows = 1;
// The smallest screen that shows a panel: a larger panel shows in part, around its focus.
inline constexpr int kMinRows = 12;
inline constexpr int kMinCols = 40;

struct CellRect {
    int row = 0, col = 0, rows = 0, cols = 0;
    bool Contains(int r, int c) const {
        return r >= row && r < row + rows && c >= col && c < col + cols;
    }
};

struct ControlPlace {
    CellRect area;   // the field, the button or the text, in screen cells
    CellRect label;  // a string control's label (cols 0: none); it goes left of the field
                     // when there is room, else on the row above
};

struct PanelPlace {
    CellRect frame;                      // the border included; the title sits in its top row
    std::vector<ControlPlace> controls;  // one per control of the PanelView, same order
};

// How far the panels are moved up and left from their place at the view's top left corner.
struct Scroll {
    int rows = 0, cols = 0;
    bool operator==(const Scroll &) const = default;
};

struct ScreenPlan {
    bool fits = true;    // false: the screen is smaller than neededRows x neededCols
    bool shown = true;   // false: smaller than kMinRows x kMinCols, the panels not drawn
    int neededRows = 0;  // the key line's row included
    int neededCols = 0;
    CellRect view;                   // the cells the panels may take: the screen above the key line
    Scroll scroll;                   // not 0 only along a side where the panels do not fit
    std::vector<PanelPlace> panels;  // one per PanelView, same order, in screen cells
    // Whether more of the panels lies beyond the view's edge on that side.
    bool MoreAbove() const { return scroll.rows > 0; }
    bool MoreBelow() const { return neededRows - kKeyLineRows - scroll.rows > view.rows; }
    bool MoreLeft() const { return scroll.cols > 0; }
    bool MoreRight() const { return neededCols - scroll.cols > view.cols; }
};

// A control by where the snapshot holds it.
struct ControlIndex {
    size_t panel = 0, control = 0;
};

// Places the panels, keeping their relative positions, centred on a screen of the given
// size above its key line. Label widths come from their code page 949 texts. Along a side
// where they do not fit they scroll, from `previous`, just far enough that the active
// panel's focused control shows with its label and the texts on its row, and `notice` (a
// text just shown) with them when there is room, else the notice alone.
ScreenPlan PlanScreen(const std::vector<PanelView> &panels, const Cp949Decoder &decoder,
                      int screenRows, int screenCols, Scroll previous = {},
                      std::optional<ControlIndex> notice = std::nullopt);

// A control under a screen cell.
struct Hit {
    size_t panelIndex = 0;
    size_t controlIndex = 0;
    int cell = 0;  // the column within the control's area
};

// The visible string control or command button under the cell, topmost panel first; none
// outside the view.
std::optional<Hit> HitTest(const std::vector<PanelView> &panels, const ScreenPlan &plan, int row,
                           int col);

}  // namespace uirt::terminal
