// The list view's dragging: the column move windows, item dragging and the shell drag's link.

#include "runtime/controls/VUX.Geometry.h"
#include "runtime/controls/VUX.Graphics.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/controls/VUX.ListView.h"
#include "runtime/controls/VUX.Statics.h"
#include "runtime/foundation/VUX.StringsUtils.h"

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Painting.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MathRoutines.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/WinDesktop.h"
#include "platform/win/WinInput.h"
#include "platform/win/WinUser.h"

#include "platform/rtl/UpdateScope.h"
#include <algorithm>
#include <mutex>

// Carries the drags that start in the list view: the layered windows and arrow bitmap of a column
// move, the band that selects rows, and the dragging of items. A press is classified once in
// MouseDown as band or item drag and stays pending until MouseMove or MouseLeave hands it to
// InitiateDrag, which makes it active. An item drag then runs through the shell or the list view's
// own drag. The shell side reaches the helper only through a reference-counted link, which is cut
// before the helper goes.
ZOLV_CLASS_IMPL(TVUXListViewTableDragHelper)

ZOLV_CLASS_IMPL(TVUXListViewDragWindow)

// ---- Column move windows ----

TVUXListViewDragWindow::TVUXListViewDragWindow(TWinControl* owner, bool dropZone,
                                               std::unique_ptr<TVUXBitmap> bitmap)
    : TCustomControl(nullptr), owner_(owner), dropZone_(dropZone), bitmap_(std::move(bitmap)) {
    visible_ = false;
    SetBounds(0, 0, bitmap_->Width(), bitmap_->Height());
}

TVUXListViewDragWindow::~TVUXListViewDragWindow() = default;

void TVUXListViewDragWindow::CreateParams(TCreateParams& params) {
    TCustomControl::CreateParams(params);
    params.Style = WS_POPUP;
    // The layered style is what SetLayeredWindowAttributes in CreateWnd needs. The no-activate
    // style keeps the keyboard focus where it is, and the tool window style keeps the window off
    // the taskbar.
    params.ExStyle = WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_LAYERED;
    // For a popup this is the owner window, so the drag window stays above it. HandleAllocated is
    // asked first because Handle() would create a missing window.
    params.WndParent = owner_ && owner_->HandleAllocated() ? owner_->Handle() : nullptr;
}

void TVUXListViewDragWindow::CreateWnd() {
    TCustomControl::CreateWnd();
    // A layered window shows nothing until its attributes are set, so this has to run for each new
    // handle. The drop zone makes magenta see-through and the arrows opaque; the dragged header
    // gets alpha 100 of 255, about 39 percent.
    if (dropZone_)
        SetLayeredWindowAttributes(Handle(), RGB(255, 0, 255), 255, LWA_COLORKEY);
    else
        SetLayeredWindowAttributes(Handle(), 0, 100, LWA_ALPHA);
}

void TVUXListViewDragWindow::Paint() {
    acBitBlt(Canvas()->Handle(), *bitmap_, TPoint(0, 0));
}

