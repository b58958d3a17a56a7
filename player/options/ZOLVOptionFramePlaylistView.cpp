/*
 * Edits the playlist's zoom, its line and group templates, and the switches for what a row shows.
 * The switches are driven by one table of check boxes and setting bits, which loading and saving
 * both walk. UpdateStates derives the zoom text, the enabled states and the two previews from the
 * controls, without touching the settings. The zoom is converted between a factor and a slider
 * position, and the position seen at load time is remembered so that saving can tell whether the
 * slider moved.
 */
#include "player/options/ZOLVOptionFramePlaylistView.h"

#include "platform/rtl/NumberConv.h"
#include "shared/playlists/ZOLV.Playlists.Settings.h"

#include <algorithm>
#include <cmath>

ZOLV_CLASS_IMPL(TZOLVOptionsFramePlaylistView)

namespace {
// The view switches and their bits of the settings word, in the order they are applied.
struct TZOLVPlaylistViewBit {
    // A pointer to member, since the table is shared by all pages while the boxes belong to one;
    // it is resolved with this->*b.Box.
    TVUXCheckBox* TZOLVOptionsFramePlaylistView::*Box;
    Cardinal Bit;
};
// A new switch needs a row here besides its control; without the row it is neither loaded nor
// saved.
constexpr TZOLVPlaylistViewBit kViewBits[] = {
    {&TZOLVOptionsFramePlaylistView::cbGroupMode, psbGroupMode},
    {&TZOLVOptionsFramePlaylistView::cbMergeGroups, psbMergeGroups},
    {&TZOLVOptionsFramePlaylistView::cbAbsoluteNumeration, psbAbsoluteNumeration},
    {&TZOLVOptionsFramePlaylistView::cbShowDuration, psbShowDuration},
    {&TZOLVOptionsFramePlaylistView::cbShowSwitches, psbShowSwitches},
    {&TZOLVOptionsFramePlaylistView::cbShow2ndLine, psbShowSecondLine},
    {&TZOLVOptionsFramePlaylistView::cbShowNumbers, psbShowNumbers},
    {&TZOLVOptionsFramePlaylistView::cbShowExpandBtns, psbShowExpandButtons},
    {&TZOLVOptionsFramePlaylistView::cbShowMarks, psbShowMarks},
};
} // namespace

TZOLVOptionsFramePlaylistView::TZOLVOptionsFramePlaylistView(TComponent* owner)
    : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Playlist view");
    C1 = AddCategory(u"C1", u"Playlist view", 420);
    CB50 = AddCheck(C1, u"CB50", u"Show information about the selected entries", 12, 30);
    lbZoom = AddLabel(C1, u"lbZoom", u"Zoom:", TRect(12, 60, 100, 76));
    // The 23 positions stand for 80 % to 300 % in steps of 10 %.
    tbZoom = AddSlider(C1, u"tbZoom", TRect(100, 54, 380, 80), 0, 22);
    lbZoomCurrent = AddLabel(C1, u"lbZoomCurrent", u"", TRect(390, 60, 458, 76));
    L1 = AddLabel(C1, u"L1", u"Main line:", TRect(12, 92, 110, 108));
    edFormatLine1 = AddTemplateEdit(C1, u"edFormatLine1", TRect(110, 88, 458, 112));
    L2 = AddLabel(C1, u"L2", u"Second line:", TRect(12, 120, 110, 136));
    edFormatLine2 = AddTemplateEdit(C1, u"edFormatLine2", TRect(110, 116, 458, 140));
    lbTemplate = AddPreview(C1, u"lbTemplate", TRect(110, 144, 458, 160));
    cbShowNumbers = AddCheck(C1, u"cbShowNumbers", u"Show numbers", 12, 170, 220);
    cbAbsoluteNumeration = AddCheck(C1, u"cbAbsoluteNumeration", u"Number through the groups", 240, 170, 220);
    cbShowDuration = AddCheck(C1, u"cbShowDuration", u"Show durations", 12, 194, 220);
    cbShowSwitches = AddCheck(C1, u"cbShowSwitches", u"Show switches", 240, 194, 220);
    cbShow2ndLine = AddCheck(C1, u"cbShow2ndLine", u"Show the second line", 12, 218, 220);
    cbShowExpandBtns = AddCheck(C1, u"cbShowExpandBtns", u"Show expand buttons", 240, 218, 220);
    cbShowMarks = AddCheck(C1, u"cbShowMarks", u"Show rating marks", 12, 242, 220);
    cbGroupMode = AddCheck(C1, u"cbGroupMode", u"Group the entries", 12, 276);
    edGroupTemplate = AddTemplateEdit(C1, u"edGroupTemplate", TRect(30, 300, 458, 324));
    lbGroupTemplate = AddPreview(C1, u"lbGroupTemplate", TRect(30, 328, 458, 344));
    cbMergeGroups = AddCheck(C1, u"cbMergeGroups", u"Merge groups of the same name", 30, 350);
}

