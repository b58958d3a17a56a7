// SysTreeView32: items in a tree, each with a text, images, a state and data; rows are the
// items whose ancestors are all expanded, one row each. The parent hears of selections
// (TVN_SELCHANGING, whose nonzero answer keeps the old one, then TVN_SELCHANGED), of expansions
// (TVN_ITEMEXPANDING, likewise refusable, then TVN_ITEMEXPANDED), of keys (TVN_KEYDOWN), of
// deleted items (TVN_DELETEITEM) and is asked for callback texts, images and child counts
// (TVN_GETDISPINFO). A TVM_EXPAND notifies only until the item was once expanded; what the user
// does always notifies. The control shows its scroll bars (WS_VSCROLL / WS_HSCROLL through
// SetScrollInfo) when the rows need them, unless TVS_NOSCROLL (TVS_NOHSCROLL for the horizontal).
//
// Handles are numbers counted up from 1 that a table maps to items, so a deleted item's handle
// fails and is never followed.
//
// Threads: the record is reached from the window's extra bytes, on its thread.

#include "platform/comctl/ComCtlInternal.h"

#include "platform/gdi/SysColors.h"
#include "platform/gdi/UserDrawing.h"
#include "platform/user/ControlClass.h"
#include "platform/win/CaseFold.h"
#include "platform/win/Clock.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinScroll.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {
namespace treeview {

// Bounded stops here even if the caller's text has not ended yet.
constexpr std::size_t kMaxText = 4096;         // characters kept of a text
constexpr int kDispChars = 260;                // the buffer TVN_GETDISPINFO gets for a text
constexpr int kDefaultIndent = 19;             // pixels a level
constexpr std::uint64_t kSearchPauseMs = 1000; // typing after this long starts a new search
// Distinct from 0, which says an item has no children whatever is linked below it, and from
// I_CHILDRENCALLBACK, which asks the parent.
constexpr int kFromChildren = -2;              // cChildren not given: the real children count
// Rows scrolled for each wheel step of 120.
constexpr int kWheelRows = 3;

// One item. The links are plain pointers that own nothing: Rec::nodes holds the items, and Unlink
// and LinkAfter keep both directions of the sibling list and the parent's first and last in step.
struct Node {
    // The item's key in Rec::nodes and, cast to a pointer, its HTREEITEM. The root keeps 0, which
    // is no item's number.
    std::uintptr_t id = 0;
    Node* parent = nullptr; // the root record for top-level items
    Node *first = nullptr, *last = nullptr, *prev = nullptr, *next = nullptr;
    std::u16string text;
    // The text is asked of the parent at each use, until an answer with TVIF_DI_SETITEM stores it.
    bool textCallback = false;
    int image = 0, selImage = 0;
    int children = kFromChildren;
    // TVIS_* bits, with the overlay and state image indexes packed in. TVIS_SELECTED is changed
    // only by Select and TVIS_EXPANDEDONCE only by Expand; the item messages mask both out.
    UINT state = 0;
    LPARAM param = 0;
};

// State of one control. caret, drop, hot and rows point into nodes, so whatever removes an item
// has to clear or rebuild them.
struct Rec {
    // Owns every item except the root. Erasing an entry frees the item.
    std::unordered_map<std::uintptr_t, std::unique_ptr<Node>> nodes;
    // Only counts up, so the handle of a deleted item can't come to mean a newer one.
    std::uintptr_t nextId = 1;
    // Parent of the top-level items. It is recognised by its address, which ends the upward walks,
    // and it never has a row or a handle.
    Node root;
    Node* caret = nullptr;
    Node* drop = nullptr;
    Node* hot = nullptr;     // under the pointer, with TVS_TRACKSELECT
    std::vector<Node*> rows; // the shown items, top to bottom
    // Has to be set whenever links or expansion change; Rows rebuilds the list at its next use.
    bool rowsDirty = true;
    int top = 0;        // the first row in view
    int xOffset = 0;    // pixels scrolled to the right
    int setHeight = -1; // TVM_SETITEMHEIGHT's, -1: from the font and images
    int indent = kDefaultIndent;
    HIMAGELIST normal = nullptr, stateList = nullptr;
    HFONT font = nullptr;
    COLORREF bk = CLR_NONE, fg = CLR_NONE, line = CLR_DEFAULT; // CLR_NONE / CLR_DEFAULT: the system's
    std::u16string search;
    std::uint64_t searchAt = 0;
    LRESULT keyAnswer = 0; // the parent's answer to the TVN_KEYDOWN of the key being typed
    // Set while UpdateBars runs. Changing the style and frame sends WM_STYLECHANGED and WM_SIZE,
    // whose handlers would call it again.
    bool inBars = false;
    bool deleting = false; // TVN_DELETEITEM notices are being sent
    bool clickDown = false;
};

Rec* RecOf(HWND h) {
    return comctl_detail::RecordOf<Rec>(h);
}

DWORD StyleOf(HWND h) {
    return DWORD(GetWindowLongW(h, GWL_STYLE));
}

HTREEITEM HandleOf(const Node* n) {
    return n ? reinterpret_cast<HTREEITEM>(n->id) : nullptr;
}

// Null, TVI_ROOT and handles of deleted items are simply not in the table and give null. This is
// what makes a handle the thing to keep across a notification, rather than a pointer.
Node* Find(Rec* r, HTREEITEM h) {
    auto it = r->nodes.find(reinterpret_cast<std::uintptr_t>(h));
    return it == r->nodes.end() ? nullptr : it->second.get();
}

// An item, or the root record for TVI_ROOT and null.
Node* FindOrRoot(Rec* r, HTREEITEM h) {
    // A handle that is unknown still gives null, not the root, so callers have to check.
    return !h || h == TVI_ROOT ? &r->root : Find(r, h);
}

// Top-level items are at level 0.
int LevelOf(const Rec* r, const Node* n) {
    int level = 0;
    for (const Node* p = n->parent; p && p != &r->root; p = p->parent)
        ++level;
    return level;
}

bool Expanded(const Node* n) {
    return n->state & TVIS_EXPANDED;
}

// Copies a caller's text up to kMaxText characters. Null gives an empty text, and so does
// LPSTR_TEXTCALLBACKW, which is a marker and not an address to read from.
std::u16string Bounded(LPCWSTR s) {
    std::u16string out;
    if (!s || s == LPSTR_TEXTCALLBACKW) return out;
    while (out.size() < kMaxText && s[out.size()])
        out.push_back(s[out.size()]);
    return out;
}

// --- The parent ------------------------------------------------------------------------------

TVITEMW ItemHeader(const Node* n) {
    TVITEMW it;
    // Without an item the fields stay as constructed, for instance the old item of a first
    // selection.
    if (!n) return it;
    it.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    it.hItem = HandleOf(n);
    it.state = n->state;
    // Tells the parent that every bit of state is valid.
    it.stateMask = ~0u;
    it.lParam = n->param;
    return it;
}

// Sends and waits. The parent's handler may insert, select or delete items before this returns, so
// item pointers held across the call can be out of date.
LRESULT NotifyTree(HWND h, UINT code, const Node* oldItem, const Node* newItem, UINT action) {
    NMTREEVIEWW nm;
    nm.action = action;
    nm.itemOld = ItemHeader(oldItem);
    nm.itemNew = ItemHeader(newItem);
    return comctl_detail::Notify(h, nm.hdr, code);
}

void NotifySimple(HWND h, UINT code) {
    NMHDR hdr;
    comctl_detail::Notify(h, hdr, code);
}

// Asks the parent for the fields of `mask`; TVIF_DI_SETITEM keeps its answers.
struct Shown {
    std::u16string text;
    int image = 0, selImage = 0, children = 0;
};

Shown AskParent(HWND h, Node* n, UINT mask) {
    NMTVDISPINFOW di;
    // Lives only for this call, so the text is copied into Shown before returning.
    WideChar buffer[kDispChars] = {};
    di.item = ItemHeader(n);
    di.item.mask = mask | TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    di.item.pszText = buffer;
    di.item.cchTextMax = kDispChars;
    // The present values go in first. A parent that answers nothing leaves the negative callback
    // marks in place, which the callers take as no image and no children.
    di.item.iImage = n->image;
    di.item.iSelectedImage = n->selImage;
    di.item.cChildren = n->children;
    comctl_detail::Notify(h, di.hdr, TVN_GETDISPINFOW);
    Shown s;
    if (mask & TVIF_TEXT) {
        // The parent writes into the buffer or points at a text of its own.
        if (di.item.pszText == buffer) {
            // Ends the text even if the parent filled the buffer to the last character.
            buffer[kDispChars - 1] = 0;
            s.text = buffer;
        } else {
            s.text = Bounded(di.item.pszText);
        }
    }
    s.image = di.item.iImage;
    s.selImage = di.item.iSelectedImage;
    s.children = di.item.cChildren;
    // The parent wants its answer kept: storing it replaces the callback marks, so the same field
    // is not asked for again.
    if (di.item.mask & TVIF_DI_SETITEM) {
        if (mask & TVIF_TEXT) n->text = s.text, n->textCallback = false;
        if (mask & TVIF_IMAGE) n->image = s.image;
        if (mask & TVIF_SELECTEDIMAGE) n->selImage = s.selImage;
        if (mask & TVIF_CHILDREN) n->children = s.children;
    }
    return s;
}

std::u16string TextOf(HWND h, Node* n) {
    return n->textCallback ? AskParent(h, n, TVIF_TEXT).text : n->text;
}

// May send TVN_GETDISPINFO. A negative result means no image, and Paint then draws none.
int ImageOf(HWND h, Node* n, bool selected) {
    const int v = selected ? n->selImage : n->image;
    if (v != I_IMAGECALLBACK) return v;
    const Shown s = AskParent(h, n, selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE);
    return selected ? s.selImage : s.image;
}

// Whether the item counts as having children, which decides about its button and whether it can
// expand. A count given by the parent wins over the real links, so an item given 1 shows a button
// while still empty and can be filled during TVN_ITEMEXPANDING.
bool HasChildren(HWND h, Node* n) {
    if (n->children == kFromChildren) return n->first != nullptr;
    if (n->children == I_CHILDRENCALLBACK) return AskParent(h, n, TVIF_CHILDREN).children > 0;
    return n->children > 0;
}

// --- Rows and geometry ------------------------------------------------------------------------

const std::vector<Node*>& Rows(Rec* r) {
    // Lists the shown items depth first, using an explicit stack instead of recursion. The
    // returned reference is to the cached list, which the next rebuild overwrites; callers that
    // run the parent's code while looping take a copy.
    if (!r->rowsDirty) return r->rows;
    r->rows.clear();
    std::vector<Node*> stack;
    // Pushed last to first so that the first sibling is popped first. With A expanded over A1 and
    // A2, followed by B, the stack holds B, A; popping A adds A2, A1, and the rows come out as A,
    // A1, A2, B.
    for (Node* c = r->root.last; c; c = c->prev)
        stack.push_back(c);
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        r->rows.push_back(n);
        if (Expanded(n))
            for (Node* c = n->last; c; c = c->prev)
                stack.push_back(c);
    }
    r->rowsDirty = false;
    return r->rows;
}

