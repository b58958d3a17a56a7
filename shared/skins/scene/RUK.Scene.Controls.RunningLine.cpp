/*
 * Scrolls the playing track's text in each registered line and replaces it for a while with event
 * messages. One shared controller receives track text and core messages, hands them to its lines
 * and ticks them all from a single timer. A new text first slides in (the showing phase), pauses,
 * then runs in a loop or back and forth, as the shared settings say. Whatever may start movement
 * again must call Wake, because the timer turns itself off once no line wants frames.
 */
#include "shared/skins/scene/RUK.Scene.Controls.RunningLine.h"

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/TextCompare.h"
#include "runtime/controls/VUX.Graphics.h"
#include "shared/core/ZOLV.Core.Messages.h"
#include "shared/core/ZOLV.Core.h"
#include "shared/skins/base/RUK.Scene.Graphics.h"
#include "shared/skins/binding/RUK.Providers.FileInfo.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr Cardinal kRunningLineDefaultInterval = 20;
constexpr Cardinal kRunningLineRestoreInterval = 2000;
constexpr Integer kRunningLineMinGap = 50;
constexpr Integer kRunningLineDragThreshold = 3;

// Finalized stops RunningLineController from making a second controller after exit has freed the
// first; callers get null from then on and must check for it.
struct RunningLineControllerHolder {
    std::unique_ptr<TRUKRunningLineController> Instance;
    bool Finalized = false;
    ~RunningLineControllerHolder() {
        Instance.reset();
        Finalized = true;
    }
};

RunningLineControllerHolder& RunningLineControllerStorage() {
    // The provider's hook storage must outlive the holder, whose controller clears it at exit.
    static const bool hookStorageFirst = [] {
        // The inner call takes the hook out and the outer one puts it back, so nothing changes
        // except that the storage has been used. Statics are destroyed in reverse order of
        // construction, hence this must run before the holder is made.
        rukSetRunningLineTrackingInfo(rukSetRunningLineTrackingInfo(nullptr));
        return true;
    }();
    (void)hookStorageFirst;
    static RunningLineControllerHolder holder;
    return holder;
}

Integer RunningLineSign(Integer value) {
    return value > 0 ? 1 : (value < 0 ? -1 : 0);
}

// An axis counts as reached when it is on the destination or past it in the direction it moved.
bool RunningLineAxisReached(Integer step, Integer position, Integer dest) {
    // Testing for "past" matters because a step can be two pixels: with destination 5 and step 1,
    // a move from 4 to 6 turns the sign to -1, which counts as reached.
    return step == 0 || RunningLineSign(dest - position) != step;
}

} // namespace

// ---- Animation settings

ZOLV_CLASS_IMPL(TRUKRunningLineAnimation)

void TRUKRunningLineAnimation::SetCyclic(bool value) {
    if (value == cyclic_) return;
    cyclic_ = value;
    Changed();
}

void TRUKRunningLineAnimation::SetRunningAnimation(TRUKRunningLineRunningAnimation value) {
    if (value == running_) return;
    running_ = value;
    Changed();
}

void TRUKRunningLineAnimation::SetShowingAnimation(TRUKRunningLineShowingAnimation value) {
    if (value == showing_) return;
    showing_ = value;
    Changed();
}

