/*
 * Builds and paints the list from which the user picks an options page, and shows the picked
 * page's window while hiding the others. Reload has the registry create the page windows, turns
 * the listed pages into rows, sorts the child rows and selects the remembered page. Keys, clicks
 * and selection by id all go through SetItemIndex, which leads to SelectionChanged; there the
 * windows are switched, the id is stored in FLastSelectedFrameID and the handler is told. Rows
 * hold a reference on their page but only a plain handle to its window, so SetFrameContainer drops
 * them before the windows are destroyed.
 */
#include "shared/core/ZOLVOptionsDialogClassesUI.h"

#include "platform/gdi/Gdi.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/ControlMessages.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVOptionsMenuItem)
ZOLV_CLASS_IMPL(TZOLVOptionsMenu)

Integer FLastSelectedFrameID = -1;

namespace {
// Selected rows: the selection colour of the default look, paler while the menu has no focus.
constexpr TColor kSelectedFocused = RGB(204, 228, 247);
constexpr TColor kSelectedUnfocused = RGB(217, 217, 217);
} // namespace

// --- Item --------------------------------------------------------------------------------------

TZOLVOptionsMenuItem::TZOLVOptionsMenuItem(IZOLVOptionsDialogFrame* frame, HWND handle, Integer frameID,
                                           bool builtIn)
    : frame_(frame), handle_(handle), frameID_(frameID), builtIn_(builtIn) {
    // Read at once, because Sort compares the texts right after Reload has built the rows.
    UpdateText();
}

// May return null; SelectionChanged then shows or hides the stored handle directly.
TWinControl* TZOLVOptionsMenuItem::Control() const {
    // A built-in page's window may have been made again by the class library (a new handle).
    if (auto* builtIn = dynamic_cast<TZOLVCustomOptionsDialogFrame*>(frame_.Get()))
        return builtIn->FrameWindow();
    return FindControl(handle_);
}

// Plug-in pages count as children without being asked, so Sort treats them as part of the run
// below the plug-ins page.
bool TZOLVOptionsMenuItem::IsChild() const {
    if (!builtIn_) return true;
    ComPtr<IZOLVBuiltInOptionsDialogFrame> builtIn;
    return Supports(frame_.Get(), builtIn) && builtIn->FrameGetIsChild();
}

void TZOLVOptionsMenuItem::UpdateText() {
    ComPtr<IZOLVString> name;
    // Only exactly S_OK with an object counts as a name. A name object with null data or no length
    // gives an empty text, not "none".
    if (frame_->GetName(name.Out()) == S_OK && name) {
        const char16_t* data = name->GetData();
        const int32_t length = name->GetLength();
        text_ = data && length > 0 ? UnicodeString(data, static_cast<std::size_t>(length)) : UnicodeString();
    } else {
        text_ = u"none";
    }
}

// --- Painter -------------------------------------------------------------------------------------

void TZOLVOptionsMenuPainter::DrawLine(TZOLVOptionsMenu* menu, TCanvas* canvas, const TRect& row,
                                       TZOLVOptionsMenuItem* item, bool selected) {
    HDC dc = canvas->Handle();
    const bool focused = menu->Focused();
    acFillRect(dc, row, selected ? (focused ? kSelectedFocused : kSelectedUnfocused) : clWhite);
    const Integer h = menu->ItemHeight();
    const bool child = item->IsChild();
    TRect r = row;
    if (child) r.Left += h;
    // The mark: a small square centred in the row's first square.
    const Integer mark = child ? 4 : 6;
    // With a row height of 16, a top-level mark is 6 wide and starts at x = 5, with its text at
    // 16. A child row is first shifted by 16, so its 4 wide mark starts at 22 and its text at 32.
    const Integer mx = r.Left + (h - mark) / 2, my = r.Top + (acRectHeight(r) - mark) / 2;
    acFillRect(dc, TRect(mx, my, mx + mark, my + mark), child ? ChildMark : TopLevelMark);
    TRect textRect(r.Left + h, r.Top, r.Right, r.Bottom);
    // A copy, so that switching bold on or off per row leaves the menu's own font alone.
    TFont font;
    font.Assign(menu->Font());
    TFontStyles style = font.Style();
    if (child)
        style -= fsBold;
    else
        style += fsBold;
    font.SetStyle(style);
    HGDIOBJ old = SelectObject(dc, font.Handle());
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    RECT rc{textRect.Left, textRect.Top, textRect.Right, textRect.Bottom};
    const UnicodeString& text = item->Text();
    // DT_NOPREFIX shows an ampersand in a page name as it is instead of underlining the next
    // letter.
    DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &rc,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
    SetBkMode(dc, oldMode);
    // The old font goes back before the local TFont is destroyed, since GDI must not delete a font
    // that is still selected into a device context.
    SelectObject(dc, old);
}

