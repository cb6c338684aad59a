// The hint bubble of the desktop front end: why a field refused a key, in a small yellow
// box with a point towards the field, under it or, where the window ends, above it. The
// panel window shows it for the field whose snapshot carries a hint, and hides it when
// none does.

#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>

#include "desktop_frontend_impl.h"

namespace uirt::desktop {

HintBubble::HintBubble() : Fl_Widget(0, 0, 1, 1) {
    clear_visible_focus();
    hide();
}

void HintBubble::Show(const ControlWidget *field, const std::string &text) {
    if (text.empty() || field == nullptr) {
        Conceal();
        text_.clear();
        return;
    }
    fl_font(kFace, kNoteSize);
    int width = static_cast<int>(fl_width(text.c_str()) + 0.5) + 2 * kPaddingX;
    int height = fl_height() + 2 * kPaddingY + kPointer;
    int windowWidth = parent() != nullptr ? parent()->w() : field->x() + width;
    int windowHeight = parent() != nullptr ? parent()->h() : field->y() + field->h() + height;
    int left = std::max(0, std::min(field->x() + kPointerInset, windowWidth - width));
    int top = field->y() + field->h() + 1;
    bool above = top + height > windowHeight && field->y() - 1 - height >= 0;
    if (above) {
        top = field->y() - 1 - height;
    }
    if (text != text_ || above != above_ || left != x() || top != y() || width != w() ||
        height != h()) {
        Conceal();
        text_ = text;
        above_ = above;
        resize(left, top, width, height);
    }
    if (!visible()) {
        show();  // drawn whole
    }
}

void HintBubble::DrawOver() {
    if (!visible() || parent() == nullptr) {
        return;
    }
    for (int i = 0; i < parent()->children(); ++i) {
        const Fl_Widget *widget = parent()->child(i);
        if (widget != this && widget->damage() != 0 && widget->x() < x() + w() &&
            x() < widget->x() + widget->w() && widget->y() < y() + h() &&
            y() < widget->y() + widget->h()) {
            redraw();
            return;
        }
    }
}

// hide() would have the window draw itself whole again.
void HintBubble::Conceal() {
    if (visible()) {
        clear_visible();
        if (parent() != nullptr) {
            parent()->damage(FL_DAMAGE_ALL, x(), y(), w(), h());
        }
    }
}

void HintBubble::draw() {
    int boxTop = above_ ? y() : y() + kPointer;
    int boxHeight = h() - kPointer;
    // A small point towards the field names the field the hint is about.
    int edge = above_ ? boxTop + boxHeight - 1 : boxTop;
    int tip = above_ ? y() + h() - 1 : y();
    int middle = x() + kPointerAt;
    fl_color(kNoteColour);
    fl_rectf(x(), boxTop, w(), boxHeight);
    fl_polygon(middle, tip, middle - kPointer, edge, middle + kPointer, edge);
    fl_color(FL_FOREGROUND_COLOR);
    fl_rect(x(), boxTop, w(), boxHeight);
    fl_line(middle - kPointer, edge, middle, tip, middle + kPointer, edge);
    fl_color(kNoteColour);
    fl_line(middle - kPointer + 1, edge, middle + kPointer - 1, edge);
    fl_font(kFace, kNoteSize);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(text_.c_str(), x(), boxTop, w(), boxHeight, FL_ALIGN_CENTER, nullptr, 0);
}

}  // namespace uirt::desktop
