/*
 * Connects the page with the visuals provider owned by the main form, which Provider looks up anew
 * for each load and save. The monitor list is built from the screen and a translated message, so
 * FillMonitors rebuilds it on loading and on a change of language. Row 0 of that list is the main
 * window's monitor, which shifts the real monitors by one against the provider's numbers.
 */
#include "player/options/ZOLVOptionFrameVisual.h"

#include "platform/rtl/NumberConv.h"
#include "player/mainform/ZOLVMain.h"
#include "runtime/controls/VUX.Screen.h"
#include "runtime/foundation/VUX.MUI.h"
#include "runtime/foundation/VUX.StringsUtils.h"
#include "runtime/foundation/VUX.SysUtils.h"
#include "shared/skins/binding/RUK.Providers.Visual.h"

ZOLV_CLASS_IMPL(TZOLVOptionsFrameVisual)

TZOLVOptionsFrameVisual::TZOLVOptionsFrameVisual(TComponent* owner) : TZOLVPlayerOptionsFrame(owner) {
    SetCaption(u"Visualization");
    C1 = AddCategory(u"C1", u"Visualization", 420);
    CB68 = AddCheck(C1, u"CB68", u"Stretch the visualization smoothly", 12, 30);
    CB71 = AddCheck(C1, u"CB71", u"Switch visualizations automatically every", 12, 58, 270);
    seVisChangeTime = AddSpin(C1, u"seVisChangeTime", TRect(290, 56, 390, 80), 1, 60, u"%s min");
    L1 = AddLabel(C1, u"L1", u"Full-screen visualization on:", TRect(12, 96, 200, 112));
    cbVisualDisplay = AddCombo(C1, u"cbVisualDisplay", TRect(200, 92, 458, 116), MonitorItems());
}

TRUKProviderVisual* TZOLVOptionsFrameVisual::Provider() {
    TZOLVMainForm* form = ZOLVMainForm();
    // Without a main form there is no provider; loading then leaves the controls untouched and
    // saving writes nothing.
    return form ? form->VisualProvider() : nullptr;
}

std::vector<UnicodeString> TZOLVOptionsFrameVisual::MonitorItems() {
    // One translated text holds three parts parted by bars: 0 for the main window's monitor, 1 for
    // an ordinary monitor and 2 for the primary one. Translations must keep that order.
    const UnicodeString message =
        ZOLVOptionsMsg(28, u"The monitor of the main window|Monitor %d: %s|Monitor %d (primary): %s");
    std::vector<UnicodeString> items{LangExtractPart(message, 0)};
    TVUXScreenHelper* screen = ScreenHelper();
    for (Integer i = 0; i < screen->GetMonitorCount(); ++i) {
        TVUXMonitor* monitor = screen->GetMonitor(i);
        UnicodeString text = LangExtractPart(message, monitor->GetPrimary() ? 2 : 1);
        // Only the placeholders are replaced: a translation is never used as a format.
        text = WideStringReplace(text, u"%d", IntToStr(i + 1), TReplaceFlags{});
        text = WideStringReplace(text, u"%s", WideRectToString(monitor->GetBoundsRect()), TReplaceFlags{});
        items.push_back(text);
    }
    return items;
}

void TZOLVOptionsFrameVisual::FillMonitors() {
    // Clearing the list loses the selection, so the index is saved first and set again once the
    // new items exist.
    const Integer keep = cbVisualDisplay->ItemIndex();
    cbVisualDisplay->Items()->Clear();
    for (const UnicodeString& item : MonitorItems())
        cbVisualDisplay->AddItem(item);
    cbVisualDisplay->SetItemIndex(keep);
}

void TZOLVOptionsFrameVisual::LangChange() {
    TZOLVPlayerOptionsFrame::LangChange();
    FillMonitors();
}

void TZOLVOptionsFrameVisual::DoLoadConfig() {
    TRUKProviderVisual* p = Provider();
    if (!p) return;
    // The monitors may have changed since the page was built, and the rows have to exist before
    // one is selected below.
    FillMonitors();
    CB68->SetChecked(p->VisualSmoothStretch());
    CB71->SetChecked(p->GetAutoSwitch());
    LoadSpin(seVisChangeTime, p->GetAutoSwitchInterval());
    // Provider number -1 selects row 0, the main window's monitor, and number 0 selects row 1, the
    // first real monitor.
    SelectIndex(cbVisualDisplay, p->FullScreenMonitorNumber() + 1);
}

void TZOLVOptionsFrameVisual::UpdateStates() {
    seVisChangeTime->SetEnabled(CB71->GetChecked());
}

void TZOLVOptionsFrameVisual::SaveConfig() {
    TRUKProviderVisual* p = Provider();
    if (!p) return;
    p->SetVisualSmoothStretch(CB68->GetChecked());
    p->SetAutoSwitch(CB71->GetChecked());
    if (SpinChanged(seVisChangeTime)) p->SetAutoSwitchInterval(SpinValue(seVisChangeTime));
    // Undoes the shift of loading: row 2 becomes monitor 1. The fallback is shifted up as well, so
    // that the subtraction gives back the present number.
    p->SetFullScreenMonitorNumber(IndexOr(cbVisualDisplay->ItemIndex(), p->FullScreenMonitorNumber() + 1) -
                                  1);
}