// --- Menu ------------------------------------------------------------------------------------------

TZOLVOptionsMenu::TZOLVOptionsMenu(TComponent* owner) : TVUXCustomControl(owner) {
    SetTabStop(true);
    SetDoubleBuffered(true);
    FocusOnClick = true;
}

TZOLVOptionsMenu::~TZOLVOptionsMenu() {
    items_.clear();
}

// Setting the same container again does nothing. With a null container Reload returns early, so
// the menu stays empty and the page windows stay destroyed.
void TZOLVOptionsMenu::SetFrameContainer(TZOLVCustomOptionsDialogFrames* frames, TWinControl* container) {
    if (container == container_) return;
    Clear();
    if (frames) frames->FinalizeFrames();
    container_ = container;
    if (frames) Reload(frames);
}

void TZOLVOptionsMenu::Clear() {
    ++updating_;
    items_.clear();
    itemIndex_ = -1;
    topIndex_ = 0;
    --updating_;
    Invalidate();
}

void TZOLVOptionsMenu::Reload(TZOLVCustomOptionsDialogFrames* frames) {
    if (!container_ || !frames) return;
    ++updating_;
    items_.clear();
    itemIndex_ = -1;
    frames->InitializeFrames(container_->Handle());
    // Plug-in pages have no id of their own here, so each takes one above the highest in the list:
    // with built-in ids 1, 2 and 40 the first gets 41 and the next 42. Such an id depends on which
    // pages are loaded and in what order.
    auto maxID = [this] {
        Integer m = 0;
        for (auto& item : items_)
            m = std::max(m, item->FrameID());
        return m;
    };
    // The built-in pages need a pass of their own: the plug-ins page may be registered after some
    // plug-ins, and both its row and the highest built-in id must be known before the second pass.
    for (Integer i = 0; i < frames->GetCount(); ++i) {
        TZOLVOptionsDialogFrameInfo* info = frames->GetFrame(i);
        ComPtr<IZOLVBuiltInOptionsDialogFrame> builtIn;
        if (!info->Handle() || !Supports(info->Frame(), builtIn)) continue;
        items_.push_back(std::make_unique<TZOLVOptionsMenuItem>(info->Frame(), info->Handle(),
                                                                builtIn->FrameGetId(), true));
    }
    // This index stays valid through the loop below, because rows are inserted only behind it.
    const Integer pluginsPage = FindFrame(ZOLV_OPTIONS_PAGE_PLUGINS);
    for (Integer i = 0; i < frames->GetCount(); ++i) {
        TZOLVOptionsDialogFrameInfo* info = frames->GetFrame(i);
        ComPtr<IZOLVBuiltInOptionsDialogFrame> builtIn;
        if (!info->Handle() || Supports(info->Frame(), builtIn)) continue;
        if (pluginsPage < 0) {
            // Not listed: its window is kept hidden.
            if (TWinControl* c = FindControl(info->Handle()))
                c->SetVisible(false);
            else
                ShowWindow(info->Handle(), SW_HIDE);
            continue;
        }
        // Inserting at the same place each time puts later plug-ins first; Sort then orders them
        // by name together with neighbouring child rows.
        items_.insert(
            items_.begin() + pluginsPage + 1,
            std::make_unique<TZOLVOptionsMenuItem>(info->Frame(), info->Handle(), maxID() + 1, false));
    }
    // Sorting comes before the selection, which is kept as a row index and would point to another
    // page if rows moved afterwards.
    Sort();
    --updating_;
    // The update count is back down by now, so this call may already run SelectionChanged. The
    // handler can therefore be called twice in one reload.
    SelectByID(FLastSelectedFrameID);
    // Every page window but the selected one is hidden, also when the selection did not move.
    SelectionChanged();
    Invalidate();
}