// Position 0 is factor 0.8, 5 is 1.3 and 22 is 3.0. The caption in UpdateStates repeats this
// formula in whole percent, so the two must change together.
float TZOLVOptionsFramePlaylistView::ZoomOfPosition(Integer position) {
    return float(position / 10.0 + 0.8);
}

// Rounds to the nearest step: 1.27 gives about 4.7 and so position 5. Truncating could lose a
// step, as a float close to 1.3 may lie just below it. The result can fall outside the slider's
// range, so the caller clamps it.
Integer TZOLVOptionsFramePlaylistView::PositionOfZoom(float zoom) {
    return Integer(std::lround((double(zoom) - 0.8) * 10));
}

void TZOLVOptionsFramePlaylistView::DoLoadConfig() {
    TZOLVPlaylistCommonSettings* s = PlaylistCommonSettings();
    CB50->SetChecked(s->ViewerSettings()->GetShowInfoAboutSelected());
    // A factor of 4.0 would be position 32 and is shown as 22.
    tbZoom->SetPosition(std::clamp(PositionOfZoom(s->ViewerSettings()->GetZoom()), 0, 22));
    // Read back from the slider, after clamping, so that SaveConfig compares like with like.
    loadedZoomPosition_ = tbZoom->Position();
    edFormatLine1->SetText(s->GetFormatMainLine());
    edFormatLine2->SetText(s->GetFormatSecondLine());
    edGroupTemplate->SetText(s->GetGroupFormatLine());
    for (const TZOLVPlaylistViewBit& b : kViewBits)
        (this->*b.Box)->SetChecked(s->GetSetting(b.Bit));
}

void TZOLVOptionsFramePlaylistView::UpdateStates() {
    lbZoomCurrent->SetCaption(IntToStr(tbZoom->Position() * 10 + 80) + u" %");
    // Numbering through the groups depends on numbers being shown at all, so its box follows both
    // the check and the enabled state of cbShowNumbers.
    cbAbsoluteNumeration->SetEnabled(cbShowNumbers->GetChecked() && cbShowNumbers->Enabled());
    edGroupTemplate->SetEnabled(cbGroupMode->GetChecked());
    cbMergeGroups->SetEnabled(cbGroupMode->GetChecked());
    // One preview serves both line templates: the second line's while its editor has the focus,
    // otherwise the main line's. The base runs UpdateStates again when the focus moves, which
    // switches the preview.
    TVUXEdit* shown = edFormatLine2->IsEditorFocused() ? edFormatLine2 : edFormatLine1;
    lbTemplate->SetCaption(Preview(shown->Text()));
    lbGroupTemplate->SetCaption(Preview(edGroupTemplate->Text()));
}

void TZOLVOptionsFramePlaylistView::SaveConfig() {
    TZOLVPlaylistCommonSettings* s = PlaylistCommonSettings();
    s->ViewerSettings()->SetShowInfoAboutSelected(CB50->GetChecked());
    // A zoom between the slider's steps stays until the slider is moved.
    if (tbZoom->Position() != loadedZoomPosition_)
        s->ViewerSettings()->SetZoom(ZoomOfPosition(tbZoom->Position()));
    // The three templates and the switches are written as one update. The calls must stay paired,
    // so do not return between them.
    s->BeginUpdate();
    s->SetFormatMainLine(edFormatLine1->Text());
    s->SetFormatSecondLine(edFormatLine2->Text());
    s->SetGroupFormatLine(edGroupTemplate->Text());
    for (const TZOLVPlaylistViewBit& b : kViewBits)
        s->SetSetting(b.Bit, (this->*b.Box)->GetChecked());
    s->EndUpdate();
}
