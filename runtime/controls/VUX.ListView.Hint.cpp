// The list view's cell hint and its window.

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

#include <algorithm>

// Shows a floating hint for a cell or a header after a pause and takes it away again, using one
// timer for both phases. StartHint stores the data and starts the pause; TimerHintPause then
// checks that the mouse is still on the same target, shows the window and goes on to count down
// its lifetime.
ZOLV_CLASS_IMPL(TVUXListViewHint)
ZOLV_CLASS_IMPL(TVUXListViewHintWindow)

// ---- Hint ----

void TVUXListViewHintWindow::Dispatch(TMessage& message) {
    if (message.Msg == WM_ACTIVATEAPP && message.WParam == 0) Hide();
    TVUXHintWindow::Dispatch(message);
}

TVUXListViewHint::TVUXListViewHint(TVUXCustomListView* listView)
    : TVUXListViewSubComponent(listView), lv_(listView),
      timer_(
          std::make_unique<TVUXTimer>(TNotifyEvent(this, &TVUXListViewHint::TimerHintPause), 1000, false)) {}

TVUXListViewHint::~TVUXListViewHint() {
    CancelHint();
}

// Identity rests on the two objects; a changed text or point does not make it another hint.
bool TVUXListViewHint::CheckHintData(const TVUXListViewHintData& data) const {
    return data.Object1 == data_.Object1 && data.Object2 == data_.Object2;
}

void TVUXListViewHint::StartHint(const TVUXListViewHintData& data) {
    if (!CheckHintData(data)) CancelHint();
    data_ = data;
    // A window still open here belongs to the same target, so only its data is refreshed.
    if (window_) return;
    timer_->SetEnabled(false);
    mode_ = hpmBeforeShow;
    // At least 1, so a pause of 0 still gives the timer a real interval.
    timer_->SetInterval(Cardinal(std::max<Integer>(1, Application->HintPause())));
    timer_->SetEnabled(true);
}

void TVUXListViewHint::CancelHint() {
    timer_->SetEnabled(false);
    window_.reset();
}

void TVUXListViewHint::TimerHintPause(TObject*) {
    if (mode_ == hpmBeforeShow) {
        TVUXListViewHintData now;
        const TPoint p = lv_->ScreenToClient(Mouse->CursorPos());
        TVUXListViewPartViewInfo* part;
        if (lv_->Parts()->FindPart(p.X, p.Y, part) && part->CalculateHintData(p.X, p.Y, now) &&
            CheckHintData(now)) {
            vuxInstallHintWindowClass();
            if (!window_) window_.reset(rtl::New<TVUXListViewHintWindow>(static_cast<TComponent*>(nullptr)));
            window_->ShowFloatHint(data_.Text, TPoint(data_.Point.X - 8, data_.Point.Y - 5));
            // Ten ticks of 300 ms count down to 0 and the next one cancels, so an undisturbed hint
            // stays for about 3.3 seconds.
            ticks_ = 10;
            timer_->SetInterval(300);
            mode_ = hpmBeforeHide;
        } else
            timer_->SetEnabled(false);
    } else {
        // Leaving the control ends the hint at the next tick, whatever count is left.
        if (ticks_ > 0 && lv_->IsMouseAtControl() && window_ && window_->Visible())
            --ticks_;
        else
            CancelHint();
    }
}