// Top-level rows keep their places and act as borders. The rows A, c2, c1, B, c3 become A, c1, c2,
// B, c3: the run c2, c1 is sorted, and c3 stays under B.
void TZOLVOptionsMenu::Sort() {
    if (items_.size() < 2) return;
    auto begin = items_.begin();
    while (begin != items_.end()) {
        if (!(*begin)->IsChild()) {
            ++begin;
            continue;
        }
        auto end = begin;
        while (end != items_.end() && (*end)->IsChild())
            ++end;
        if (end - begin > 1)
            std::stable_sort(begin, end, [](const auto& a, const auto& b) {
                return WideLogicalCompare(a->Text(), b->Text()) < 0;
            });
        begin = end;
    }
}

Integer TZOLVOptionsMenu::FindFrame(Integer frameID) const {
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->FrameID() == frameID) return static_cast<Integer>(i);
    return -1;
}

Integer TZOLVOptionsMenu::FindFrameID(IZOLVOptionsDialogFrame* frame) const {
    for (auto& item : items_)
        if (item->Frame() == frame) return item->FrameID();
    return -1;
}

// An unknown id, such as the initial -1 or that of a page no longer present, selects the first
// row.
void TZOLVOptionsMenu::SelectByID(Integer frameID) {
    const Integer index = FindFrame(frameID);
    SetItemIndex(index >= 0 ? index : 0);
}

void TZOLVOptionsMenu::SetItemIndex(Integer index) {
    // With 5 rows, index 7 first becomes -1 and then 0. The result is -1 only when the list is
    // empty or the menu is being destroyed.
    if (index < -1 || index >= Count()) index = -1;
    if (index < 0 && !items_.empty() && !GetIsDestroying()) index = 0;
    if (index == itemIndex_) return;
    itemIndex_ = index;
    if (updating_ == 0) SelectionChanged();
    ScrollIntoView();
    Invalidate();
}

void TZOLVOptionsMenu::SelectionChanged() {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        TZOLVOptionsMenuItem* item = items_[i].get();
        const bool show = static_cast<Integer>(i) == itemIndex_;
        if (TWinControl* c = item->Control())
            c->SetVisible(show);
        else
            ShowWindow(item->Handle(), show ? SW_SHOW : SW_HIDE);
    }
    // Without a selection the remembered id is left alone, so emptying the menu does not lose it.
    if (TZOLVOptionsMenuItem* item = Selected()) FLastSelectedFrameID = item->FrameID();
    if (OnSelectionChanged) OnSelectionChanged(this);
}

void TZOLVOptionsMenu::SetItemHeight(Integer value) {
    // The height must stay at least 1, since scrolling, paging and hit testing divide by it.
    if (value < 1 || value == itemHeight_) return;
    itemHeight_ = value;
    Invalidate();
}

void TZOLVOptionsMenu::ChangeScale(Integer m, Integer d) {
    // MulDiv rounds to the nearest integer: 16 scaled by 144/96 gives 24. Its failure value of -1
    // is turned away by SetItemHeight.
    if (m != d && d != 0) SetItemHeight(MulDiv(itemHeight_, m, d));
    TVUXCustomControl::ChangeScale(m, d);
}

