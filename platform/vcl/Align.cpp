// Layout of windowed controls: bounds through the window, alignment, anchors, auto size and
// scaling.

#include "platform/vcl/ControlsInternal.h"

#include "platform/rtl/MathRoutines.h"
#include "platform/rtl/ScopeExit.h"

#include <algorithm>
#include <climits>

namespace {

// Decides whether c1 is placed ahead of c2, where the first in the list gets the outermost place.
// Equal edges differ by side: at the top and left the comparison is strict, so a later child stays
// behind its equal, while at the bottom and right it goes ahead of it. Alignments without a rule
// answer false, which keeps the children's own order.
bool InsertBefore(TWinControl* parent, TControl* c1, TControl* c2, TAlign align) {
    switch (align) {
    case alTop:
        return c1->Top() < c2->Top();
    case alBottom:
        return c1->Top() + c1->Height() >= c2->Top() + c2->Height();
    case alLeft:
        return c1->Left() < c2->Left();
    case alRight:
        return c1->Left() + c1->Width() >= c2->Left() + c2->Width();
    case alCustom:
        return parent->CustomAlignInsertBefore(c1, c2);
    default:
        return false;
    }
}

// Indexed by the TAlign value in DoAlign, so the rows must stay in the order of that enum. A
// control whose anchors equal its row needs no anchor step before it is aligned.
const TAnchors kAnchorAlign[] = {{akLeft, akTop},
                                 {akLeft, akTop, akRight},
                                 {akLeft, akRight, akBottom},
                                 {akLeft, akTop, akBottom},
                                 {akRight, akTop, akBottom},
                                 {akLeft, akTop, akRight, akBottom},
                                 {akLeft, akTop}};

} // namespace

TRect TWinControl::ClientRect() {
    if (handle_) {
        RECT r{};
        ::GetClientRect(handle_, &r);
        return {r.left, r.top, r.right, r.bottom};
    }
    // Without a window there is no frame to subtract, so the whole size counts as client area.
    return Rect(0, 0, width_, height_);
}

TPoint TWinControl::ClientOrigin() {
    if (handle_) {
        POINT p{0, 0};
        ::ClientToScreen(handle_, &p);
        return {p.x, p.y};
    }
    // Without a window the origin is summed up the parent chain until a parent with a window, or
    // the topmost control, supplies screen coordinates.
    if (!parent_) return {left_, top_};
    const TPoint p = parent_->ClientOrigin();
    return {p.X + left_, p.Y + top_};
}

void TWinControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
    // A refused size ends the call here, so the position does not change either.
    if (!vcl::CheckNewSize(this, width, height)) return;
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    if (handle_ && !IsIconic(handle_)) {
        // WM_WINDOWPOSCHANGED brings the new bounds back (and WM_SIZE realigns the children).
        SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        // Taken before the fields are overwritten, since a mere move must not realign the
        // children.
        const bool resized = width != width_ || height != height_;
        left_ = left;
        top_ = top;
        width_ = width;
        height_ = height;
        if (resized) {
            // No WM_SIZE arrives on this path, so the children are realigned directly.
            Realign();
            if (!IsLoading()) Resize();
        }
    }
    UpdateAnchorRules();
    RequestAlign();
}

void TWinControl::DisableAlign() {
    ++alignLevel_;
}