void TVUXListViewDragWindow::SetWindowVisible(bool show) {
    // shown_ mirrors the last request, so repeated calls during a mouse move do not reach the
    // window manager.
    if (show == shown_) return;
    shown_ = show;
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                     (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TVUXListViewDragWindow::Dispatch(TMessage& message) {
    // An activation that slips through: the window that lost it keeps an active caption.
    if (message.Msg == WM_ACTIVATE && LOWORD(message.WParam) != WA_INACTIVE && message.LParam)
        SendMessageW(reinterpret_cast<HWND>(message.LParam), WM_NCACTIVATE, 1, 0);
    TCustomControl::Dispatch(message);
}

// Draws a down arrow above the header and its mirror image below, 12 rows each. A header of 20
// gives 44 rows: arrows in rows 0..11 and 32..43, with 20 rows between them left in the key
// colour.
std::unique_ptr<TVUXBitmap> ListViewCreateDropZoneBitmap(Integer headerHeight) {
    const Integer w = 9, h = headerHeight + 24;
    auto bitmap = std::make_unique<TVUXBitmap>(w, h, pf24bit);
    HDC dc = bitmap->Canvas();
    acFillRect(dc, TRect(0, 0, w, h), TColor(0x00FF00FF));
    // The down arrow's black pixels: the shaft (columns 3..5) in rows 0..5, the head narrowing
    // from 7 pixels to its point in row 11.
    static const Integer headHalf[6] = {3, 3, 2, 2, 1, 0};
    // The range test comes first because the outline probe asks for neighbours outside the arrow,
    // and it keeps y - 6 within headHalf. Row 6 is black for x 1..7, row 11 only for x = 4.
    auto black = [](Integer x, Integer y) {
        if (y < 0 || y > 11 || x < 0 || x > 8) return false;
        if (y <= 5) return x >= 3 && x <= 5;
        return std::abs(x - 4) <= headHalf[y - 6];
    };
    for (Integer y = 0; y < 12; ++y)
        for (Integer x = 0; x < w; ++x) {
            // A pixel that is not black but touches a black one, diagonals included, becomes
            // white. In row 6 these are x = 0 and x = 8, which is why the bitmap is 9 wide.
            bool outline = false;
            if (!black(x, y))
                for (Integer dy = -1; dy <= 1 && !outline; ++dy)
                    for (Integer dx = -1; dx <= 1 && !outline; ++dx)
                        outline = black(x + dx, y + dy);
            if (!black(x, y) && !outline) continue;
            const COLORREF c = black(x, y) ? RGB(0, 0, 0) : RGB(255, 255, 255);
            SetPixel(dc, x, y, c);
            // The mirrored row makes the up arrow: y = 0 lands in the last row, y = 11 in row h -
            // 12.
            SetPixel(dc, x, h - 1 - y, c);
        }
    return bitmap;
}

// ---- Drag helper ----

// What a shell drag's thread holds of the helper: forwards while the helper lives.
class TVUXListViewDragLink : public TInterfacedObject,
                             public IVUXDropSourceOperation,
                             public IVUXDropSourceData {
    ZOLV_INTERFACES(TInterfacedObject, IVUXDropSourceOperation, IVUXDropSourceData)
public:
    explicit TVUXListViewDragLink(TVUXListViewTableDragHelper* helper) : helper_(helper) {}
    // Waits for a forwarded call that holds the lock, then turns later calls into no-ops. The link
    // itself lives on for as long as someone holds a reference.
    void Cut() {
        std::lock_guard<std::mutex> hold(lock_);
        helper_ = nullptr;
    }
    void DropSourceBegin() override {
        std::lock_guard<std::mutex> hold(lock_);
        if (helper_) helper_->DropSourceBegin();
    }
    // After a cut, allow keeps the value the caller gave it.
    void DropSourceDrop(bool& allow) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (helper_) helper_->DropSourceDrop(allow);
    }
    // Only the pointer is read under the lock. If the finish handler frees the list view, the
    // helper's destructor calls Cut, which takes this same non-recursive mutex and would deadlock
    // if it were still held here.
    void DropSourceEnd(Integer dropEffect, TShiftState shift) override {
        TVUXListViewTableDragHelper* helper;
        {
            std::lock_guard<std::mutex> hold(lock_);
            helper = helper_;
        }
        // The main thread's: the helper cannot go while this runs, and the finish handler may
        // free the list view.
        if (helper) helper->DropSourceEnd(dropEffect, shift);
    }
    void DropSourceGetFiles(TVUXStringList* files) override {
        std::lock_guard<std::mutex> hold(lock_);
        if (helper_) helper_->DropSourceGetFiles(files);
    }

private:
    std::mutex lock_;
    TVUXListViewTableDragHelper* helper_;
};

TVUXListViewTableDragHelper::TVUXListViewTableDragHelper(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView) {}

// The link can outlive the helper, so its back pointer has to be cleared here.
TVUXListViewTableDragHelper::~TVUXListViewTableDragHelper() {
    if (link_) link_->Cut();
}

ComPtr<IUnknown> TVUXListViewTableDragHelper::DropSourceLink() {
    // One link per drag: a finished drag's thread may still hold the last one.
    if (link_) link_->Cut();
    link_ = ComPtr<TVUXListViewDragLink>(new TVUXListViewDragLink(this));
    // The link inherits IUnknown through two interfaces, so the cast names one of them to be
    // unambiguous.
    return ComPtr<IUnknown>(static_cast<IVUXDropSourceOperation*>(link_.Get()));
}

bool TVUXListViewTableDragHelper::GetIsSelectionRectAvailable() const {
    return lv_->OptionsSelection()->MultiSelect && lv_->OptionsSelection()->SelectionRect;
}

// Decides what the press may become; nothing moves yet. The pressed row is kept for other buttons
// too, but only the left one can leave a drag pending.
void TVUXListViewTableDragHelper::MouseDown(Integer X, Integer Y, Integer index, TMouseButton button) {
    pressedRow_ = index;
    pending_ = false;
    pressPoint_ = TPoint(X, Y);
    if (button != mbLeft) return;
    lv_->CancelHint();
    bool rect = false;
    if (GetIsSelectionRectAvailable()) {
        TVUXListViewColumnViewInfo* part;
        if (index < 0 || !lv_->ColumnsViewInfo()->FindColumnViewInfo(lv_->SelectedColumnIndex(), part))
            rect = true;
        else {
            const TRect cell = part->Bounds;
            const Integer textWidth =
                lv_->MeasureCellText(lv_->Items()->GetItem(index), part->Column->Index());
            // The blank part of a cell begins after its text, but not before the middle of the
            // column. With left 100, width 80 and text 30 it begins at 140: a press at 150 starts
            // a band, one at 120 an item drag. Text of 60 moves the border to 160.
            const Integer blank = cell.Left + std::max(textWidth, part->Width / 2);
            rect = X >= blank && X <= cell.Right;
        }
    }
    if (rect) {
        // The anchor is stored without the scroll offset, so it stays on its content while the
        // list scrolls. A press at Y 50 with offset -100 stores 150; at offset -140 SelectionMove
        // puts it back at 10.
        start_ = TPoint(X - lv_->ViewInfo()->ContentOffset.X, Y - lv_->ViewInfo()->ContentOffset.Y);
        timer_ = std::make_unique<TVUXTimer>(
            TNotifyEvent(this, &TVUXListViewTableDragHelper::DoAutoScrollTimer), 100, false);
        mode_ = vtdmSelection;
        pending_ = true;
        // No row has this value, so the first row the band reaches updates the selection.
        lastRow_ = -1;
    } else {
        mode_ = vtdmDragging;
        pending_ = index >= 0 && lv_->OptionsBehavior()->DragAllow;
    }
}

void TVUXListViewTableDragHelper::MouseMove(Integer X, Integer Y, Integer hotIndex) {
    if (active_ && mode_ == vtdmSelection) {
        // Without a row under the mouse, a group header or footer stands for the group's first
        // item, the space above the content for row 0, and the space below for the last row, the
        // latter only if the press was on a row. Otherwise row stays -1 and SelectionMove leaves
        // the selection alone.
        Integer row = hotIndex;
        if (row < 0) {
            TVUXListViewHitTestInfo info;
            lv_->ViewInfo()->GetHitTest(TPoint(X, Y), info);
            TVUXListViewTableViewInfo* t = lv_->ViewInfo();
            const Integer contentY = Y - t->ContentOffset.Y;
            if ((info.HitKind == lvhtGroupHeader || info.HitKind == lvhtGroupHeaderCheckBox ||
                 info.HitKind == lvhtGroupFooter) &&
                lv_->GroupList()->GetItem(info.Index) && lv_->GroupList()->GetItem(info.Index)->FirstItem)
                row = lv_->GroupList()->GetItem(info.Index)->FirstItem->GetIndex();
            else if (contentY <= t->ContentRect.Top && lv_->GetCount() > 0)
                row = 0;
            else if (contentY >= t->ContentRect.Bottom && pressedRow_ >= 0)
                row = lv_->GetCount() - 1;
        }
        SelectionMove(X, Y, row);
    } else if (!active_ && pending_) {
        // Only vertical distance counts, and it must exceed one row: with a height of 20, a move
        // of 20 does nothing and 21 starts the drag.
        if (std::abs(Y - pressPoint_.Y) > lv_->OptionsContent()->ItemHeight()) {
            InitiateDrag();
            // The band shows from the move that starts it.
            if (active_ && mode_ == vtdmSelection) MouseMove(X, Y, hotIndex);
        }
    }
}

void TVUXListViewTableDragHelper::SelectionMove(Integer X, Integer Y, Integer row) {
    TVUXListViewTableViewInfo* t = lv_->ViewInfo();
    const TPoint start(start_.X + t->ContentOffset.X, start_.Y + t->ContentOffset.Y);
    t->SelectionRect()->Calculate(start, TPoint(X, Y));
    t->SelectionRect()->SetVisible(true);
    // Above the view scrolls up, at or below its bottom edge scrolls down, and inside stops the
    // timer.
    const Integer step = Y < t->Bounds.Top ? -1 : (Y >= t->Bounds.Bottom ? 1 : 0);
    if (timer_) {
        timer_->SetTag(step);
        timer_->SetEnabled(step != 0);
    }
    // Reselecting is skipped while the mouse stays on one row. A press on no row anchors at the
    // last one: with 10 rows, a band reaching row 7 selects 7..9.
    if (row >= 0 && row != lastRow_) {
        lastRow_ = row;
        UpdateItemsSelection(row, pressedRow_ >= 0 ? pressedRow_ : lv_->GetCount() - 1);
    }
}

// Rebuilds the selection from nothing, so rows the band has left are deselected again. The ends
// may come in either order; an invalid end leaves nothing selected.
void TVUXListViewTableDragHelper::UpdateItemsSelection(Integer a, Integer b) {
    const rtl::UpdateScope lock(*lv_);
    lv_->SelectNone();
    if (!lv_->IsValid(a) || !lv_->IsValid(b)) return;
    for (Integer i = std::min(a, b); i <= std::max(a, b); ++i)
        lv_->Select(lv_->Items()->GetItem(i), true);
}

void TVUXListViewTableDragHelper::DoAutoScrollTimer(TObject*) {
    if (!timer_ || timer_->Tag() == 0) return;
    lv_->SetTopIndex(lv_->GetTopIndex() + Integer(timer_->Tag()));
}

// Leaving the list view starts a pending drag at once, whatever the distance moved.
void TVUXListViewTableDragHelper::MouseLeave() {
    if (!active_ && pending_) InitiateDrag();
}

void TVUXListViewTableDragHelper::MouseUp(Integer, Integer, Integer, TMouseButton) {
    DragCancel();
}

// Ends the band or the pending press, and dropping the timer stops the scrolling. The rows
// selected so far stay selected.
void TVUXListViewTableDragHelper::DragCancel() {
    active_ = false;
    pending_ = false;
    if (lv_->ViewInfo() && lv_->ViewInfo()->SelectionRect())
        lv_->ViewInfo()->SelectionRect()->SetVisible(false);
    timer_.reset();
}

void TVUXListViewTableDragHelper::InitiateDrag() {
    // A non-negative state means the left button is already up: the release went unnoticed, so no
    // drag may start.
    if (GetKeyState(VK_LBUTTON) >= 0) {
        DragCancel();
        return;
    }
    pending_ = false;
    // Set before the drag runs, because DoDrop accepts a drop only while active_ is true. For a
    // band this is all there is to start; MouseMove does the rest.
    active_ = true;
    if (mode_ == vtdmDragging) {
        bool allowMove = false;
        if (lv_->DoDropSourceBegin(allowMove)) {
            TVUXDropSourceActions actions{dsaCopy};
            if (allowMove) actions += dsaMove;
            DropSourceExecute(nullptr, DropSourceLink(), actions);
        } else
            lv_->BeginItemDrag(true, -1);
    }
}

// With reordering allowed, the list view becomes a drop target for the length of its own shell
// drag. An existing target is kept, so a second call changes nothing.
void TVUXListViewTableDragHelper::DropSourceBegin() {
    if (dropTarget_ || !lv_->OptionsBehavior()->DragDropReordering) return;
    dropTarget_.reset(rtl::New<TVUXDropTarget>(static_cast<TComponent*>(nullptr)));
    dropTarget_->SetTarget(lv_);
    dropTarget_->OnDrop = TVUXDropTargetDropEvent(this, &TVUXListViewTableDragHelper::DoDrop);
}

// Passes the list view as source and target, so a drop from its own shell drag arrives as a move
// within the list.
void TVUXListViewTableDragHelper::DoDrop(TObject*, TShiftState, TPoint point, TVUXDropAction) {
    if (active_) lv_->DragDrop(lv_, point.X, point.Y);
}

void TVUXListViewTableDragHelper::DropSourceEnd(Integer, TShiftState shift) {
    // The helper's own state is settled first: the finish handler may free the list view and this
    // helper with it, so no member may be touched after that call.
    dropTarget_.reset();
    active_ = false;
    lv_->DoDropSourceFinish(shift.Contains(ssAlt));
}

void TVUXListViewTableDragHelper::DropSourceGetFiles(TVUXStringList* files) {
    lv_->DoDropSourceGetData(files);
}
