/*
 * Asks the user where dropped items should go, with a modal wheel of buttons centred on the mouse,
 * and hands the choice back as a number from 0 to 3. ZOLVChooseDropAction either answers with the
 * configured default or runs Execute on the one shared wheel, which ZOLVCreateDropWheel must have
 * made before. The buttons only forward clicks and hovering to the wheel, which keeps the selected
 * action and the floating hint and ends the modal loop.
 */
#include "player/mainform/ZOLVDropWheel.h"

#include "platform/rtl/NumberConv.h"
#include "platform/vcl/Forms.h"
#include "platform/win/WinUser.h"
#include "runtime/controls/VUX.HintWindow.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "shared/playlists/ZOLV.Playlists.Tools.h"

namespace {

TZOLVDropWheel* gDropWheel = nullptr;

// The index is the button id: the first four are the insert places, which double as action values,
// then come OK and Cancel.
constexpr const char16_t* kButtonNames[TZOLVDropWheel::ButtonCount] = {u"DropWheel_CUR", u"DropWheel_BTM",
                                                                       u"DropWheel_TOP", u"DropWheel_RND",
                                                                       u"DropWheel_OK",  u"DropWheel_CANCEL"};

// The English texts where the language file has none.
constexpr const char16_t* kDefaultHints[4] = {u"Insert at the drop point", u"Add to the bottom",
                                              u"Insert at the top", u"Insert at random places"};

// The id must be 0 to 3, as kDefaultHints is indexed without a check. Id 2 looks up "I[2]" and
// falls back to "Insert at the top".
UnicodeString PlaceHint(Integer id) {
    UnicodeString text = LangGet(u"OptionsFrameAddFiles.RG4", u"I[" + IntToStr(id) + u"]");
    return text.empty() ? UnicodeString(kDefaultHints[id]) : text;
}

} // namespace

// ---- Button ----

ZOLV_CLASS_IMPL(TZOLVDropWheelButton)

TZOLVDropWheelButton::TZOLVDropWheelButton(TZOLVDropWheel* wheel, Integer id)
    : TRUKCustomButton(wheel), wheel_(wheel), id_(id) {
    SetName(TZOLVDropWheel::ButtonName(id));
    // The skin links these by name.
    SetStyles(Styles() + csSingleton);
}

void TZOLVDropWheelButton::Click() {
    wheel_->ButtonClick(this);
}

void TZOLVDropWheelButton::MouseEnter() {
    TRUKCustomButton::MouseEnter();
    wheel_->ButtonHover(this);
}

void TZOLVDropWheelButton::MouseLeave() {
    TRUKCustomButton::MouseLeave();
    wheel_->ButtonHover(nullptr);
}

// ---- Wheel ----

ZOLV_CLASS_IMPL(TZOLVDropWheel)

TZOLVDropWheel::TZOLVDropWheel(TComponent* owner) : TRUKScene(owner) {}

TZOLVDropWheel::~TZOLVDropWheel() {
    hint_.reset();
    // Keeps the global from dangling when the wheel is destroyed by another route than
    // ZOLVFreeDropWheel.
    if (gDropWheel == this) gDropWheel = nullptr;
}

const char16_t* TZOLVDropWheel::ButtonName(Integer id) {
    return id >= 0 && id < ButtonCount ? kButtonNames[id] : u"";
}

TZOLVDropWheelButton* TZOLVDropWheel::Button(Integer id) const {
    return id >= 0 && id < ButtonCount ? buttons_[std::size_t(id)] : nullptr;
}

// Offers the wheel's own buttons to the layout by name before the base class searches. The null
// test covers slots that AfterFormCreate has not filled yet.
TRUKControl* TZOLVDropWheel::LayoutFindControlSingleton(const UnicodeString& name) {
    for (TZOLVDropWheelButton* b : buttons_)
        if (b && WideSameText(b->Name(), name)) return b;
    return TRUKScene::LayoutFindControlSingleton(name);
}

void TZOLVDropWheel::AfterFormCreate() {
    SetName(u"DropWheel");
    TRUKScene::AfterFormCreate();
    if (Animation()) Animation()->SetEnabled(false);
    for (Integer id = 0; id < ButtonCount; ++id)
        buttons_[std::size_t(id)] = rtl::New<TZOLVDropWheelButton>(this, id);
    SetStayOnTop(true);
    SetShowHint(false);
    SetVisible(true); // wanted; real only while modal
}