// Only the call that ends the outermost DisableAlign realigns, and only if a request came in
// meanwhile. A surplus call at level 0 does nothing.
void TWinControl::EnableAlign() {
    if (alignLevel_ > 0 && --alignLevel_ == 0 && controlState_.Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() {
    AlignControl(nullptr);
}

void TWinControl::AlignControl(TControl* control) {
    if (IsDestroying() || IsLoading()) return;
    if (alignLevel_ != 0) {
        // Only the fact of the request is kept, not the control: the later Realign passes null, so
        // no control gets precedence then.
        controlState_.Include(csAlignmentNeeded);
        return;
    }
    // Holding the level during the pass turns alignment requests caused by moving the children
    // into a mere flag instead of a nested pass.
    DisableAlign();
    const rtl::ScopeExit cleanUp([&] {
        // Cleared before EnableAlign, which would otherwise see the requests this pass raised
        // itself and start over.
        controlState_.Exclude(csAlignmentNeeded);
        EnableAlign();
    });
    TRect r = ClientRect();
    AlignControls(control, r);
}

void TWinControl::AdjustClientRect(TRect&) {}

bool TWinControl::CustomAlignInsertBefore(TControl*, TControl*) {
    return false;
}

void TWinControl::CustomAlignPosition(TControl* control, Integer& newLeft, Integer& newTop, Integer& newWidth,
                                      Integer& newHeight, TRect& alignRect) {
    if (OnAlignPosition) OnAlignPosition(this, control, newLeft, newTop, newWidth, newHeight, alignRect);
}

// Moves an anchored control after its parent's size changed.
void TWinControl::AnchorControl(TControl* c) {
    // No parent size was recorded, so there is nothing to measure against; the centring below
    // would also divide by it.
    if (c->originalParentSize_.X == 0 || c->originalParentSize_.Y == 0) return;
    Integer newLeft = c->left_, newTop = c->top_, newWidth = c->width_, newHeight = c->height_;
    const TRect cr = ClientRect();
    const TPoint size{cr.Right, cr.Bottom};
    const TAnchors a = c->anchors_;
    // The meaning of anchorRules_.X depends on the anchors: the width with both sides, the left
    // edge with akRight alone, the centre with neither. With both, a width of 150 in a parent of
    // 200 becomes 260 - (200 - 150) = 210 when the parent grows to 260.
    if (a.Contains(akRight)) {
        if (a.Contains(akLeft))
            newWidth = size.X - (c->originalParentSize_.X - c->anchorRules_.X);
        else
            newLeft = size.X - (c->originalParentSize_.X - c->anchorRules_.X);
    } else if (!a.Contains(akLeft)) {
        // The centre keeps its proportion: centre 100 of 200, in a parent now 300 wide, moves to
        // 150, so a control 40 wide starts at 130.
        newLeft = MulDiv(c->anchorRules_.X, size.X, c->originalParentSize_.X) - newWidth / 2;
    }
    if (a.Contains(akBottom)) {
        if (a.Contains(akTop))
            newHeight = size.Y - (c->originalParentSize_.Y - c->anchorRules_.Y);
        else
            newTop = size.Y - (c->originalParentSize_.Y - c->anchorRules_.Y);
    } else if (!a.Contains(akTop)) {
        newTop = MulDiv(c->anchorRules_.Y, size.Y, c->originalParentSize_.Y) - newHeight / 2;
    }
    c->anchorMove_ = true;
    const rtl::ScopeExit cleanUp([&] { c->anchorMove_ = false; });
    // A parent smaller than the fixed margins gives a negative size, which is cut to 0.
    c->SetBounds(newLeft, newTop, std::max(0, newWidth), std::max(0, newHeight));
}

// Places the children of one alignment and takes their room off rect, which the next alignment
// then starts from. The list is only a buffer reused between calls.
void TWinControl::DoAlign(TAlign align, TControl* control, TRect& rect, std::vector<TControl*>& list) {
    list.clear();
    // The control that asked enters first and the others are sorted around it, so at the top or
    // left it stays ahead of those with an equal edge. Hidden controls take no room, but with
    // alNone they still follow their anchors.
    if (control && control->parent_ == this && control->align_ == align &&
        (align == alNone || control->visible_))
        list.push_back(control);
    for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c == control || c->align_ != align || (align != alNone && !c->visible_)) continue;
        std::size_t j = 0;
        while (j < list.size() && !InsertBefore(this, c, list[j], align))
            ++j;
        list.insert(list.begin() + std::ptrdiff_t(j), c);
    }
    for (TControl* c : list) {
        // Anchors other than the alignment's usual ones are applied first, so a top-aligned
        // control also anchored to the bottom gets its new height before that height is taken from
        // rect.
        if (align == alNone || c->anchors_ != kAnchorAlign[align]) AnchorControl(c);
        if (align == alNone) continue;
        Integer newWidth = rect.Right - rect.Left;
        // When earlier controls used up more than the room there was, the control keeps its own
        // width.
        if (newWidth < 0 || align == alLeft || align == alRight || align == alCustom) newWidth = c->width_;
        Integer newHeight = rect.Bottom - rect.Top;
        if (newHeight < 0 || align == alTop || align == alBottom || align == alCustom) newHeight = c->height_;
        Integer newLeft = rect.Left, newTop = rect.Top;
        switch (align) {
        case alTop:
            rect.Top += newHeight;
            break;
        case alBottom:
            // The edge moves first because the control starts at the new edge: with Bottom 300 and
            // height 40 it is placed at 260.
            rect.Bottom -= newHeight;
            newTop = rect.Bottom;
            break;
        case alLeft:
            rect.Left += newWidth;
            break;
        case alRight:
            rect.Right -= newWidth;
            newLeft = rect.Right;
            break;
        case alCustom:
            newLeft = c->left_;
            newTop = c->top_;
            CustomAlignPosition(c, newLeft, newTop, newWidth, newHeight, rect);
            break;
        default:
            break;
        }
        c->anchorMove_ = true;
        {
            const rtl::ScopeExit cleanUp([&] { c->anchorMove_ = false; });
            c->SetBounds(newLeft, newTop, newWidth, newHeight);
        }
        // Constraints may have kept the control from taking the size: the rest moves with it.
        if (c->width_ != newWidth || c->height_ != newHeight) switch (align) {
            case alTop:
                // Asked for 20 but held at 30, the control makes this 20 - 30 = -10, so Top moves
                // 10 further down and the next control starts below it.
                rect.Top -= newHeight - c->height_;
                break;
            case alBottom:
                rect.Bottom += newHeight - c->height_;
                break;
            case alLeft:
                rect.Left -= newWidth - c->width_;
                break;
            case alRight:
                rect.Right += newWidth - c->width_;
                break;
            case alClient:
                rect.Right += newWidth - c->width_;
                rect.Bottom += newHeight - c->height_;
                break;
            default:
                break;
            }
    }
}