void TRUKRunningLineAnimation::Assign(TPersistent* source) {
    auto* other = rtl::As<TRUKRunningLineAnimation>(source);
    if (!other) {
        TPersistent::Assign(source);
        return;
    }
    // Batching gives the listener one notification for up to three changes. The catch block keeps
    // the update count balanced, otherwise later changes would stay silent.
    BeginUpdate();
    try {
        SetCyclic(other->cyclic_);
        SetRunningAnimation(other->running_);
        SetShowingAnimation(other->showing_);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TRUKRunningLineAnimation::BeginUpdate() {
    ++updateCount_;
}

void TRUKRunningLineAnimation::EndUpdate() {
    // Only the outermost EndUpdate notifies, and only if something changed in between. A surplus
    // call is ignored rather than driving the count below zero.
    if (updateCount_ > 0 && --updateCount_ == 0 && changed_) Changed();
}

void TRUKRunningLineAnimation::Changed() {
    // Inside an update the change is only remembered; EndUpdate calls here again to deliver it.
    changed_ = true;
    if (updateCount_ != 0) return;
    changed_ = false;
    if (OnChanged) OnChanged(this);
}

void TRUKRunningLineAnimation::ConfigLoad(TVUXIniFile* ini, const UnicodeString& section,
                                          const UnicodeString& prefix) {
    if (!ini) return;
    const Integer running = ini->ReadInteger(section, prefix + u"Running", rraLeft);
    const Integer showing = ini->ReadInteger(section, prefix + u"Showing", rsaLeft);
    BeginUpdate();
    try {
        // A hand-edited value outside the enumeration would make no direction at all.
        SetRunningAnimation(running >= rraNone && running <= rraRight
                                ? static_cast<TRUKRunningLineRunningAnimation>(running)
                                : rraLeft);
        SetShowingAnimation(showing >= rsaNone && showing <= rsaBottom
                                ? static_cast<TRUKRunningLineShowingAnimation>(showing)
                                : rsaLeft);
        SetCyclic(ini->ReadBool(section, prefix + u"Cyclic", true));
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

void TRUKRunningLineAnimation::ConfigSave(TVUXIniFile* ini, const UnicodeString& section,
                                          const UnicodeString& prefix) {
    if (!ini) return;
    ini->WriteInteger(section, prefix + u"Running", running_);
    ini->WriteInteger(section, prefix + u"Showing", showing_);
    ini->WriteBool(section, prefix + u"Cyclic", cyclic_);
}

// ---- Controller

ZOLV_CLASS_IMPL(TRUKRunningLineController)

TRUKRunningLineController* RunningLineController() {
    RunningLineControllerHolder& holder = RunningLineControllerStorage();
    if (!holder.Instance && !holder.Finalized)
        holder.Instance = std::make_unique<TRUKRunningLineController>();
    return holder.Instance.get();
}

// The animation timer starts enabled and stops itself at its first tick if no line needs it. The
// restore timer waits for an auto-hiding message.
TRUKRunningLineController::TRUKRunningLineController()
    : animation_(std::make_unique<TRUKRunningLineAnimation>()),
      animationTimer_(
          std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKRunningLineController::AnimationTimerHandler),
                                      kRunningLineDefaultInterval, true)),
      restoreTimer_(
          std::make_unique<TVUXTimer>(TNotifyEvent(this, &TRUKRunningLineController::RestoreTimerHandler),
                                      kRunningLineRestoreInterval, false)),
      hook_(static_cast<IZOLVMessageHook*>(this)) {
    animation_->OnChanged = TNotifyEvent(this, &TRUKRunningLineController::AnimationChanged);
    hook_.Hook();
    // Made after the main window came up, the loaded event has gone by already.
    if (TZOLVCore* core = Core()) eventMessagesAllowed_ = core->IsLoaded();
    // The callback captures this, so the destructor has to clear it before the controller goes.
    rukSetRunningLineTrackingInfo([this](const UnicodeString& text) { UpdateTrackingInfo(text); });
    // A track may be playing already when the first running line appears.
    if (TRUKProviderPlayingFileInfo* provider = PlayingFileInfoProvider())
        text_ = provider->RunningLineText();
}

TRUKRunningLineController::~TRUKRunningLineController() {
    rukSetRunningLineTrackingInfo(nullptr);
    hook_.Unhook();
    animation_->OnChanged = nullptr;
}

void TRUKRunningLineController::SetAnimation(TRUKRunningLineAnimation* value) {
    // Copies the values into the controller's own settings object; the caller keeps its object.
    if (value) animation_->Assign(value);
}

void TRUKRunningLineController::SetAnimationInterval(Cardinal value) {
    animationTimer_->SetInterval(value);
}

void TRUKRunningLineController::LoadConfig(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    // Zero or a negative number in the file becomes 1, which also keeps the cast to unsigned from
    // producing a huge interval.
    SetAnimationInterval(static_cast<Cardinal>(
        std::max<Integer>(1, ini->ReadInteger(section, u"RunStrInterval", kRunningLineDefaultInterval))));
    animation_->BeginUpdate();
    try {
        animation_->ConfigLoad(ini, section, u"RunStr");
    } catch (...) {
        animation_->EndUpdate();
        throw;
    }
    animation_->EndUpdate();
}

void TRUKRunningLineController::SaveConfig(TVUXIniFile* ini, const UnicodeString& section) {
    if (!ini) return;
    animation_->ConfigSave(ini, section, u"RunStr");
    ini->WriteInteger(section, u"RunStrInterval", static_cast<Integer>(GetAnimationInterval()));
}

void TRUKRunningLineController::ClientUpdateTrackingInfo(TRUKRunningLine* line) {
    // New track information ends a message being shown in this line, as the source goes back to
    // the text.
    line->SetSource(rlsText);
    if (text_.empty())
        line->TrackingStop(true);
    else
        line->TrackingStart(text_);
}

void TRUKRunningLineController::UpdateTrackingInfo(const UnicodeString& text) {
    text_ = text;
    // Walks a copy, so a line added or removed during the calls does not invalidate the iteration.
    const std::vector<TRUKRunningLine*> clients = clients_;
    for (TRUKRunningLine* line : clients)
        ClientUpdateTrackingInfo(line);
}

void TRUKRunningLineController::ShowEventMessage(const UnicodeString& text, bool autoHide) {
    if (!eventMessagesAllowed_) return;
    // Stopping the timer first and enabling it last gives a message that follows another its full
    // 2000 ms. Without autoHide the timer stays off and the message remains until it is hidden or
    // track information arrives.
    restoreTimer_->SetEnabled(false);
    const std::vector<TRUKRunningLine*> clients = clients_;
    for (TRUKRunningLine* line : clients) {
        // The text goes in before the source switches, so the previous message is not shown again.
        line->SetAlertText(text);
        line->SetSource(rlsAlert);
    }
    restoreTimer_->SetEnabled(autoHide);
}

void TRUKRunningLineController::HideEventMessage() {
    restoreTimer_->SetEnabled(false);
    const std::vector<TRUKRunningLine*> clients = clients_;
    for (TRUKRunningLine* line : clients)
        line->SetSource(rlsText);
}

void TRUKRunningLineController::ClientAdd(TRUKRunningLine* line) {
    // A second registration of the same line is ignored. A new line receives the current text at
    // once instead of waiting for the next track update.
    if (!line || std::find(clients_.begin(), clients_.end(), line) != clients_.end()) return;
    clients_.push_back(line);
    ClientUpdateTrackingInfo(line);
}

void TRUKRunningLineController::ClientRemove(TRUKRunningLine* line) {
    clients_.erase(std::remove(clients_.begin(), clients_.end(), line), clients_.end());
}

void TRUKRunningLineController::DoShowInfo() {
    CoreSend(cmd::QuickFileInfo, Integer(1) << 16);
}

void TRUKRunningLineController::DoEditInfo() {
    CoreSend(cmd::QuickTagEditor);
}

void TRUKRunningLineController::CoreMessage(Cardinal message, Integer param1, void* param2, HRESULT& result) {
    if (message == cmd::RunningLine) {
        // A null or empty text hides the message, and param1 = 0 asks for auto-hiding. Exceptions
        // become a result code so that none leaves the hook; for other messages the result is left
        // untouched.
        try {
            const auto* text = static_cast<const char16_t*>(param2);
            if (text && *text)
                ShowEventMessage(UnicodeString(text), param1 == 0);
            else
                HideEventMessage();
            result = S_OK;
        } catch (...) {
            result = E_POINTER;
        }
    } else if (message == evt::Loaded) {
        eventMessagesAllowed_ = true;
    }
}

void TRUKRunningLineController::AnimationChanged(TObject* sender) {
    (void)sender;
    const std::vector<TRUKRunningLine*> clients = clients_;
    for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        (*it)->AnimationParamsChanged();
}

void TRUKRunningLineController::AnimationTimerHandler(TObject* sender) {
    (void)sender;
    // A tick may remove lines, so each one in the copy is looked up in the live list before it is
    // called.
    const std::vector<TRUKRunningLine*> clients = clients_;
    for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        if (std::find(clients_.begin(), clients_.end(), *it) != clients_.end())
            (*it)->AnimationProcessFrame();
    // Checked after the frames have been processed, so a line that has just come to rest lets the
    // timer stop in the same tick.
    if (std::none_of(clients_.begin(), clients_.end(), [](TRUKRunningLine* l) { return l->WantsFrames(); }))
        animationTimer_->SetEnabled(false);
}

void TRUKRunningLineController::Wake() {
    animationTimer_->SetEnabled(true);
}

void TRUKRunningLineController::RestoreTimerHandler(TObject* sender) {
    (void)sender;
    HideEventMessage();
}

// ---- Running line

ZOLV_PUBLISHED(TRUKRunningLine, rtl::Prop(u"Font", &TRUKRunningLine::Font, &TRUKRunningLine::SetFont))

namespace {

// The settings of the controller, or the defaults once it is gone (at exit).
const TRUKRunningLineAnimation& RunningLineSettings() {
    static const TRUKRunningLineAnimation defaults;
    const TRUKRunningLineController* c = RunningLineController();
    return c ? *c->Animation() : defaults;
}

void WakeController() {
    if (TRUKRunningLineController* c = RunningLineController()) c->Wake();
}

} // namespace

// ClientAdd comes last because it calls straight back into this line with the current track text.
TRUKRunningLine::TRUKRunningLine(TComponent* owner) : TRUKControl(owner) {
    SetCursor(crHandPoint);
    direction_ = RunningLineSettings().RunningAnimation();
    if (TRUKRunningLineController* c = RunningLineController()) c->ClientAdd(this);
}

TRUKRunningLine::~TRUKRunningLine() {
    // Without this the controller would keep ticking a destroyed line, since its list holds plain
    // pointers.
    if (TRUKRunningLineController* c = RunningLineController()) c->ClientRemove(this);
}

void TRUKRunningLine::SetSource(TRUKRunningLineSource value) {
    if (value == source_) return;
    source_ = value;
    // A press begun on one source must not end as a click or drag on the other.
    pressed_ = false;
    dragged_ = false;
    Invalidate(false);
    WakeController();
}

void TRUKRunningLine::SetAlertText(const UnicodeString& value) {
    alertText_ = value;
    if (source_ == rlsAlert) Invalidate(false);
}

void TRUKRunningLine::TrackingStart(const UnicodeString& text) {
    // A repeated text returns early and keeps its scroll position, so updates for the same track
    // do not restart the slide-in.
    if (rtl::SameText(text, text_)) return;
    text_ = text;
    TrackingResetParams();
}

void TRUKRunningLine::TrackingStop(bool clear) {
    // Without clear nothing happens: the last text stays and goes on moving.
    if (!clear) return;
    text_.clear();
    textSize_ = TSize();
    Invalidate(false);
}

void TRUKRunningLine::BoundsChanged() {
    TRUKControl::BoundsChanged();
    // Start, destination and gap all depend on the width, so a resize starts the text over from
    // its slide-in.
    TrackingResetParams();
}

void TRUKRunningLine::FontChanged() {
    TRUKControl::FontChanged();
    TrackingResetParams();
}

void TRUKRunningLine::AnimationParamsChanged() {
    direction_ = RunningLineSettings().RunningAnimation();
    CalculateTextParams();
    Invalidate(false);
    WakeController();
}

bool TRUKRunningLine::AtRest() const {
    if (showing_ || position_ != dest_) return false;
    const TRUKRunningLineAnimation& a = RunningLineSettings();
    // Without running, or not cyclic with the text narrower than the line, it stays centred.
    return a.RunningAnimation() == rraNone || (!a.Cyclic() && textSize_.cx < GetWidth());
}

bool TRUKRunningLine::WantsFrames() const {
    // A pause still counts as wanting frames, because it is counted down in ticks and would not
    // end if the timer stopped.
    return source_ == rlsText && textSize_.cx > 0 && !pressed_ && !AtRest() && GetSeen();
}

Integer TRUKRunningLine::PauseTicks() const {
    const TRUKRunningLineController* c = RunningLineController();
    const Cardinal interval = c ? c->GetAnimationInterval() : kRunningLineDefaultInterval;
    // Number of ticks in about one second: 50 at the default 20 ms. An interval above 1000 ms
    // gives 0, so no pause.
    return static_cast<Integer>(1000 / std::max<Cardinal>(1, interval));
}

void TRUKRunningLine::CalculateTextParams() {
    textSize_ = text_.empty() ? TSize() : WideTextSize(Font()->Handle(), text_);
    gap_ = std::max(kRunningLineMinGap, GetWidth() - textSize_.cx);
    dest_ = CalculateDestPoint(direction_);
}

TPoint TRUKRunningLine::CalculateDestPoint(TRUKRunningLineRunningAnimation direction) const {
    const TRUKRunningLineAnimation& a = RunningLineSettings();
    const Integer width = GetWidth();
    if (direction == rraNone || (!a.Cyclic() && textSize_.cx < width))
        return TPoint((width - textSize_.cx) / 2, 0);
    if (direction == rraRight) return TPoint(5, 0);
    if (a.Cyclic()) return TPoint(-textSize_.cx, 0);
    return TPoint(width - textSize_.cx, 0);
}

void TRUKRunningLine::CalculateShowingPoints() {
    const TRUKRunningLineAnimation& a = RunningLineSettings();
    // With running on, the slide-in ends where a run to the right would, whatever the running
    // direction, so the beginning of a long text is seen first.
    const TPoint end = CalculateDestPoint(a.RunningAnimation() != rraNone ? rraRight : rraNone);
    TPoint start = end;
    switch (a.ShowingAnimation()) {
    case rsaLeft:
        start = TPoint(-textSize_.cx, end.Y);
        break;
    case rsaRight:
        start = TPoint(GetWidth(), end.Y);
        break;
    case rsaTop:
        start = TPoint(end.X, -GetHeight());
        break;
    case rsaBottom:
        start = TPoint(end.X, GetHeight());
        break;
    // Start equals end here, so the first frame finds both axes reached and ends the showing phase
    // at once.
    case rsaNone:
        break;
    }
    position_ = start;
    dest_ = end;
    showing_ = true;
}

void TRUKRunningLine::TrackingResetParams() {
    pause_ = 0;
    pressed_ = false;
    dragged_ = false;
    direction_ = RunningLineSettings().RunningAnimation();
    // The text must be measured before the showing points are worked out from its width. The
    // second call then replaces the running destination with that of the slide-in.
    CalculateTextParams();
    CalculateShowingPoints();
    Invalidate(false);
    WakeController();
}

void TRUKRunningLine::AnimationProcessFrame() {
    if (source_ == rlsAlert || textSize_.cx == 0 || pressed_) return;
    if (pause_ > 0) {
        --pause_;
        return;
    }
    // The direction is taken before moving, because the check below compares it with the direction
    // that remains afterwards.
    const TPoint step(RunningLineSign(dest_.X - position_.X), RunningLineSign(dest_.Y - position_.Y));
    const TPoint old = position_;
    if (showing_) {
        // Sliding in is twice as fast as running and may overshoot by a pixel: from -300 towards 5
        // it ends at 6.
        position_.X += 2 * step.X;
        position_.Y += step.Y;
    } else if (RunningLineSettings().RunningAnimation() != rraNone) {
        position_.X += step.X;
        position_.Y += step.Y;
    } else {
        position_ = dest_;
    }
    if (RunningLineAxisReached(step.X, position_.X, dest_.X) &&
        RunningLineAxisReached(step.Y, position_.Y, dest_.Y))
        AnimationSwitchMode();
    if (position_ != old) Invalidate(false);
}

// Runs when a destination is reached, or when a drag cuts the slide-in short. The first switch
// goes from showing to running, with a pause so the text can be read.
void TRUKRunningLine::AnimationSwitchMode() {
    if (showing_) {
        dest_ = CalculateDestPoint(direction_);
        pause_ = PauseTicks();
        showing_ = false;
    } else if (RunningLineSettings().Cyclic()) {
        // Jumps by one period, the distance at which Draw repeats the text, so the wrap is not
        // seen. With a text of 300 and a gap of 50, reaching -300 on the way left moves it to 50,
        // where the second copy already stood. The destination stays the same.
        if (direction_ == rraLeft)
            position_.X += textSize_.cx + gap_;
        else if (direction_ == rraRight)
            position_.X -= textSize_.cx + gap_;
    } else {
        // Not cyclic: the text turns round and heads for the other end after a pause.
        if (direction_ == rraLeft)
            direction_ = rraRight;
        else if (direction_ == rraRight)
            direction_ = rraLeft;
        dest_ = CalculateDestPoint(direction_);
        pause_ = PauseTicks();
    }
}

// Wraps by the same period as the cyclic run, also when the settings are not cyclic. With a text
// of 300 and a gap of 50, dragging from 3 by 5 gives 8, which becomes -342.
void TRUKRunningLine::ScrollByMouse(Integer dx) {
    position_.X += dx;
    if (dx < 0 && position_.X <= -textSize_.cx)
        position_.X += textSize_.cx + gap_;
    else if (dx > 0 && position_.X > 4)
        position_.X -= textSize_.cx + gap_;
}

void TRUKRunningLine::Draw(HDC canvas) {
    // Painted again (shown after being hidden): it may move again.
    if (WantsFrames()) WakeController();
    const TRect client = GetClientRect();
    back_.Draw(*Skin(), canvas, client, 0);
    // The repeat distance must match the jump in AnimationSwitchMode. While the text slides in, 0
    // is passed instead.
    if (source_ == rlsText)
        rukTextDrawDuplicated(canvas, client, text_, position_, showing_ ? 0 : textSize_.cx + gap_, *Font());
    else
        rukTextDraw(canvas, client, alertText_, *Font(), taCenter, taAlignTop, false, clDefault);
    // A second skin frame, if there is one, goes over the text, so it has to be drawn last.
    if (Skin()->FrameCount() > 1) front_.Draw(*Skin(), canvas, client, 1);
}

void TRUKRunningLine::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseDown(button, shift, x, y);
    // Holding the left button freezes the animation through pressed_; the second press of a double
    // click does not.
    if (button != mbLeft || shift.Contains(ssDouble)) return;
    mouseX_ = x;
    mouseY_ = y;
    pressed_ = true;
}

void TRUKRunningLine::MouseMove(TShiftState shift, Integer x, Integer y) {
    TRUKControl::MouseMove(shift, x, y);
    if (!pressed_) return;
    // Up to 3 pixels of sideways movement still count as a click. Once a drag begins, the first
    // scroll covers the whole distance since the press, so the text catches up with the pointer.
    if (!dragged_ && std::abs(x - mouseX_) > kRunningLineDragThreshold) dragged_ = true;
    if (!dragged_) return;
    // Ends the slide-in first, so the drag works with the running destination. The pause this sets
    // is cleared below, and the text moves on as soon as the button is released.
    if (showing_) AnimationSwitchMode();
    ScrollByMouse(x - mouseX_);
    mouseX_ = x;
    pause_ = 0;
    Invalidate(false);
}

void TRUKRunningLine::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
    // Kept before the flags are cleared, because it decides below whether this was a click.
    const bool dragged = dragged_;
    pressed_ = false;
    dragged_ = false;
    // The timer may have stopped while the line was held, as a pressed line wants no frames.
    // Waking comes after pressed_ is cleared and before the early return, so a drag resumes the
    // movement too.
    WakeController();
    // A drag ends here: neither the base class nor the commands below see it as a click.
    if (dragged) return;
    TRUKControl::MouseUp(button, shift, x, y);
    TRUKRunningLineController* c = RunningLineController();
    if (!c) return;
    if (button == mbLeft)
        c->DoShowInfo();
    else if (button == mbRight)
        c->DoEditInfo();
}

ZOLV_REGISTER_CLASS(TRUKRunningLine)