void TZOLVOptionsMenu::LangChanged() {
    // Sorting by the new names may move the selected row, so the page is remembered by its
    // interface and found again. The index is set directly because the visible page stays the same
    // and no selection change is to be reported.
    IZOLVOptionsDialogFrame* selected = Selected() ? Selected()->Frame() : nullptr;
    for (auto& item : items_)
        item->UpdateText();
    ++updating_;
    Sort();
    for (std::size_t i = 0; i < items_.size(); ++i)
        if (items_[i]->Frame() == selected) itemIndex_ = static_cast<Integer>(i);
    --updating_;
    Invalidate();
}

void TZOLVOptionsMenu::ScrollIntoView() {
    // Only whole rows count. With a height of 100 and rows of 16 there are 6; selecting row 9 from
    // top row 0 scrolls to top row 4, which makes 9 the last full row.
    const Integer rows = std::max<Integer>(1, Height() / itemHeight_);
    if (itemIndex_ < 0) return;
    if (itemIndex_ < topIndex_) topIndex_ = itemIndex_;
    if (itemIndex_ >= topIndex_ + rows) topIndex_ = itemIndex_ - rows + 1;
}

void TZOLVOptionsMenu::Paint() {
    TCanvas* canvas = Canvas();
    acFillRect(canvas->Handle(), ClientRect(), clWhite);
    for (Integer i = topIndex_; i < Count(); ++i) {
        const Integer top = (i - topIndex_) * itemHeight_;
        // A row cut off by the lower edge is still painted.
        if (top >= Height()) break;
        TZOLVOptionsMenuPainter::DrawLine(this, canvas, TRect(0, top, Width(), top + itemHeight_), Item(i),
                                          i == itemIndex_);
    }
}

void TZOLVOptionsMenu::Dispatch(TMessage& message) {
    switch (message.Msg) {
    case WM_GETDLGCODE:
        // Without this answer the dialog would use the arrow keys to move between controls and
        // KeyDown would not see them.
        message.Result = DLGC_WANTARROWS;
        return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        TVUXCustomControl::Dispatch(message);
        // The selected row's colour depends on the focus, so it is repainted after the base class
        // has handled the change.
        Invalidate();
        return;
    default:
        TVUXCustomControl::Dispatch(message);
    }
}

void TZOLVOptionsMenu::KeyDown(Word& key, TShiftState shift) {
    TVUXCustomControl::KeyDown(key, shift);
    if (items_.empty()) return;
    const Integer rows = std::max<Integer>(1, Height() / itemHeight_);
    Integer index = itemIndex_;
    switch (key) {
    case VK_UP:
        index = std::max<Integer>(0, index - 1);
        break;
    case VK_DOWN:
        index = std::min<Integer>(Count() - 1, index + 1);
        break;
    case VK_HOME:
        index = 0;
        break;
    case VK_END:
        index = Count() - 1;
        break;
    case VK_PRIOR:
        index = std::max<Integer>(0, index - rows);
        break;
    case VK_NEXT:
        index = std::min<Integer>(Count() - 1, index + rows);
        break;
    default:
        return;
    }
    // Marks the key as handled, also when the selection is already at the end and does not move.
    key = 0;
    SetItemIndex(index);
}

void TZOLVOptionsMenu::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TVUXCustomControl::MouseDown(button, shift, x, y);
    // A negative y must be refused before the division, which rounds towards zero: -5 / 16 is 0
    // and would hit the top row.
    if (button != mbLeft || y < 0) return;
    // With top row 3 and rows of 16, a click at y = 40 gives 3 + 2 = row 5. Clicks below the last
    // row change nothing.
    const Integer index = topIndex_ + y / itemHeight_;
    if (index < Count()) SetItemIndex(index);
}