// A linear search; -1 for null and for an item under a collapsed ancestor.
int RowOf(Rec* r, const Node* n) {
    const auto& rows = Rows(r);
    auto it = std::find(rows.begin(), rows.end(), n);
    return it == rows.end() ? -1 : int(it - rows.begin());
}

HFONT FontOf(const Rec* r) {
    return comctl_detail::ControlFont(r->font);
}

// Without a list, or when the call fails, the size is 0 by 0, so it adds nothing to heights and
// widths.
SIZE IconSize(HIMAGELIST list) {
    int cx = 0, cy = 0;
    if (list && !ImageList_GetIconSize(list, &cx, &cy)) cx = cy = 0;
    return SIZE{cx, cy};
}

// The height of each row in pixels. It is at least 1, since TVM_SETITEMHEIGHT stores no less and
// the computed height is at least 2, so callers may divide by it.
int ItemHeight(HWND h, const Rec* r) {
    if (r->setHeight > 0) return r->setHeight;
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, FontOf(r));
    // Zeroed, so a failed call counts as a font of height 0.
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h, dc);
    int height =
        std::max({int(tm.tmHeight) + 3, int(IconSize(r->normal).cy) + 1, int(IconSize(r->stateList).cy) + 1});
    // Rounded down to even unless the style allows odd heights: a font 13 high gives 16, icons 16
    // high give 17, and the larger, 17, becomes 16.
    if (!(StyleOf(h) & TVS_NONEVENHEIGHT)) height &= ~1;
    return std::max(height, 2);
}

// Whether top-level items get a column for lines and buttons in front of them. It shifts every
// item one indent to the right.
bool RootColumn(HWND h) {
    const DWORD s = StyleOf(h);
    return (s & TVS_LINESATROOT) && (s & (TVS_HASLINES | TVS_HASBUTTONS));
}

// Where a row's parts start, in client coordinates.
struct RowLayout {
    int level = 0;
    int column = -1;   // the left of the line and button column, -1: none
    int stateIcon = 0; // left of the state image (its width 0 when none)
    int stateWidth = 0;
    int icon = 0;
    int iconWidth = 0;
    RECT label{};
};

// Measures with whatever font is selected in dc, so the caller selects the bold one first for bold
// items. A callback text is asked for here.
int TextWidth(HWND h, const Rec* r, Node* n, HDC dc) {
    const std::u16string text = TextOf(h, n);
    SIZE sz{};
    GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &sz);
    (void)r;
    return sz.cx;
}

// The caller deletes the font. Null when the base can't be read, and callers then stay with the
// normal font.
HFONT BoldFont(HFONT base) {
    LOGFONTW lf{};
    if (!GetObjectW(base, sizeof lf, &lf)) return nullptr;
    lf.lfWeight = 700;
    return CreateFontIndirectW(&lf);
}

// Places the parts of one row from left to right: indent, state image, image, label. With an
// indent of 19, a root column, images 16 wide and no scrolling, an item at level 1 has its button
// column at 19, its image at 38 and its label at 57. Expects the control's font to be selected in
// dc.
RowLayout LayoutRow(HWND h, Rec* r, Node* n, int row, HDC dc, int itemHeight) {
    RowLayout l;
    l.level = LevelOf(r, n);
    const int col = l.level + (RootColumn(h) ? 1 : 0);
    if (col > 0) l.column = (col - 1) * r->indent - r->xOffset;
    int x = col * r->indent - r->xOffset;
    // Rows above the view get a negative y, which is fine for measuring.
    const int y = (row - r->top) * itemHeight;
    // The state image index sits from bit 12 up, so 0x2000 means image 2; 0 means none.
    const UINT stateImage = (n->state & TVIS_STATEIMAGEMASK) >> 12;
    l.stateIcon = x;
    if (r->stateList && stateImage > 0) {
        l.stateWidth = IconSize(r->stateList).cx;
        x += l.stateWidth;
    }
    l.icon = x;
    if (r->normal) {
        l.iconWidth = IconSize(r->normal).cx;
        // Three pixels separate the image from the label; iconWidth leaves them out.
        x += l.iconWidth + 3;
    }
    HFONT bold = nullptr;
    HGDIOBJ old = nullptr;
    if (n->state & TVIS_BOLD) {
        // Bold text is wider and Paint draws it bold, so it has to be measured bold too or the
        // highlight would be too short.
        bold = BoldFont(FontOf(r));
        if (bold) old = SelectObject(dc, bold);
    }
    // Two pixels on either side of the text; Paint starts the text 2 in.
    const int width = TextWidth(h, r, n, dc) + 4;
    if (bold) {
        // The old font goes back before the bold one is deleted, as a font must not be deleted
        // while it is selected.
        SelectObject(dc, old);
        DeleteObject(bold);
    }
    l.label = RECT{x, y, x + width, y + itemHeight};
    return l;
}

// Measures with the control's font on a DC of its own.
class MeasureDC {
public:
    // Selects the same font Paint uses, so the measured labels match the drawn ones.
    MeasureDC(HWND h, const Rec* r) : h_(h), dc_(GetDC(h)), old_(SelectObject(dc_, FontOf(r))) {}
    ~MeasureDC() {
        // The original font goes back before the DC is released.
        SelectObject(dc_, old_);
        ReleaseDC(h_, dc_);
    }
    HDC get() const { return dc_; }

private:
    HWND h_;
    // Must stay declared before old_, whose initialiser selects into it.
    HDC dc_;
    HGDIOBJ old_;
};

// Rows that fit completely; a partly visible last row does not count. A view 100 high with rows of
// 16 gives 6. It can be 0, so callers that need a page raise it to 1.
int FullRows(HWND h, const Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    return std::max(int(c.bottom) / ItemHeight(h, r), 0);
}

// The right end of the widest label as if unscrolled. It lays out every shown row, so it asks the
// parent for each callback text and its cost grows with the rows.
int ContentWidth(HWND h, Rec* r) {
    MeasureDC dc(h, r);
    const int ih = ItemHeight(h, r);
    int right = 0;
    // A copy, because measuring may run the parent's code through TVN_GETDISPINFO.
    const auto rows = Rows(r);
    for (std::size_t i = 0; i < rows.size(); ++i)
        right = std::max(right, int(LayoutRow(h, r, rows[i], int(i), dc.get(), ih).label.right) + r->xOffset);
    return right;
}

