// Comparing two snapshots of the displayed panels, so that a front end draws again only
// what changed between them.

#include "frontend.h"

namespace uirt {

// Pairs panels and controls by index, so the same ones in another order count as a different
// layout. Text, selection, focus, secret entry and hint are left out: snapshots that differ only
// there still give true, and StateChanged tells those apart.
bool SameLayout(const std::vector<PanelView> &a, const std::vector<PanelView> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t p = 0; p < a.size(); ++p) {
        const PanelView &x = a[p];
        const PanelView &y = b[p];
        // Equal control counts are settled here, so the loop below can use x's indices on
        // y.controls.
        if (x.handle != y.handle || x.title != y.title || x.top != y.top || x.left != y.left ||
            x.width != y.width || x.height != y.height || x.active != y.active ||
            x.controls.size() != y.controls.size()) {
            return false;
        }
        for (size_t c = 0; c < x.controls.size(); ++c) {
            const ControlView &u = x.controls[c];
            const ControlView &v = y.controls[c];
            if (u.id != v.id || u.style != v.style || u.label != v.label || Moved(u, v) ||
                u.visible != v.visible || u.bold != v.bold) {
                return false;
            }
        }
    }
    return true;
}

bool Moved(const ControlView &a, const ControlView &b) {
    return a.left != b.left || a.top != b.top || a.width != b.width || a.height != b.height;
}

// Label, visibility and bold are not covered; a caller that draws them compares them itself.
bool StateChanged(const ControlView &a, const ControlView &b) {
    return a.text != b.text || a.selectionStart != b.selectionStart ||
           a.selectionLength != b.selectionLength || a.focused != b.focused ||
           a.secretEntry != b.secretEntry || a.hint != b.hint;
}

}  // namespace uirt
