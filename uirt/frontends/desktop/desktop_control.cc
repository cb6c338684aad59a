// A control's widget in the desktop front end: it draws one control (a string field, a
// command button or a text) from the core's snapshot of it, and takes no event. A field
// draws its cells, caret and selection, scrolled to keep the caret in view, with a mark at
// its left end while text lies beyond it; a secret-entry field shows a note at its right end
// while Caps Lock is on; a heading is drawn bold.

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cstdlib>

#include "desktop_frontend_impl.h"
#include "desktop_text.h"
#include "runtime_text.h"
#include "userint.h"

namespace uirt::desktop {

namespace {

// What a secret-entry field shows at its right end while Caps Lock is on.
const char *CapsLockNote() { return RuntimeText("Caps Lock on"); }

}  // namespace

ControlWidget::ControlWidget(const ControlView &view)
    : Fl_Widget(view.left, view.top, view.width, view.height) {
    clear_visible_focus();
    Update(view, true);
}

void ControlWidget::Update(const ControlView &view, bool first) {
    const bool moved = Moved(view, view_);
    const bool relabelled = first || view.label != view_.label;
    const bool textChanged = first || view.text != view_.text ||
                             view.selectionStart != view_.selectionStart ||
                             view.selectionLength != view_.selectionLength;
    // What else the control is drawn from (the hint is the bubble's).
    const bool lookChanged = first || view.style != view_.style || view.focused != view_.focused ||
                             view.bold != view_.bold || view.secretEntry != view_.secretEntry;
    if (relabelled) {
        label_ = Cp949ToUtf8(view.label);
    }
    if (first || view.text != view_.text) {
        cells_ = SplitCp949(view.text);
        MeasureCells();
    }
    view_ = view;
    // Hidden, the parent draws again where it was; shown, it is drawn whole.
    if (view.visible) {
        show();
    } else {
        hide();
    }
    if (moved) {
        resize(view.left, view.top, view.width, view.height);
    }
    // The label of a string control lies outside the widget: its parent draws the ground
    // under it again, as it does where a moved control was.
    const bool outside = relabelled && view.style == CTRL_STRING;
    if ((moved || outside) && parent() != nullptr) {
        parent()->redraw();
    } else if (relabelled) {
        redraw();
    } else if (lookChanged) {
        damage(kDamageField);
    } else if (textChanged) {
        damage(kDamageText);
    }
}

void ControlWidget::SetCapsWarning(bool on) {
    if (on != capsWarning_) {
        capsWarning_ = on;
        damage(kDamageField);
    }
}

void ControlWidget::SetPressed(bool pressed) {
    if (pressed != pressed_) {
        pressed_ = pressed;
        redraw();
    }
}

int ControlWidget::PositionAt(int windowX) const {
    int local = windowX - TextLeft() + scroll_;
    size_t best = 0;
    for (size_t i = 1; i < edges_.size(); ++i) {
        if (std::abs(edges_[i] - local) < std::abs(edges_[best] - local)) {
            best = i;
        }
    }
    return best < cells_.size() ? cells_[best].offset : static_cast<int>(view_.text.size());
}

void ControlWidget::draw() {
    switch (view_.style) {
    case CTRL_STRING:
        if (damage() == kDamageText) {
            DrawText(true);
        } else {
            DrawString((damage() & FL_DAMAGE_ALL) != 0);
        }
        break;
    case CTRL_COMMAND_BUTTON: DrawButton(); break;
    default: DrawLabel(); break;
    }
}

int ControlWidget::TextLeft() const { return x() + Fl::box_dx(FL_DOWN_BOX) + kFieldPadding; }

int ControlWidget::TextWidth() const {
    return w() - Fl::box_dw(FL_DOWN_BOX) - 2 * kFieldPadding - CapsWarningWidth();
}

int ControlWidget::CapsWarningWidth() const {
    if (!capsWarning_) {
        return 0;
    }
    fl_font(kFace, kNoteSize);
    int width = static_cast<int>(fl_width(CapsLockNote()) + 0.5) + 2 * kNotePadding + kFieldPadding;
    fl_font(kFace, kFontSize);
    return width;
}

void ControlWidget::DrawFocusFrame() {
    fl_color(FL_SELECTION_COLOR);
    for (int i = 0; i < kFocusFrame; ++i) {
        fl_rect(x() + i, y() + i, w() - 2 * i, h() - 2 * i);
    }
}

void ControlWidget::DrawCapsWarning() {
    int width = CapsWarningWidth() - kFieldPadding;
    int inset = kFocusFrame + 1;
    int left = x() + w() - inset - width;
    fl_font(kFace, kNoteSize);
    fl_color(kNoteColour);
    fl_rectf(left, y() + inset, width, h() - 2 * inset);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(CapsLockNote(), left, y() + inset, width, h() - 2 * inset, FL_ALIGN_CENTER, nullptr, 0);
    fl_font(kFace, kFontSize);
}

void ControlWidget::MeasureCells() {
    fl_font(kFace, kFontSize);
    edges_.assign(1, 0);
    double position = 0;
    for (const TextCell &cell : cells_) {
        position += fl_width(cell.utf8.data(), static_cast<int>(cell.utf8.size()));
        edges_.push_back(static_cast<int>(position + 0.5));
    }
}

size_t ControlWidget::CellAt(int byteIndex) const {
    size_t cell = 0;
    while (cell < cells_.size() && cells_[cell].offset + cells_[cell].length <= byteIndex) {
        ++cell;
    }
    return cell;
}

void ControlWidget::DrawOutsideLabel() {
    if (label_.empty()) {
        return;
    }
    fl_font(kFace, kFontSize);
    int width = static_cast<int>(fl_width(label_.c_str()) + 0.5);
    int height = fl_height();
    int left, top;
    Fl_Align align;
    if (x() >= width + kLabelGap) {
        left = x() - width - kLabelGap;
        top = y() + (h() - height) / 2;
        align = FL_ALIGN_RIGHT | FL_ALIGN_INSIDE;
    } else {
        left = x();
        top = y() - height - 2;
        align = FL_ALIGN_LEFT | FL_ALIGN_INSIDE;
    }
    // Cleared first: drawing anti-aliased text over itself would thicken it.
    ClearToWindow(left, top, width, height);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(label_.c_str(), left, top, width, height, align, nullptr, 0);
}

void ControlWidget::DrawString(bool withLabel) {
    if (withLabel) {
        DrawOutsideLabel();
    }
    DrawGround();
    DrawText(false);
}

void ControlWidget::ClearToWindow(int left, int top, int width, int height) {
    fl_color(parent() != nullptr ? parent()->color() : FL_BACKGROUND_COLOR);
    fl_rectf(left, top, width, height);
}

void ControlWidget::DrawGround() {
    // The box's rounded corners show the window, where a focus frame may have been.
    ClearToWindow(x(), y(), w(), h());
    draw_box(FL_DOWN_BOX, x(), y(), w(), h(), FL_BACKGROUND2_COLOR);
    if (view_.focused) {
        DrawFocusFrame();
    }
    if (capsWarning_) {
        DrawCapsWarning();
    }
}

void ControlWidget::DrawText(bool clearGround) {
    int left = TextLeft();
    int width = TextWidth();
    int top = y() + Fl::box_dy(FL_DOWN_BOX);
    int height = h() - Fl::box_dh(FL_DOWN_BOX);
    if (width <= 0 || height <= 0) {
        return;
    }
    fl_font(kFace, kFontSize);

    int caretIndex = std::clamp(view_.selectionStart, 0, static_cast<int>(view_.text.size()));
    int caretX = edges_[CellAt(caretIndex)];
    // Text scrolled out to the left is marked at the field's left end, over what lies there.
    int markWidth = static_cast<int>(fl_width(kScrolledMark) + 0.5) + 2 * kFieldPadding;
    // Scrolls just enough to keep the caret in the field and clear of the mark.
    if (caretX - scroll_ > width - 2) {
        scroll_ = caretX - width + 2;
    }
    if (scroll_ > 0 && caretX - scroll_ < markWidth) {
        scroll_ = caretX - markWidth;
    }
    scroll_ = std::max(0, std::min(scroll_, std::max(0, edges_.back() - width + 2)));

    fl_push_clip(left, top, width, height);
    if (clearGround) {
        DrawGround();  // as the whole field has it there, shading and all
    }
    int baseline = top + (height - fl_height()) / 2 + fl_height() - fl_descent();
    int selectionEnd = view_.selectionStart + view_.selectionLength;
    auto selected = [&](size_t cell) {
        return view_.selectionLength > 0 && cells_[cell].offset >= view_.selectionStart &&
               cells_[cell].offset < selectionEnd;
    };
    // The cells of one kind, selected or not, go in one drawing: the face's advances, which
    // the edges sum, place each where it would stand alone.
    for (size_t first = 0, end = 0; first < cells_.size(); first = end) {
        const bool inSelection = selected(first);
        run_.clear();
        for (end = first; end < cells_.size() && selected(end) == inSelection; ++end) {
            run_ += cells_[end].utf8;
        }
        const int runX = left + edges_[first] - scroll_;
        if (inSelection) {
            fl_color(view_.focused ? FL_SELECTION_COLOR : fl_inactive(FL_SELECTION_COLOR));
            fl_rectf(runX, top + 1, edges_[end] - edges_[first], height - 2);
            fl_color(fl_contrast(FL_FOREGROUND_COLOR, FL_SELECTION_COLOR));
        } else {
            fl_color(FL_FOREGROUND_COLOR);
        }
        fl_draw(run_.data(), static_cast<int>(run_.size()), runX, baseline);
    }
    if (view_.focused && view_.selectionLength == 0) {
        fl_color(FL_FOREGROUND_COLOR);
        fl_rectf(left + caretX - scroll_, top + 2, 2, height - 4);
    }
    if (scroll_ > 0) {
        fl_color(FL_BACKGROUND_COLOR);
        fl_rectf(left, top + 1, markWidth, height - 2);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(kScrolledMark, left, top, markWidth, height, FL_ALIGN_CENTER, nullptr, 0);
    }
    fl_pop_clip();
}

void ControlWidget::DrawButton() {
    ClearToWindow(x(), y(), w(), h());
    Fl_Boxtype box = pressed_ ? FL_DOWN_BOX : FL_UP_BOX;
    draw_box(box, x(), y(), w(), h(), FL_BACKGROUND_COLOR);
    fl_font(kFace, kFontSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(label_.c_str(), x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
    if (view_.focused) {
        DrawFocusFrame();
    }
}

void ControlWidget::DrawLabel() {
    ClearToWindow(x(), y(), w(), h());
    fl_font(kFace, kFontSize);
    fl_color(FL_FOREGROUND_COLOR);
    // A heading is its text drawn twice, a pixel apart: it reads as bold without a bold
    // Hangul face, whose loading costs the window a fifth of its memory. Both strokes
    // wrap in the same width, so that they break their lines alike.
    const int strokes = view_.bold ? 2 : 1;
    const int width = w() - (strokes - 1);
    for (int shift = 0; shift < strokes; ++shift) {
        fl_draw(label_.c_str(), x() + shift, y(), width, h(),
                FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP, nullptr, 0);
    }
}

}  // namespace uirt::desktop