// Shows or hides the bars as the rows need them, then sets their ranges and clamps the view.
void UpdateBars(HWND h, Rec* r) {
    if (r->inBars) return;
    r->inBars = true;
    const DWORD style = StyleOf(h);
    const int cx = GetSystemMetrics(SM_CXVSCROLL), cy = GetSystemMetrics(SM_CYHSCROLL);
    RECT c;
    GetClientRect(h, &c);
    // The client size as it would be without bars: a bar now showing is added back, so the
    // decision doesn't depend on the one made last time.
    const int fullW = c.right + ((style & WS_VSCROLL) ? cx : 0);
    const int fullH = c.bottom + ((style & WS_HSCROLL) ? cy : 0);
    const int ih = ItemHeight(h, r);
    const int rows = int(Rows(r).size());
    const int contentW = ContentWidth(h, r);
    bool v = false, hz = false;
    if (!(style & TVS_NOSCROLL))
        for (int pass = 0; pass < 2; ++pass) {
            // Each bar takes room that may make the other necessary, hence two passes. Ten rows of
            // 16 need 160: in a height of 165 the first pass wants no vertical bar, but if the
            // content is too wide a horizontal bar of 17 leaves 148, and the second pass adds the
            // vertical one.
            v = rows * ih > fullH - (hz ? cy : 0);
            hz = !(style & TVS_NOHSCROLL) && contentW > fullW - (v ? cx : 0);
        }
    const DWORD want = (style & ~(WS_VSCROLL | WS_HSCROLL)) | (v ? WS_VSCROLL : 0) | (hz ? WS_HSCROLL : 0);
    // The frame is recalculated only when a bar appears or goes. The client area then has a new
    // size and is read again.
    if (want != style) {
        SetWindowLongW(h, GWL_STYLE, LONG(want));
        SetWindowPos(h, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        GetClientRect(h, &c);
    }
    // At least one row, so a very low control can still scroll to every item.
    const int full = std::max(int(c.bottom) / ih, 1);
    // Pulls the view back after items went or the control grew: with 10 rows and 4 fitting, top is
    // at most 6.
    r->top = std::clamp(r->top, 0, std::max(rows - full, 0));
    r->xOffset = std::clamp(r->xOffset, 0, std::max(contentW - int(c.right), 0));
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    if (v) {
        si.nMin = 0;
        // The range includes its maximum, and a bar with a page stops at nMax - nPage + 1: for 10
        // rows and 4 fitting that is 9 - 4 + 1 = 6, the same limit as for top.
        si.nMax = std::max(rows - 1, 0);
        si.nPage = UINT(full);
        si.nPos = r->top;
        SetScrollInfo(h, SB_VERT, &si, 1);
    }
    if (hz) {
        si.nMin = 0;
        si.nMax = std::max(contentW - 1, 0);
        si.nPage = UINT(std::max(int(c.right), 1));
        si.nPos = r->xOffset;
        SetScrollInfo(h, SB_HORZ, &si, 1);
    }
    r->inBars = false;
}

// The common end of every change that can affect the layout. Pass false for rows when only sizes,
// fonts or the view changed, which keeps the cached list.
void Changed(HWND h, Rec* r, bool rows = true) {
    if (rows) r->rowsDirty = true;
    UpdateBars(h, r);
    InvalidateRect(h, nullptr, 1);
}

void SetTop(HWND h, Rec* r, int top) {
    const int rows = int(Rows(r).size());
    // Callers pass any value, even the row count to reach the end, and rely on this clamp.
    top = std::clamp(top, 0, std::max(rows - std::max(FullRows(h, r), 1), 0));
    // Already there: no repaint and no measuring of the rows.
    if (top == r->top) return;
    r->top = top;
    Changed(h, r, false);
}

void SetXOffset(HWND h, Rec* r, int x) {
    RECT c;
    GetClientRect(h, &c);
    // Limits the offset so that the widest label can be brought to the right edge but not past it.
    x = std::clamp(x, 0, std::max(ContentWidth(h, r) - int(c.right), 0));
    if (x == r->xOffset) return;
    r->xOffset = x;
    Changed(h, r, false);
}

// --- Expanding and selecting ------------------------------------------------------------------

bool Select(HWND h, Rec* r, Node* n, UINT action);

// An item contains itself; a null n gives false.
bool Contains(const Node* ancestor, const Node* n) {
    for (; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

void DeleteChildren(HWND h, Rec* r, Node* n);

// TVE_COLLAPSE / TVE_EXPAND / TVE_TOGGLE with the flags; byUser always notifies, a message only
// until the item was once expanded. The platform's answers: expanding an expanded item is
// TRUE, collapsing a collapsed one FALSE.
bool Expand(HWND h, Rec* r, Node* n, WPARAM code, bool byUser) {
    // Collapsing with TVE_COLLAPSERESET deletes children, which is refused while a TVN_DELETEITEM
    // is being sent, as DeleteItem is.
    if (!n || n == &r->root || ((code & TVE_COLLAPSERESET) && r->deleting)) return false;
    // TVE_TOGGLE is the collapse and expand bits together, so it serves as the mask that drops the
    // other flags.
    WPARAM action = code & TVE_TOGGLE;
    if (action == TVE_TOGGLE) action = Expanded(n) ? TVE_COLLAPSE : TVE_EXPAND;
    if (action == 0) return false;
    const bool expand = action == TVE_EXPAND;
    if (expand && Expanded(n)) return true;
    if (!expand && !Expanded(n)) {
        // The children go even though the item was already collapsed, but the answer remains false
        // because nothing was collapsed.
        if (code & TVE_COLLAPSERESET) {
            n->state &= ~TVIS_EXPANDEDONCE;
            DeleteChildren(h, r, n);
            Changed(h, r);
        }
        return false;
    }
    // Asked before any notice: an item without children neither expands nor bothers the parent.
    if (expand && !HasChildren(h, n)) return false;
    const bool notify = byUser || !(n->state & TVIS_EXPANDEDONCE);
    if (notify && NotifyTree(h, TVN_ITEMEXPANDINGW, nullptr, n, UINT(action))) return false;
    if (!Find(r, HandleOf(n))) return false; // the parent deleted it meanwhile
    const HTREEITEM handle = HandleOf(n);
    if (expand) {
        n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    } else {
        n->state &= ~TVIS_EXPANDED;
        // Marked before the selection moves, because Select scrolls to the item's row and needs
        // the list without the hidden children.
        r->rowsDirty = true;
        // A selection the collapse hides moves up to the collapsed item.
        if (r->caret && r->caret != n && Contains(n, r->caret)) Select(h, r, n, TVC_UNKNOWN);
        // Moving the selection ran the parent's code. The handle was taken before that, so it can
        // be looked up without touching the item. The collapse itself has happened, hence true.
        if (!Find(r, handle)) return true;
        if (code & TVE_COLLAPSERESET) {
            // Forgetting the earlier expansion makes the next TVM_EXPAND notify again, so the
            // parent can refill the item.
            n->state &= ~TVIS_EXPANDEDONCE;
            DeleteChildren(h, r, n);
        }
    }
    // The rows and bars are up to date before TVN_ITEMEXPANDED, so a handler that asks about them
    // sees the new state.
    Changed(h, r);
    if (notify) NotifyTree(h, TVN_ITEMEXPANDEDW, nullptr, n, UINT(action));
    return true;
}

// Expands the item's ancestors; true when one had to be expanded.
bool ShowItem(HWND h, Rec* r, Node* n) {
    // Collected from the item upwards and expanded in reverse, so the outermost ancestor opens
    // first and the notices run from the top down.
    std::vector<Node*> chain;
    for (Node* p = n->parent; p && p != &r->root; p = p->parent)
        if (!Expanded(p)) chain.push_back(p);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        Expand(h, r, *it, TVE_EXPAND, false);
    return !chain.empty();
}

// Scrolls the item's row into view; true when it scrolled.
bool ScrollTo(HWND h, Rec* r, Node* n) {
    const int row = RowOf(r, n);
    // The item is still hidden, for instance because the parent refused an expansion.
    if (row < 0) return false;
    // Scrolls no further than needed: an item above the view becomes the first row and one below
    // becomes the last full row. With 5 rows in view from 0, row 7 gives top 3.
    const int full = std::max(FullRows(h, r), 1);
    const int before = r->top;
    if (row < r->top)
        SetTop(h, r, row);
    else if (row >= r->top + full)
        SetTop(h, r, row - full + 1);
    return r->top != before;
}

bool Select(HWND h, Rec* r, Node* n, UINT action) {
    // Selecting the selected item again sends no notices but still brings it into view. The answer
    // counts as success.
    if (n == r->caret) {
        if (n) {
            ShowItem(h, r, n);
            ScrollTo(h, r, n);
        }
        return true;
    }
    Node* old = r->caret;
    // Nothing has changed yet, so a refusal needs nothing undone.
    if (NotifyTree(h, TVN_SELCHANGINGW, old, n, action)) return false;
    if (n && !Find(r, HandleOf(n))) return false;
    if (old && !Find(r, HandleOf(old))) old = nullptr;
    // The state bit moves together with caret.
    if (old) old->state &= ~TVIS_SELECTED;
    // The selection is in place before ShowItem, whose expansions may run the parent's code.
    r->caret = n;
    if (n) {
        n->state |= TVIS_SELECTED;
        ShowItem(h, r, n);
        ScrollTo(h, r, n);
    }
    InvalidateRect(h, nullptr, 1);
    // Sent last, so the handler sees the new selection, expanded and scrolled into view.
    NotifyTree(h, TVN_SELCHANGEDW, old, n, action);
    return true;
}

// --- Inserting, deleting, sorting -------------------------------------------------------------

void Unlink(Node* n) {
    // A missing neighbour means the item was at that end, so the parent's first or last is changed
    // instead. The item's parent link is kept.
    Node* p = n->parent;
    (n->prev ? n->prev->next : p->first) = n->next;
    (n->next ? n->next->prev : p->last) = n->prev;
    n->prev = n->next = nullptr;
}

// A null after puts the item at the front; otherwise after has to be a child of parent already.
// The item's own links are set first, because its next is read from a link that is then
// overwritten.
void LinkAfter(Node* parent, Node* after, Node* n) {
    n->parent = parent;
    n->prev = after;
    n->next = after ? after->next : parent->first;
    (n->next ? n->next->prev : parent->last) = n;
    (after ? after->next : parent->first) = n;
}

// Removes the item and what is below it, children first, with one TVN_DELETEITEM each.
void DeleteTree(HWND h, Rec* r, Node* n) {
    // Each call unlinks the child it was given, so first moves on until it is null.
    while (n->first)
        DeleteTree(h, r, n->first);
    // Only the call that set the flag clears it, so a deletion nested in a notice doesn't lift the
    // guard too early.
    const bool outer = !r->deleting;
    r->deleting = true;
    // The item is still linked and in the table, so the parent can query it and free what its data
    // refers to.
    NotifyTree(h, TVN_DELETEITEMW, n, nullptr, 0);
    if (outer) r->deleting = false;
    // These would otherwise point at freed memory after the erase below.
    if (r->caret == n) r->caret = nullptr;
    if (r->drop == n) r->drop = nullptr;
    if (r->hot == n) r->hot = nullptr;
    // Unlinking needs the item, so it comes before the erase that frees it. The cached rows are
    // left alone; Expand and DeleteItem follow up with Changed to have them rebuilt.
    Unlink(n);
    r->nodes.erase(n->id);
}

void DeleteChildren(HWND h, Rec* r, Node* n) {
    while (n->first)
        DeleteTree(h, r, n->first);
}

// Deleting from inside a TVN_DELETEITEM would pull items from under the walk: refused.
bool DeleteItem(HWND h, Rec* r, HTREEITEM which) {
    if (r->deleting) return false;
    if (!which || which == TVI_ROOT) {
        // Dropped without a selection notice: there is no item left that the selection could move
        // to.
        r->caret = nullptr;
        DeleteChildren(h, r, &r->root);
        r->top = r->xOffset = 0;
        Changed(h, r);
        return true;
    }
    Node* n = Find(r, which);
    if (!n) return false;
    // A selection inside moves to the next sibling, else the previous one, else the parent.
    if (r->caret && Contains(n, r->caret)) {
        // With nothing beside it and no parent item the target is null, which clears the
        // selection.
        Node* to = n->next ? n->next : n->prev ? n->prev : n->parent != &r->root ? n->parent : nullptr;
        // If the parent refuses the move the selection is dropped anyway, since its item is about
        // to go.
        if (!Select(h, r, to, TVC_UNKNOWN) && r->caret && Contains(n, r->caret)) r->caret = nullptr;
    }
    if (!Find(r, which)) return true; // the parent deleted it meanwhile
    DeleteTree(h, r, n);
    Changed(h, r);
    return true;
}

// Either text may be a callback, so a comparison can send up to two TVN_GETDISPINFO.
int CompareTexts(HWND h, Node* a, Node* b) {
    return win::CompareIgnoringCase(TextOf(h, a), TextOf(h, b));
}

// Builds the item completely before linking it, and returns null without changing the tree when
// the structure, the parent or the item to insert after is not valid.
HTREEITEM Insert(HWND h, Rec* r, const TVINSERTSTRUCTW* is) {
    if (!is) return nullptr;
    Node* parent = FindOrRoot(r, is->hParent);
    if (!parent) return nullptr;
    const TVITEMEXW& item = is->itemex;
    // Freed by itself on an early return. Only the table takes it over, at the end.
    auto owned = std::make_unique<Node>();
    Node* n = owned.get();
    // A failed insertion uses up a number as well, which only leaves a gap.
    n->id = r->nextId++;
    if (item.mask & TVIF_TEXT) {
        // The text itself stays empty for a callback, since Bounded does not read the marker.
        n->textCallback = item.pszText == LPSTR_TEXTCALLBACKW;
        n->text = Bounded(item.pszText);
    }
    if (item.mask & TVIF_IMAGE) n->image = item.iImage;
    if (item.mask & TVIF_SELECTEDIMAGE) n->selImage = item.iSelectedImage;
    if (item.mask & TVIF_PARAM) n->param = item.lParam;
    if (item.mask & TVIF_CHILDREN) n->children = item.cChildren;
    // The selection and the expanded-once mark can't be given here, but TVIS_EXPANDED can, and
    // children added later then show at once.
    if (item.mask & TVIF_STATE)
        n->state = (item.state & item.stateMask) & ~(TVIS_SELECTED | TVIS_EXPANDEDONCE);
    Node* after = nullptr;
    if (is->hInsertAfter == TVI_FIRST) {
        after = nullptr;
    } else if (!is->hInsertAfter || is->hInsertAfter == TVI_LAST) {
        after = parent->last;
    } else if (is->hInsertAfter == TVI_SORT) {
        // After every sibling whose text is not greater, so equal texts keep their order.
        n->parent = parent;
        // The place if no sibling is greater. Otherwise the item goes before the first greater
        // one, which means the front when that is the first child: a second "b" put into a, b, c
        // lands between b and c.
        after = parent->last;
        for (Node* c = parent->first; c; c = c->next)
            if (CompareTexts(h, n, c) < 0) {
                after = c->prev;
                break;
            }
    } else {
        after = Find(r, is->hInsertAfter);
        // The item to insert after has to be a child of the same parent, or the sibling links
        // would join two lists.
        if (!after || after->parent != parent) return nullptr;
    }
    LinkAfter(parent, after, n);
    // Moving the unique_ptr doesn't move the item, so n stays valid.
    r->nodes.emplace(n->id, std::move(owned));
    // Below a collapsed item the rows stay as they are: only the parent's button may change.
    if (parent == &r->root || (Expanded(parent) && RowOf(r, parent) >= 0))
        Changed(h, r);
    else
        InvalidateRect(h, nullptr, 1);
    return HandleOf(n);
}

// Reorders one item's children and, with recurse, those of everything below. The caller has to
// call Changed, since the cached rows keep the old order. Both sorts are stable, so equal items
// stay in their present order.
void SortChildren(HWND h, Rec* r, Node* parent, bool recurse, PFNTVCOMPARE compare, LPARAM data) {
    std::vector<Node*> kids;
    for (Node* c = parent->first; c; c = c->next)
        kids.push_back(c);
    // The caller's function gets the items' lParam values, not their handles.
    if (compare)
        std::stable_sort(kids.begin(), kids.end(),
                         [&](Node* a, Node* b) { return compare(a->param, b->param, data) < 0; });
    else
        std::stable_sort(kids.begin(), kids.end(),
                         [&](Node* a, Node* b) { return CompareTexts(h, a, b) < 0; });
    // Emptying the list first lets the loop append each child at the end. The old sibling links
    // don't matter, as LinkAfter sets both anew.
    parent->first = parent->last = nullptr;
    for (Node* c : kids)
        LinkAfter(parent, parent->last, c);
    if (recurse)
        for (Node* c : kids)
            SortChildren(h, r, c, true, compare, data);
}

// --- Items through messages -------------------------------------------------------------------

BOOL GetItem(HWND h, Rec* r, TVITEMW* out) {
    if (!out) return 0;
    Node* n = Find(r, out->hItem);
    if (!n) return 0;
    const UINT mask = out->mask;
    // Collects only the fields that were asked for and are callbacks, so the parent gets at most
    // one notice for the whole request.
    UINT ask = 0;
    if ((mask & TVIF_TEXT) && n->textCallback) ask |= TVIF_TEXT;
    if ((mask & TVIF_IMAGE) && n->image == I_IMAGECALLBACK) ask |= TVIF_IMAGE;
    if ((mask & TVIF_SELECTEDIMAGE) && n->selImage == I_IMAGECALLBACK) ask |= TVIF_SELECTEDIMAGE;
    if ((mask & TVIF_CHILDREN) && n->children == I_CHILDRENCALLBACK) ask |= TVIF_CHILDREN;
    const Shown asked = ask ? AskParent(h, n, ask) : Shown{};
    if ((mask & TVIF_TEXT) && out->pszText && out->cchTextMax > 0) {
        const std::u16string text = (ask & TVIF_TEXT) ? asked.text : n->text;
        // Leaves room for the terminator: a buffer of 4 receives "Hel" from "Hello".
        const std::size_t count = std::min(text.size(), std::size_t(out->cchTextMax - 1));
        std::copy_n(text.begin(), count, out->pszText);
        out->pszText[count] = 0;
    }
    if (mask & TVIF_IMAGE) out->iImage = (ask & TVIF_IMAGE) ? asked.image : n->image;
    if (mask & TVIF_SELECTEDIMAGE)
        out->iSelectedImage = (ask & TVIF_SELECTEDIMAGE) ? asked.selImage : n->selImage;
    // For an item whose count was never given the answer is 1 or 0, not the number of children.
    if (mask & TVIF_CHILDREN)
        out->cChildren = (ask & TVIF_CHILDREN)          ? asked.children
                         : n->children == kFromChildren ? (n->first ? 1 : 0)
                                                        : n->children;
    if (mask & TVIF_PARAM) out->lParam = n->param;
    if (mask & TVIF_STATE) out->state = n->state & out->stateMask;
    // A caller who sets this bit passes the larger TVITEMEXW, the only one with that field.
    if (mask & TVIF_INTEGRAL) static_cast<TVITEMEXW*>(out)->iIntegral = 1;
    return 1;
}

// Changes just the fields named in the mask.
BOOL SetItem(HWND h, Rec* r, const TVITEMW* in) {
    if (!in) return 0;
    Node* n = Find(r, in->hItem);
    if (!n) return 0;
    if (in->mask & TVIF_TEXT) {
        n->textCallback = in->pszText == LPSTR_TEXTCALLBACKW;
        n->text = Bounded(in->pszText);
    }
    if (in->mask & TVIF_IMAGE) n->image = in->iImage;
    if (in->mask & TVIF_SELECTEDIMAGE) n->selImage = in->iSelectedImage;
    if (in->mask & TVIF_PARAM) n->param = in->lParam;
    if (in->mask & TVIF_CHILDREN) n->children = in->cChildren;
    if (in->mask & TVIF_STATE) {
        // The selection belongs to TVM_SELECTITEM; the rest is set as given, without notices.
        const UINT mask = in->stateMask & ~(TVIS_SELECTED | TVIS_EXPANDEDONCE);
        n->state = (n->state & ~mask) | (in->state & mask);
    }
    // The rows are rebuilt too, because the state given may have changed TVIS_EXPANDED.
    Changed(h, r);
    return 1;
}

HTREEITEM NextItem(HWND h, Rec* r, WPARAM code, HTREEITEM from) {
    // Null for a null or unknown handle. Codes such as TVGN_ROOT and TVGN_CARET don't need an item
    // and work regardless.
    Node* n = Find(r, from);
    const auto& rows = Rows(r);
    switch (code & 0xF) {
    case TVGN_ROOT:
        return HandleOf(r->root.first);
    case TVGN_CARET:
        return HandleOf(r->caret);
    case TVGN_DROPHILITE:
        return HandleOf(r->drop);
    case TVGN_FIRSTVISIBLE:
        // Visible here means in view, while the last visible item below is the last row of all,
        // even if it lies under the bottom edge.
        return r->top < int(rows.size()) ? HandleOf(rows[std::size_t(r->top)]) : nullptr;
    case TVGN_LASTVISIBLE:
        return rows.empty() ? nullptr : HandleOf(rows.back());
    case TVGN_CHILD: {
        // Null and TVI_ROOT stand for the root, so this gives the first top-level item.
        Node* p = FindOrRoot(r, from);
        return p ? HandleOf(p->first) : nullptr;
    }
    case TVGN_NEXT:
        return n ? HandleOf(n->next) : nullptr;
    case TVGN_PREVIOUS:
        return n ? HandleOf(n->prev) : nullptr;
    case TVGN_PARENT:
        // The root is internal and is reported as no parent.
        return n && n->parent != &r->root ? HandleOf(n->parent) : nullptr;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        if (!n) return nullptr;
        // Neighbours are taken from the rows, so the walk crosses levels and skips collapsed
        // children, whether or not the rows are in view.
        const int row = RowOf(r, n);
        if (row < 0) return nullptr;
        const int to = row + ((code & 0xF) == TVGN_NEXTVISIBLE ? 1 : -1);
        return to >= 0 && to < int(rows.size()) ? HandleOf(rows[std::size_t(to)]) : nullptr;
    }
    default:
        (void)h;
        return nullptr;
    }
}

LRESULT SelectItem(HWND h, Rec* r, WPARAM code, HTREEITEM which) {
    Node* n = which ? Find(r, which) : nullptr;
    // A null handle is valid and clears the selection or the drop mark; only a handle not in the
    // table fails.
    if (which && !n) return 0;
    switch (code & 0xF) {
    case TVGN_CARET:
        return Select(h, r, n, TVC_UNKNOWN);
    case TVGN_DROPHILITE:
        // Only a mark for Paint: the selection stays and no notice is sent.
        r->drop = n;
        InvalidateRect(h, nullptr, 1);
        return 1;
    case TVGN_FIRSTVISIBLE:
        if (!n) return 0;
        // A hidden item has no row to scroll to, so its ancestors are expanded first. Near the end
        // of the list SetTop stops at the last full view, and the item then lies below the top.
        ShowItem(h, r, n);
        SetTop(h, r, RowOf(r, n));
        return 1;
    default:
        return 0;
    }
}

// --- Hit testing ------------------------------------------------------------------------------

TVHITTESTINFO HitTest(HWND h, Rec* r, POINT p) {
    TVHITTESTINFO ht;
    ht.pt = p;
    RECT c;
    GetClientRect(h, &c);
    // Directions combine: a point left of and above the client area gets both flags. Any of them
    // ends the test without an item.
    if (p.y < 0) ht.flags |= TVHT_ABOVE;
    if (p.y >= c.bottom) ht.flags |= TVHT_BELOW;
    if (p.x < 0) ht.flags |= TVHT_TOLEFT;
    if (p.x >= c.right) ht.flags |= TVHT_TORIGHT;
    if (ht.flags) return ht;
    const int ih = ItemHeight(h, r);
    const auto& rows = Rows(r);
    // With top at 5 and rows of 16, a y of 40 is row 5 + 2 = 7.
    const int row = r->top + p.y / ih;
    // Below the last row but inside the control.
    if (row >= int(rows.size())) {
        ht.flags = TVHT_NOWHERE;
        return ht;
    }
    Node* n = rows[std::size_t(row)];
    ht.hItem = HandleOf(n);
    MeasureDC dc(h, r);
    const RowLayout l = LayoutRow(h, r, n, row, dc.get(), ih);
    // The parts are tested from left to right, each up to the start of the next, in the order
    // LayoutRow placed them.
    if (p.x < l.stateIcon) {
        // The whole column counts as the button, one indent wide and as high as the row, which is
        // easier to hit than the small box drawn in it. Without children the same place is plain
        // indent.
        const bool button = (StyleOf(h) & TVS_HASBUTTONS) && l.column >= 0 && p.x >= l.column &&
                            p.x < l.column + r->indent && HasChildren(h, n);
        ht.flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    } else if (p.x < l.stateIcon + l.stateWidth) {
        ht.flags = TVHT_ONITEMSTATEICON;
    } else if (p.x < l.label.left) {
        ht.flags = TVHT_ONITEMICON;
    } else if (p.x < l.label.right) {
        ht.flags = TVHT_ONITEMLABEL;
    } else {
        ht.flags = TVHT_ONITEMRIGHT;
    }
    return ht;
}

// --- Painting ---------------------------------------------------------------------------------

COLORREF Resolve(COLORREF set, int sys) {
    return set == CLR_NONE || set == CLR_DEFAULT ? GetSysColor(sys) : set;
}

// Draws horizontally or vertically; the end is not included. It colours the pixels whose x + y is
// even: from x 5 at y 2 it starts at 6.
void Dotted(HDC dc, int x0, int y0, int x1, int y1, COLORREF colour) {
    // One pixel in two, from an even position so lines of neighbouring rows meet.
    if (y0 == y1) {
        for (int x = x0 + ((x0 + y0) & 1); x < x1; x += 2)
            SetPixel(dc, x, y0, colour);
    } else {
        for (int y = y0 + ((x0 + y0) & 1); y < y1; y += 2)
            SetPixel(dc, x0, y, colour);
    }
}

void DrawLinesAndButton(HWND h, Rec* r, HDC dc, Node* n, const RowLayout& l, int y, int ih, COLORREF bk) {
    const DWORD style = StyleOf(h);
    if (l.column < 0 && !(style & TVS_HASLINES)) return;
    const int mid = y + ih / 2;
    if (style & TVS_HASLINES) {
        const COLORREF lc = Resolve(r->line, COLOR_GRAYTEXT);
        // The lines of ancestors that have siblings below.
        const int rootOff = RootColumn(h) ? 1 : 0;
        // Walks up the ancestors with level following each one. For an item at level 2 with a root
        // column and an indent of 19, its parent's line is at 1 * 19 + 9 = 28, the middle of the
        // column in which the parent drew its own.
        int level = l.level - 1;
        for (Node* a = n->parent; a && a != &r->root; a = a->parent, --level) {
            const int col = level + rootOff - 1;
            // A line passes this row only if the ancestor has a later sibling for it to reach.
            if (col >= 0 && a->next) {
                const int x = col * r->indent + r->indent / 2 - r->xOffset;
                Dotted(dc, x, y, x, y + ih, lc);
            }
        }
        if (l.column >= 0) {
            const int x = l.column + r->indent / 2;
            // Nothing lies above the very first item, so its line starts at the middle of the row.
            const bool firstOfAll = !n->prev && n->parent == &r->root;
            // Down to the next row if a sibling follows, otherwise it ends at the branch.
            Dotted(dc, x, firstOfAll ? mid : y, x, n->next ? y + ih : mid + 1, lc);
            Dotted(dc, x, mid, l.column + r->indent, mid, lc);
        }
    }
    // Drawn after the lines, so its filled box covers the place where they cross.
    if ((style & TVS_HASBUTTONS) && l.column >= 0 && HasChildren(h, n)) {
        const int x = l.column + r->indent / 2;
        // 9 by 9 pixels around the centre; the odd size gives the bars below an exact middle.
        RECT box{x - 4, mid - 4, x + 5, mid + 5};
        HBRUSH fill = CreateSolidBrush(bk);
        FillRect(dc, &box, fill);
        DeleteObject(fill);
        FrameRect(dc, &box, GetSysColorBrush(COLOR_BTNSHADOW));
        RECT minus{x - 2, mid, x + 3, mid + 1};
        FillRect(dc, &minus, GetSysColorBrush(COLOR_WINDOWTEXT));
        // The upright bar turns the minus into a plus.
        if (!Expanded(n)) {
            RECT bar{x, mid - 2, x + 1, mid + 3};
            FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
    }
}

// Sends one drawing stage to the parent. text and back go both ways: the parent sees the colours
// about to be used and may replace them. A null n stands for the control as a whole.
LRESULT ItemCustomDraw(HWND h, HDC dc, DWORD stage, const RECT& rc, Node* n, UINT state, int level,
                       COLORREF& text, COLORREF& back) {
    NMTVCUSTOMDRAW cd;
    cd.nmcd.dwDrawStage = stage;
    cd.nmcd.hdc = dc;
    cd.nmcd.rc = rc;
    cd.nmcd.dwItemSpec = n ? DWORD_PTR(n->id) : 0;
    cd.nmcd.uItemState = state;
    cd.nmcd.lItemlParam = n ? n->param : 0;
    cd.clrText = text;
    cd.clrTextBk = back;
    cd.iLevel = level;
    const LRESULT answer = comctl_detail::Notify(h, cd.nmcd.hdr, NM_CUSTOMDRAW);
    text = cd.clrText;
    back = cd.clrTextBk;
    return answer;
}

// Fills the background, then draws the rows in view from top, announcing each stage the parent
// asked for. WM_ERASEBKGND does nothing, so the whole client area has to be covered here.
void Paint(HWND h, HDC dc, Rec* r) {
    RECT c;
    GetClientRect(h, &c);
    const COLORREF bk = Resolve(r->bk, COLOR_WINDOW);
    COLORREF unusedText = 0, unusedBack = 0;
    const LRESULT pre = ItemCustomDraw(h, dc, CDDS_PREPAINT, c, nullptr, 0, 0, unusedText, unusedBack);
    if (pre & CDRF_SKIPDEFAULT) return;
    HBRUSH bgBrush = CreateSolidBrush(bk);
    FillRect(dc, &c, bgBrush);
    DeleteObject(bgBrush);
    HGDIOBJ oldFont = SelectObject(dc, FontOf(r));
    // Made at the first bold item and shared by the rest of this painting.
    HFONT bold = nullptr;
    const DWORD style = StyleOf(h);
    const bool focused = GetFocus() == h;
    // Lines rule out full-row selection. Click and Hover apply the same test, so what is
    // highlighted is also what reacts.
    const bool fullRow = (style & TVS_FULLROWSELECT) && !(style & TVS_HASLINES);
    const int ih = ItemHeight(h, r);
    // A copy, because the notices and callbacks in the loop run the parent's code, which may have
    // the list rebuilt.
    const auto rows = Rows(r);
    // One more than fits, for the row cut off at the bottom.
    const int full = std::max(FullRows(h, r), 0) + 1;
    for (int row = r->top; row < int(rows.size()) && row < r->top + full; ++row) {
        Node* n = rows[std::size_t(row)];
        const RowLayout l = LayoutRow(h, r, n, row, dc, ih);
        const int y = (row - r->top) * ih;
        const RECT rowRect{0, y, c.right, y + ih};
        const bool selected = n == r->caret || (n->state & TVIS_SELECTED);
        // The drop target is always highlighted. The selection is highlighted with the focus, and
        // without it only under TVS_SHOWSELALWAYS, then in the button colours instead of the
        // highlight ones.
        const bool lit = n == r->drop || (selected && (focused || (style & TVS_SHOWSELALWAYS)));
        COLORREF text = Resolve(r->fg, COLOR_WINDOWTEXT), back = bk;
        const bool hot = n == r->hot && (style & TVS_TRACKSELECT);
        if (lit) {
            const bool strong = focused || n == r->drop;
            text = GetSysColor(strong ? COLOR_HIGHLIGHTTEXT : COLOR_BTNTEXT);
            back = GetSysColor(strong ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
        } else if (hot) {
            text = GetSysColor(COLOR_HOTLIGHT);
        }
        // Tells the parent the state even when the selection isn't highlighted.
        const UINT cdState = (selected ? CDIS_SELECTED : 0) | (focused && n == r->caret ? CDIS_FOCUS : 0);
        LRESULT item = 0;
        if (pre & CDRF_NOTIFYITEMDRAW)
            item = ItemCustomDraw(h, dc, CDDS_ITEMPREPAINT, rowRect, n, cdState, l.level, text, back);
        if (!(item & CDRF_SKIPDEFAULT)) {
            DrawLinesAndButton(h, r, dc, n, l, y, ih, bk);
            if (l.stateWidth > 0) {
                const SIZE s = IconSize(r->stateList);
                ImageList_Draw(r->stateList, int((n->state & TVIS_STATEIMAGEMASK) >> 12), dc, l.stateIcon,
                               y + (ih - s.cy) / 2, ILD_TRANSPARENT);
            }
            if (r->normal) {
                // The selected item uses its second image, whether or not the control has the
                // focus.
                const int image = ImageOf(h, n, selected);
                const SIZE s = IconSize(r->normal);
                // Negative means the parent gave no image; the space for it stays empty.
                if (image >= 0)
                    ImageList_Draw(r->normal, image, dc, l.icon, y + (ih - s.cy) / 2,
                                   ILD_TRANSPARENT | (n->state & TVIS_OVERLAYMASK));
            }
            RECT label = fullRow ? RECT{l.label.left, y, c.right, y + ih} : l.label;
            if (fullRow && lit) label.left = 0;
            if (back != bk || lit) {
                HBRUSH b = CreateSolidBrush(back);
                FillRect(dc, &label, b);
                DeleteObject(b);
            }
            if ((n->state & TVIS_BOLD) && !bold) bold = BoldFont(FontOf(r));
            // If the bold font couldn't be made the text is drawn in the normal one, and before
            // stays null so nothing is put back.
            HGDIOBJ before = (n->state & TVIS_BOLD) && bold ? SelectObject(dc, bold) : nullptr;
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, text);
            const std::u16string s = TextOf(h, n);
            RECT tr = l.label;
            tr.left += 2;
            DrawTextW(dc, s.c_str(), int(s.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            if (hot) {
                // The hot item's label is underlined, one pixel below the base line.
                TEXTMETRICW tm{};
                GetTextMetricsW(dc, &tm);
                SIZE sz{};
                GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
                // Follows the vertical centring of the text: in a row from 0 to 16 with a font 13
                // high and an ascent of 11, the line is at 1 + 11 + 1 = 13.
                const int y0 = tr.top + (tr.bottom - tr.top - int(tm.tmHeight)) / 2 + int(tm.tmAscent) + 1;
                const RECT under{tr.left, y0, std::min<LONG>(tr.left + sz.cx, tr.right), y0 + 1};
                HBRUSH b = CreateSolidBrush(text);
                FillRect(dc, &under, b);
                DeleteObject(b);
            }
            if (before) SelectObject(dc, before);
            if (focused && n == r->caret) DrawFocusRect(dc, &label);
        }
        if (item & CDRF_NOTIFYPOSTPAINT)
            ItemCustomDraw(h, dc, CDDS_ITEMPOSTPAINT, rowRect, n, cdState, l.level, text, back);
    }
    // The bold font was taken out after each bold row, so it is no longer selected when it is
    // deleted below.
    SelectObject(dc, oldFont);
    if (bold) DeleteObject(bold);
    if (pre & CDRF_NOTIFYPOSTPAINT)
        ItemCustomDraw(h, dc, CDDS_POSTPAINT, c, nullptr, 0, 0, unusedText, unusedBack);
}

// --- Input ------------------------------------------------------------------------------------

void MoveCaret(HWND h, Rec* r, int row) {
    // Callers pass rows past either end: Page Up from row 2 with a page of 5 asks for -3 and gets
    // row 0.
    const auto& rows = Rows(r);
    if (rows.empty()) return;
    row = std::clamp(row, 0, int(rows.size()) - 1);
    Select(h, r, rows[std::size_t(row)], TVC_BYKEYBOARD);
}

void ExpandAll(HWND h, Rec* r, Node* n) {
    // Expanded before the children are listed, because the parent may insert them during
    // TVN_ITEMEXPANDING.
    Expand(h, r, n, TVE_EXPAND, true);
    if (!Find(r, HandleOf(n))) return;
    // Handles rather than pointers: expanding one child runs the parent's code, which may delete
    // another, and the lookup below then skips it.
    std::vector<HTREEITEM> kids;
    for (Node* c = n->first; c; c = c->next)
        kids.push_back(HandleOf(c));
    for (HTREEITEM k : kids)
        if (Node* c = Find(r, k)) ExpandAll(h, r, c);
}

void KeyDown(HWND h, Rec* r, WPARAM vk) {
    NMTVKEYDOWN kd;
    kd.wVKey = WORD(vk);
    // Kept for the WM_CHAR that follows, where a nonzero answer keeps the character out of the
    // search. The key itself is still handled below.
    r->keyAnswer = comctl_detail::Notify(h, kd.hdr, TVN_KEYDOWN);
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const auto& rows = Rows(r);
    // Read after the notice, so changes the parent made in it count. -1 when nothing is selected
    // or the selection has no row; the move keys then go to the first row.
    const int at = r->caret ? RowOf(r, r->caret) : -1;
    // One row less than fits, so a row of the old view stays in sight.
    const int page = std::max(FullRows(h, r) - 1, 1);
    Node* n = r->caret;
    if (ctrl) {
        // Control with a move key scrolls and keeps the selection.
        switch (vk) {
        case VK_UP:
            SetTop(h, r, r->top - 1);
            return;
        case VK_DOWN:
            SetTop(h, r, r->top + 1);
            return;
        case VK_PRIOR:
            SetTop(h, r, r->top - page);
            return;
        case VK_NEXT:
            SetTop(h, r, r->top + page);
            return;
        case VK_HOME:
            SetTop(h, r, 0);
            return;
        case VK_END:
            // One past the last row; SetTop brings it back to the last full view.
            SetTop(h, r, int(rows.size()));
            return;
        case VK_LEFT:
            SetXOffset(h, r, r->xOffset - r->indent);
            return;
        case VK_RIGHT:
            SetXOffset(h, r, r->xOffset + r->indent);
            return;
        default:
            break;
        }
    }
    switch (vk) {
    case VK_UP:
        if (at < 0)
            MoveCaret(h, r, 0);
        else
            MoveCaret(h, r, at - 1);
        break;
    case VK_DOWN:
        MoveCaret(h, r, at < 0 ? 0 : at + 1);
        break;
    case VK_PRIOR:
        MoveCaret(h, r, at < 0 ? 0 : at - page);
        break;
    case VK_NEXT:
        MoveCaret(h, r, at < 0 ? 0 : at + page);
        break;
    case VK_HOME:
        MoveCaret(h, r, 0);
        break;
    case VK_END:
        MoveCaret(h, r, int(rows.size()) - 1);
        break;
    case VK_LEFT:
        if (!n) break;
        // The first press collapses an open item, the next moves to its parent.
        if (Expanded(n) && HasChildren(h, n))
            Expand(h, r, n, TVE_COLLAPSE, true);
        else if (n->parent != &r->root)
            Select(h, r, n->parent, TVC_BYKEYBOARD);
        break;
    case VK_BACK:
        if (n && n->parent != &r->root) Select(h, r, n->parent, TVC_BYKEYBOARD);
        break;
    case VK_RIGHT:
        if (!n || !HasChildren(h, n)) break;
        // The counterpart of the left key: open first, then step to the first child. A child count
        // given without real children leaves nothing to step to.
        if (!Expanded(n))
            Expand(h, r, n, TVE_EXPAND, true);
        else if (n->first)
            Select(h, r, n->first, TVC_BYKEYBOARD);
        break;
    case VK_ADD:
        if (n) Expand(h, r, n, TVE_EXPAND, true);
        break;
    case VK_SUBTRACT:
        if (n) Expand(h, r, n, TVE_COLLAPSE, true);
        break;
    case VK_MULTIPLY:
        // Opens everything below the selected item too.
        if (n) ExpandAll(h, r, n);
        break;
    case VK_RETURN:
        NotifySimple(h, NM_RETURN);
        break;
    default:
        break;
    }
}

// Typed characters find the next shown item whose text starts with what was typed (the same
// letter again steps through the items starting with it).
void Search(HWND h, Rec* r, WideChar ch) {
    // Drops characters the parent has claimed and control characters such as Tab, Enter and
    // Backspace.
    if (r->keyAnswer || ch < u' ') return;
    const std::uint64_t now = win::GetClock().NowMs();
    // Clears the text before the new character is added, so that character begins a new search.
    if (now - r->searchAt > kSearchPauseMs) r->search.clear();
    r->searchAt = now;
    r->search.push_back(ch);
    // A copy, since asking for callback texts runs the parent's code.
    const auto rows = Rows(r);
    if (rows.empty()) return;
    // The same letter typed again: "aaa" is searched as "a", each press moving one match further.
    const bool repeat = r->search.size() > 1 &&
                        std::all_of(r->search.begin(), r->search.end(), [&](WideChar c) { return c == ch; });
    const std::u16string key = repeat ? std::u16string(1, ch) : r->search;
    const int at = r->caret ? RowOf(r, r->caret) : -1;
    // A first or repeated letter starts after the selected row, so it moves on. A longer text
    // starts at the selected row itself: after "b" found "Bar", adding "a" may stay there.
    const int start = r->search.size() == 1 || repeat ? at + 1 : std::max(at, 0);
    for (std::size_t k = 0; k < rows.size(); ++k) {
        // Wraps around, so items above the start are tried last and each row is tried once.
        Node* n = rows[(std::size_t(std::max(start, 0)) + k) % rows.size()];
        const std::u16string text = TextOf(h, n);
        if (text.size() >= key.size() &&
            win::EqualIgnoringCase(std::u16string_view(text).substr(0, key.size()), key)) {
            Select(h, r, n, TVC_BYKEYBOARD);
            return;
        }
    }
}

void Scroll(HWND h, Rec* r, bool vertical, WORD code, int thumb) {
    RECT c;
    GetClientRect(h, &c);
    if (vertical) {
        // Pages by all the rows that fit, unlike the Page keys, which keep one.
        const int page = std::max(FullRows(h, r), 1);
        const int rows = int(Rows(r).size());
        switch (code) {
        case SB_LINEUP:
            SetTop(h, r, r->top - 1);
            break;
        case SB_LINEDOWN:
            SetTop(h, r, r->top + 1);
            break;
        case SB_PAGEUP:
            SetTop(h, r, r->top - page);
            break;
        case SB_PAGEDOWN:
            SetTop(h, r, r->top + page);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            // SetTop clamps, so neither the thumb position nor the row count used for SB_BOTTOM
            // needs checking here.
            SetTop(h, r, thumb);
            break;
        case SB_TOP:
            SetTop(h, r, 0);
            break;
        case SB_BOTTOM:
            SetTop(h, r, rows);
            break;
        default:
            break;
        }
    } else {
        switch (code) {
        case SB_LINELEFT:
            SetXOffset(h, r, r->xOffset - r->indent);
            break;
        case SB_LINERIGHT:
            SetXOffset(h, r, r->xOffset + r->indent);
            break;
        case SB_PAGELEFT:
            SetXOffset(h, r, r->xOffset - int(c.right));
            break;
        case SB_PAGERIGHT:
            SetXOffset(h, r, r->xOffset + int(c.right));
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            SetXOffset(h, r, thumb);
            break;
        case SB_LEFT:
            SetXOffset(h, r, 0);
            break;
        case SB_RIGHT:
            // More than the largest offset; SetXOffset reduces it by the client width.
            SetXOffset(h, r, ContentWidth(h, r));
            break;
        default:
            break;
        }
    }
}

void Click(HWND h, Rec* r, LPARAM lp, bool twice) {
    // Taken first, because gaining the focus sends the parent a notice that may change the tree
    // before the point is tested.
    if (GetFocus() != h) SetFocus(h);
    const TVHITTESTINFO ht = HitTest(h, r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    NMHDR hdr;
    // A nonzero answer means the parent dealt with the click, and nothing is selected or expanded.
    if (comctl_detail::Notify(h, hdr, twice ? NM_DBLCLK : NM_CLICK)) return;
    // Looked up by handle only now, since the parent may have deleted the item during the notice.
    Node* n = Find(r, ht.hItem);
    if (!n) return;
    const bool fullRow = (StyleOf(h) & TVS_FULLROWSELECT) && !(StyleOf(h) & TVS_HASLINES);
    if (ht.flags & TVHT_ONITEMBUTTON) {
        Expand(h, r, n, TVE_TOGGLE, true);
    } else if ((ht.flags & TVHT_ONITEM) || fullRow) {
        // A double click also toggles the item, but only if the selection was accepted and the
        // item survived its notices.
        if (Select(h, r, n, TVC_BYMOUSE) && twice && Find(r, ht.hItem)) Expand(h, r, n, TVE_TOGGLE, true);
    }
}

// TVS_TRACKSELECT: the item under the pointer is hot until the pointer leaves it.
void Hover(HWND h, Rec* r, LPARAM lp) {
    const TVHITTESTINFO ht = HitTest(h, r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    const bool fullRow = (StyleOf(h) & TVS_FULLROWSELECT) && !(StyleOf(h) & TVS_HASLINES);
    Node* hot = (ht.flags & TVHT_ONITEM) || (fullRow && ht.hItem) ? Find(r, ht.hItem) : nullptr;
    // Most moves stay on one item, so this avoids repainting for each of them.
    if (hot == r->hot) return;
    r->hot = hot;
    InvalidateRect(h, nullptr, 1);
    TRACKMOUSEEVENT tme;
    // Asks for WM_MOUSELEAVE, which clears the hot item; without it the last item would stay lit
    // after the pointer has left.
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = h;
    TrackMouseEvent(&tme);
}

LRESULT Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT answered = 0;
    Rec* r = comctl_detail::RecordFor<Rec>(h, msg, wp, lp, &answered);
    if (!r) return answered;
    switch (msg) {
    case WM_CREATE:
        // Sets the bars for the empty tree, in case the window was created with bar styles.
        UpdateBars(h, r);
        return 0;
    case WM_DESTROY:
        // The parent frees what its items' data hold at their TVN_DELETEITEM.
        r->caret = nullptr;
        DeleteChildren(h, r, &r->root);
        return DefWindowProcW(h, msg, wp, lp);
    case WM_GETDLGCODE:
        // Arrows for moving and characters for Search; a dialog would otherwise use both itself.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND:
        // Paint covers the whole client area, so erasing first would only flicker.
        return 1;
    case WM_PAINT:
    case WM_PRINTCLIENT:
        return comctl_detail::PaintMessage(h, msg, wp, [&](HDC dc) { Paint(h, dc, r); });
    case WM_SETFONT:
        // The font stays the caller's: it is used but never deleted here.
        r->font = reinterpret_cast<HFONT>(wp);
        // A new font changes the row height and widths but not which items are shown.
        Changed(h, r, false);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(r->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        InvalidateRect(h, nullptr, 1);
        NotifySimple(h, msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    case WM_SIZE:
    case WM_STYLECHANGED:
    case WM_ENABLE:
        // The size or style can change which bars are needed. UpdateBars causes such messages
        // itself, and its guard stops them there.
        Changed(h, r, false);
        return msg == WM_STYLECHANGED ? DefWindowProcW(h, msg, wp, lp) : 0;
    case WM_KEYDOWN:
        KeyDown(h, r, wp);
        return 0;
    case WM_CHAR:
        Search(h, r, WideChar(wp));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (IsWindowEnabled(h)) Click(h, r, lp, msg == WM_LBUTTONDBLCLK);
        return 0;
    case WM_MOUSEMOVE:
        if (StyleOf(h) & TVS_TRACKSELECT) Hover(h, r, lp);
        return 0;
    case WM_MOUSELEAVE:
        if (r->hot) {
            r->hot = nullptr;
            InvalidateRect(h, nullptr, 1);
        }
        return 0;
    case WM_RBUTTONDOWN:
        if (GetFocus() != h) SetFocus(h);
        return 0;
    case WM_RBUTTONUP: {
        NMHDR hdr;
        // A nonzero answer keeps the message from DefWindowProcW, which would turn it into
        // WM_CONTEXTMENU.
        if (comctl_detail::Notify(h, hdr, NM_RCLICK)) return 0;
        return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_MOUSEWHEEL:
        // A positive turn scrolls up: 240 is two steps, so top goes down by 6, while -120 adds 3.
        SetTop(h, r, r->top - short(HIWORD(wp)) / 120 * kWheelRows);
        return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
        Scroll(h, r, msg == WM_VSCROLL, LOWORD(wp), short(HIWORD(wp)));
        return 0;

    case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(Insert(h, r, reinterpret_cast<const TVINSERTSTRUCTW*>(lp)));
    case TVM_DELETEITEM:
        return DeleteItem(h, r, reinterpret_cast<HTREEITEM>(lp));
    case TVM_EXPAND:
        // An unknown handle becomes null, which Expand answers with false.
        return Expand(h, r, Find(r, reinterpret_cast<HTREEITEM>(lp)), wp, false);
    case TVM_GETITEMW:
        return GetItem(h, r, reinterpret_cast<TVITEMW*>(lp));
    case TVM_SETITEMW:
        return SetItem(h, r, reinterpret_cast<const TVITEMW*>(lp));
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(NextItem(h, r, wp, reinterpret_cast<HTREEITEM>(lp)));
    case TVM_SELECTITEM:
        return SelectItem(h, r, wp, reinterpret_cast<HTREEITEM>(lp));
    case TVM_ENSUREVISIBLE: {
        Node* n = Find(r, reinterpret_cast<HTREEITEM>(lp));
        if (!n) return 0;
        // Expanded first, because a hidden item has no row to scroll to.
        const bool expanded = ShowItem(h, r, n);
        const bool scrolled = ScrollTo(h, r, n);
        // True only if it scrolled and nothing had to be expanded.
        return scrolled && !expanded;
    }
    case TVM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lp);
        if (!rc) return 0;
        // The caller puts the handle at the start of the rectangle that receives the answer, so it
        // has to be read before anything is written.
        Node* n = Find(r, *reinterpret_cast<HTREEITEM*>(rc));
        const int row = n ? RowOf(r, n) : -1;
        // Items under a collapsed ancestor have no rectangle; the caller's memory is left as it
        // was.
        if (row < 0) return 0;
        const int ih = ItemHeight(h, r);
        // Nonzero asks for the label only, which needs the text measured. Otherwise the row's full
        // width is given.
        if (wp) {
            MeasureDC dc(h, r);
            *rc = LayoutRow(h, r, n, row, dc.get(), ih).label;
        } else {
            RECT c;
            GetClientRect(h, &c);
            *rc = RECT{0, (row - r->top) * ih, c.right, (row - r->top + 1) * ih};
        }
        return 1;
    }
    case TVM_HITTEST: {
        auto* ht = reinterpret_cast<TVHITTESTINFO*>(lp);
        if (!ht) return 0;
        *ht = HitTest(h, r, ht->pt);
        return reinterpret_cast<LRESULT>(ht->hItem);
    }
    case TVM_GETCOUNT:
        // All items, shown or not; the root is not in the table.
        return LRESULT(r->nodes.size());
    case TVM_GETVISIBLECOUNT:
        // Rows that fit in the view, not the number of shown items.
        return FullRows(h, r);
    case TVM_GETINDENT:
        return r->indent;
    case TVM_SETINDENT:
        r->indent = std::max(int(wp), 4);
        Changed(h, r, false);
        return 0;
    case TVM_GETITEMHEIGHT:
        return ItemHeight(h, r);
    case TVM_SETITEMHEIGHT: {
        // Taken before the change, as it is the answer.
        const int old = ItemHeight(h, r);
        // A signed 16-bit value, so that -1 can be recognised; it returns to the height worked out
        // from the font and images.
        int height = int(short(LOWORD(wp)));
        if (height == -1) {
            r->setHeight = -1;
        } else {
            // As for the computed height, 21 becomes 20. The limit below then lifts a result of 0
            // to 1, as heights are divided by.
            if (!(StyleOf(h) & TVS_NONEVENHEIGHT)) height &= ~1;
            r->setHeight = std::max(height, 1);
        }
        Changed(h, r, false);
        return old;
    }
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(wp == TVSIL_STATE    ? r->stateList
                                         : wp == TVSIL_NORMAL ? r->normal
                                                              : nullptr);
    case TVM_SETIMAGELIST: {
        if (wp != TVSIL_NORMAL && wp != TVSIL_STATE) return 0;
        HIMAGELIST& slot = wp == TVSIL_STATE ? r->stateList : r->normal;
        // The lists belong to the caller. The old one is returned and not destroyed.
        HIMAGELIST old = slot;
        slot = reinterpret_cast<HIMAGELIST>(lp);
        Changed(h, r, false);
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETITEMSTATE: {
        Node* n = Find(r, reinterpret_cast<HTREEITEM>(wp));
        return n ? LRESULT(n->state & UINT(lp)) : 0;
    }
    case TVM_SORTCHILDREN:
    case TVM_SORTCHILDRENCB: {
        Node* parent = nullptr;
        PFNTVCOMPARE compare = nullptr;
        LPARAM data = 0;
        if (msg == TVM_SORTCHILDREN) {
            // Null and TVI_ROOT sort the top-level items.
            parent = FindOrRoot(r, reinterpret_cast<HTREEITEM>(lp));
        } else if (auto* sort = reinterpret_cast<const TVSORTCB*>(lp)) {
            parent = FindOrRoot(r, sort->hParent);
            compare = sort->lpfnCompare;
            data = sort->lParam;
            // Without a function SortChildren would sort by text, which is not what this message
            // asks for.
            if (!compare) return 0;
        }
        if (!parent) return 0;
        SortChildren(h, r, parent, wp != 0, compare, data);
        Changed(h, r);
        return 1;
    }
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR:
    case TVM_SETLINECOLOR: {
        COLORREF& slot = msg == TVM_SETBKCOLOR ? r->bk : msg == TVM_SETTEXTCOLOR ? r->fg : r->line;
        const COLORREF old = slot;
        slot = COLORREF(lp);
        InvalidateRect(h, nullptr, 1);
        // Through LONG, so that CLR_NONE comes back as -1 on 64 bits too.
        return LRESULT(LONG(old));
    }
    case TVM_GETBKCOLOR:
        // The value as set: a mark for the system's colour is returned as it is, not resolved.
        return LRESULT(LONG(r->bk));
    case TVM_GETTEXTCOLOR:
        return LRESULT(LONG(r->fg));
    case TVM_GETLINECOLOR:
        return LRESULT(LONG(r->line));
    default:
        break;
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Registers the class during static initialisation; the value only gives the call a place to run.
[[maybe_unused]] const bool g_class = user_detail::RegisterControlClass(&Proc, WC_TREEVIEWW);

} // namespace treeview
} // namespace