void TZOLVDropWheel::CreateParams(TCreateParams& params) {
    TRUKScene::CreateParams(params);
    params.Style = WS_POPUP;
    params.ExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
}

// Ties showing to the modal state, so SetVisible(true) outside ShowModal does not bring the wheel
// up.
bool TZOLVDropWheel::CalculateRealVisibility() {
    return FormState().Contains(fsModal) && TRUKScene::CalculateRealVisibility();
}

void TZOLVDropWheel::UpdateHints() {
    for (Integer id = 0; id < 4; ++id)
        Button(id)->SetHintText(PlaceHint(id));
    // OK confirms the preselected place, so it shows that place's hint; a selection outside 0 to 3
    // leaves it empty.
    Button(ActionOK)->SetHintText(selectedAction_ >= 0 && selectedAction_ < 4 ? PlaceHint(selectedAction_)
                                                                              : UnicodeString());
    UnicodeString cancel = LangGetMsg(70);
    Button(ActionCancel)->SetHintText(cancel.empty() ? UnicodeString(u"Cancel") : cancel);
}

// On entry action is the preselected place; it is overwritten only when the user confirms. The
// wheel is centred on the point: at (500, 400) a 200 by 200 wheel gets its corner at (400, 300).
bool TZOLVDropWheel::Execute(const TPoint& point, Integer& action) {
    selectedAction_ = action;
    hint_.reset(new TVUXHintWindow(nullptr));
    // Drops the hint window on each way out, including cancel and exceptions, so it exists only
    // while Execute runs.
    struct FreeHint {
        TZOLVDropWheel* w;
        ~FreeHint() {
            w->hint_.reset();
            w->shownHint_.clear();
        }
    } freeHint{this};
    HandleNeeded();
    SetBounds(point.X - Width() / 2, point.Y - Height() / 2, Width(), Height());
    UpdateHints();
    SetVisible(true);
    if (ShowModal() != mrOk) return false;
    action = selectedAction_;
    return true;
}

// OK keeps the current selection and the other buttons replace it with their id. Starting from 1,
// OK returns 1 and the random button 3, both as mrOk; Cancel's id is above 3 and gives mrCancel.
void TZOLVDropWheel::ButtonClick(TZOLVDropWheelButton* button) {
    if (button->Id() != ActionOK) selectedAction_ = button->Id();
    SetModalResult(selectedAction_ > 3 ? mrCancel : mrOk);
}

void TZOLVDropWheel::ButtonHover(TZOLVDropWheelButton* hot) {
    // Hover events can arrive outside Execute, when there is no hint window.
    if (!hint_) return;
    if (hot && !hot->GetHint().empty()) {
        shownHint_ = hot->GetHint();
        hint_->ShowFloatHint(shownHint_, BoundsRect(), hwhaCenter, hwvaBelow);
    } else {
        shownHint_.clear();
        hint_->Hide();
    }
}

bool ShowDropWheel(Integer& action) {
    if (!gDropWheel) return false;
    POINT p{};
    GetCursorPos(&p);
    return gDropWheel->Execute(TPoint(p.x, p.y), action);
}

TZOLVDropWheel* ZOLVDropWheel() {
    return gDropWheel;
}

TZOLVDropWheel* ZOLVCreateDropWheel() {
    if (!gDropWheel) gDropWheel = rtl::New<TZOLVDropWheel>(static_cast<TComponent*>(nullptr));
    return gDropWheel;
}

void ZOLVFreeDropWheel() {
    if (TZOLVDropWheel* wheel = gDropWheel) {
        // Cleared before the free, so ZOLVDropWheel cannot return a wheel that is being destroyed;
        // a second call does nothing.
        gDropWheel = nullptr;
        rtl::Free(wheel);
    }
}

// The default is written to action first, so it is still there after a cancel: callers must go by
// the result. False also comes back when confirmation is on but no wheel was created.
bool ZOLVChooseDropAction(Integer& action) {
    action = PlaylistTools().DragDropDefaultAction;
    if (!PlaylistTools().DragDropShowConfirmation) return true;
    return ShowDropWheel(action);
}
