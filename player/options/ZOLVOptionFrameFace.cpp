/*
 * Builds the controls for window snapping, animation and transparency, and copies values between
 * them and two places: global switch variables and the manager returned by RUKManager(). The
 * base's LoadConfig runs DoLoadConfig and then UpdateStates, and a user's change runs UpdateStates
 * again. Settings change only in SaveConfig, which writes each box back whether or not the user
 * touched it.
 */
#include "player/options/ZOLVOptionFrameFace.h"

#include "platform/rtl/NumberConv.h"
#include "shared/skins/manager/RUK.Manager.h"
#include "shared/skins/scene/RUK.Controls.PlaylistTabs.h"

#include <algorithm>

ZOLV_CLASS_IMPL(TZOLVOptionsFrameFace)

TZOLVOptionsFrameFace::TZOLVOptionsFrameFace(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Interface");
    C1 = AddCategory(u"C1", u"Interface", 420);
    CB52 = AddCheck(C1, u"CB52", u"Windows snap to each other and to the screen's edges", 12, 30);
    CB35 = AddCheck(C1, u"CB35", u"Scroll playlist tabs smoothly", 12, 54);
    CB30 = AddCheck(C1, u"CB30", u"Fade controls in and out", 12, 78);
    CB5 = AddCheck(C1, u"CB5", u"Animate the spectrum", 12, 102);
    CB28 = AddCheck(C1, u"CB28", u"Animate the visual displays", 12, 126);
    CB1 = AddCheck(C1, u"CB1", u"Draw the skin's windows with per-pixel transparency", 12, 158);
    CB3 = AddCheck(C1, u"CB3", u"Animate windows pinned to the main window", 30, 182);
    CB4 = AddCheck(C1, u"CB4", u"Animate windows docked as toolbars", 30, 206);
    C3 = AddGroup(C1, u"C3", u"Transparency", TRect(30, 234, 458, 380));
    CB42 = AddCheck(C3, u"CB42", u"Animate the transparency", 12, 22, 400);
    CB38 = AddCheck(C3, u"CB38", u"No transparency while a window is active", 12, 46, 400);
    CB39 = AddCheck(C3, u"CB39", u"No transparency under the mouse", 12, 70, 400);
    AlphaBlendLabel = AddLabel(C3, u"AlphaBlendLabel", u"", TRect(12, 100, 200, 116));
    AlphaBlendSlider = AddSlider(C3, u"AlphaBlendSlider", TRect(200, 94, 416, 122), 0, 100);
    // Position 100 lies at the left end and 0 at the right, so dragging right lowers the stored
    // opacity while the percentage in the label rises.
    AlphaBlendSlider->Options()->SetInverseHorizontal(true);
    AlphaBlendSlider->Options()->SetMarkVisible(false);
    AlphaBlendSlider->Options()->SetPageSize(10);
    // The default and the magnet share the value 100, which the label shows as 0 %, so full
    // opacity is easy to hit again.
    AlphaBlendSlider->Options()->SetValueDefault(100);
    AlphaBlendSlider->Options()->SetMagnetValue(100);
    AlphaBlendSlider->Options()->SetMagnetActive(true);
}

void TZOLVOptionsFrameFace::DoLoadConfig() {
    TRUKManager* m = RUKManager();
    CB52->SetChecked(DockEngineFormMagnet);
    CB35->SetChecked(UseTabCtrlAnimateScrolling);
    CB30->SetChecked(UseFadingEffect);
    CB5->SetChecked(UseSpectrumAnimation);
    CB28->SetChecked(UseVisualDisplayAnimation);
    CB1->SetChecked(m->LayeredDrawMode());
    CB3->SetChecked(DockEnginePinnedToMasterAnimation);
    CB4->SetChecked(DockEngineToolBarAnimation);
    const TRUKAlphaBlendBehavior behavior = m->AlphaBlendBehavior();
    CB42->SetChecked(behavior.Contains(aboAnimation));
    CB38->SetChecked(behavior.Contains(aboDisableIfActive));
    CB39->SetChecked(behavior.Contains(aboDisableIfHover));
    AlphaBlendSlider->SetPosition(m->AlphaBlendPercent());
}

void TZOLVOptionsFrameFace::UpdateStates() {
    // Without layered drawing these do nothing; they keep their values.
    const bool layered = CB1->GetChecked();
    // The controls inside C3 are listed beside the group itself, so their own enabled flags follow
    // CB1 and do not depend on how a group treats its children.
    for (TControl* c :
         {static_cast<TControl*>(CB3), static_cast<TControl*>(CB4), static_cast<TControl*>(C3),
          static_cast<TControl*>(CB42), static_cast<TControl*>(CB38), static_cast<TControl*>(CB39),
          static_cast<TControl*>(AlphaBlendLabel), static_cast<TControl*>(AlphaBlendSlider)})
        c->SetEnabled(layered);
    // Shows the complement of the slider: position 80 reads "[20 %]". The label is created with an
    // empty caption, so this is where its text comes from, both after loading and while the slider
    // moves.
    AlphaBlendLabel->SetCaption(ZOLVOptionsMsg(79, u"Transparency:") + u" [" +
                                IntToStr(100 - AlphaBlendSlider->Position()) + u" %]");
}

void TZOLVOptionsFrameFace::SaveConfig() {
    TRUKManager* m = RUKManager();
    DockEngineFormMagnet = CB52->GetChecked();
    UseTabCtrlAnimateScrolling = CB35->GetChecked();
    // The tabs class has a flag of its own beside the global one; without this second write the
    // two could differ after saving.
    TRUKPlaylistTabs::AnimateScrolling() = UseTabCtrlAnimateScrolling;
    UseFadingEffect = CB30->GetChecked();
    UseSpectrumAnimation = CB5->GetChecked();
    UseVisualDisplayAnimation = CB28->GetChecked();
    m->SetLayeredDrawMode(CB1->GetChecked());
    DockEnginePinnedToMasterAnimation = CB3->GetChecked();
    DockEngineToolBarAnimation = CB4->GetChecked();
    // Built from an empty set, so an unchecked box drops its flag. With CB42 and CB39 checked the
    // result is aboAnimation plus aboDisableIfHover.
    TRUKAlphaBlendBehavior behavior;
    if (CB42->GetChecked()) behavior.Include(aboAnimation);
    if (CB38->GetChecked()) behavior.Include(aboDisableIfActive);
    if (CB39->GetChecked()) behavior.Include(aboDisableIfHover);
    m->SetAlphaBlendBehavior(behavior);
    // The clamp comes before the narrowing cast: a Byte holds 0 to 255, so a negative position
    // would otherwise wrap to a large percentage.
    m->SetAlphaBlendPercent(Byte(std::clamp(AlphaBlendSlider->Position(), 0, 100)));
}