void TWinControl::AlignControls(TControl* control, TRect& rect) {
    bool work = false;
    // Children that are all unaligned and anchored left and top never move with the parent, so the
    // whole pass, ControlsAligned included, is skipped for them.
    for (Integer i = 0; i < ControlCount() && !work; ++i) {
        TControl* c = Controls(i);
        work = c->align_ != alNone || c->anchors_ != TAnchors{akLeft, akTop};
    }
    if (work) {
        AdjustClientRect(rect);
        std::vector<TControl*> list;
        // The order sets who gets the corners: top and bottom span the full width, left and right
        // share the height between them, and alClient takes what remains.
        for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient, alCustom, alNone})
            DoAlign(a, control, rect, list);
        ControlsAligned();
    }
    // Runs even when nothing was aligned, since moved or resized children can change the automatic
    // size.
    if (Showing() || !handle_) AdjustSize();
}

bool TWinControl::CanAutoSize(Integer& newWidth, Integer& newHeight) {
    // The extent of the visible children: free ones by their right and bottom edges, aligned
    // ones by the room they take along their side.
    Integer right = 0, bottom = 0, sideX = 0, sideY = 0, any = 0;
    for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->visible_) continue;
        ++any;
        switch (c->align_) {
        case alLeft:
        case alRight:
            sideX += c->width_;
            break;
        case alTop:
        case alBottom:
            sideY += c->height_;
            break;
        // Its size follows from the parent's, so counting it would keep the parent from ever
        // shrinking.
        case alClient:
            break;
        default:
            right = std::max(right, c->left_ + c->width_);
            bottom = std::max(bottom, c->top_ + c->height_);
            break;
        }
    }
    // With no visible child the proposed size stays as it was passed in.
    if (any == 0) return true;
    TRect client = ClientRect();
    TRect inner = client;
    AdjustClientRect(inner);
    const Integer frameX = width_ - client.Width(), frameY = height_ - client.Height();
    const Integer insetR = client.Right - inner.Right, insetB = client.Bottom - inner.Bottom;
    // Free children's edges already count from the client edge, so only the side sum needs
    // inner.Left. With right 60, inner.Left 4, sideX 80, insetR 4 and frameX 10 the width is
    // max(60, 84) + 4 + 10 = 98.
    newWidth = std::max(right, inner.Left + sideX) + insetR + frameX;
    newHeight = std::max(bottom, inner.Top + sideY) + insetB + frameY;
    return true;
}

void TWinControl::ScaleControls(Integer m, Integer d) {
    for (Integer i = 0; i < ControlCount(); ++i)
        Controls(i)->ChangeScale(m, d);
}

void TWinControl::ChangeScale(Integer m, Integer d) {
    if (m == d || d == 0) return;
    // Alignment waits until the children and the control itself are scaled, so no child is fitted
    // to a half-scaled layout.
    DisableAlign();
    const rtl::ScopeExit cleanUp([&] { EnableAlign(); });
    ScaleControls(m, d);
    TControl::ChangeScale(m, d);
}
